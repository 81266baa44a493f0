#!/usr/bin/env bash
# `make bench`: every benchmark, each against its reference run in the same go (ratios).
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}

echo "### hot-bundle activation vs unzip"
"$BUILD/bench/bench_bundle_activation" 7
