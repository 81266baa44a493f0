#!/usr/bin/env bash
# `make run`: starts the local devservice (seeding two demo accounts when its data folder is new),
# prints the demo accounts, then opens the desktop window. Stops devservice when the window closes.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
DATA=${2:-.data/devservice}
SVC_BIN="$BUILD/devservice/velnor-devservice"
PORT=$(node -e 'const u = new URL(process.env.VELNOR_SERVICE_URL || "http://127.0.0.1:4100"); console.log(u.port || (u.protocol === "https:" ? 443 : 80))')

if [ -x "$SVC_BIN" ]; then
    mkdir -p "$DATA"
    out=$(mktemp)
    "$SVC_BIN" --data "$DATA" --port "$PORT" --web dist/web --seed-demo >"$out" &
    svc=$!
    trap 'kill $svc 2>/dev/null || true; rm -f "$out"' EXIT
    for _ in $(seq 1 100); do
        grep -q 'devservice listening on' "$out" && break
        if ! kill -0 $svc 2>/dev/null; then
            echo "devservice did not start (is port $PORT already in use?)" >&2
            exit 1
        fi
        sleep 0.2
    done
    cat "$out"
    if grep -q 'nothing seeded' "$out"; then
        echo "(the demo passwords were printed when $DATA was first made; remove that folder to start afresh)"
    fi
fi
"$BUILD/shell/velnor-app"
