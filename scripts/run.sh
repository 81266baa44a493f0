#!/usr/bin/env bash
# `make run`: starts the local devservice (seeding two demo accounts on a fresh data folder) and
# opens the desktop window. Stops devservice when the window's process ends.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
DATA=${2:-.data/devservice}
SVC_BIN="$BUILD/devservice/velnor-devservice"

if [ -x "$SVC_BIN" ]; then
    mkdir -p "$DATA"
    "$SVC_BIN" --data "$DATA" --web dist/web --seed-demo &
    svc=$!
    trap 'kill $svc 2>/dev/null || true' EXIT
fi
"$BUILD/shell/velnor-app"
