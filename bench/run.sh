#!/usr/bin/env bash
# `make bench`: the shell's start-up and idle memory beside Chromium in app mode, as ratios.
# Needs a test build of the shell (WebDriver reads the page's timing) and the web build.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-test}
WEB=${VELNOR_WEB_DIST:-dist/web}
RUNS=${BENCH_RUNS:-5}
xvfb-run -a -s "-screen 0 1920x1080x24" node bench/startup.mjs "$BUILD" "$WEB" "$RUNS"

# Hot-bundle activation of a 20 MB bundle beside `unzip -o` of the same archive.
"$BUILD/bench/bench_bundle_activation" "$RUNS"
