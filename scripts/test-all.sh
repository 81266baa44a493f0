#!/usr/bin/env bash
# Runs every test suite and ends with the sum over all of them: "N passed, N failed, N skipped".
# A suite counts as failed when its runner fails, its report is missing, it ran no test, or a file
# failed outside its tests (scripts/suite-counts.mjs); skipped tests are reported apart.
#
#   scripts/test-all.sh [--under-load] [build folder]
#
# --under-load runs the same suites with `stress-ng --cpu <2 × cores>` busy beside them the whole
# time: a test that passes only on an idle machine is measuring time, not behaviour.
set -uo pipefail
cd "$(dirname "$0")/.."
UNDER_LOAD=0
if [ "${1:-}" = "--under-load" ]; then UNDER_LOAD=1; shift; fi
BUILD=${1:-build-test}
ART=test-results
ART_ABS="$PWD/$ART"
rm -rf "$ART"; mkdir -p "$ART"

total_pass=0
total_fail=0
total_skip=0
status=0

add() { # name passed failed skipped
    echo "== $1: $2 passed, $3 failed, $4 skipped"
    total_pass=$((total_pass + $2)); total_fail=$((total_fail + $3)); total_skip=$((total_skip + $4))
    if [ "$3" != 0 ]; then status=1; fi
}

count() { # kind report exit-code
    node scripts/suite-counts.mjs "$1" "$2" "$3" || echo "0 1 0"
}

run_vitest() { # name config [env...]
    local name=$1 config=$2; shift 2
    echo "### $name"
    if [ ! -f "$config" ]; then
        echo "  ! missing config $config"; add "$name" 0 1 0; return
    fi
    env "$@" npx vitest run -c "$config" --reporter=default --reporter=json \
        --outputFile.json="$ART/$name.json" 2>&1 | tee "$ART/$name.log"
    local rc=${PIPESTATUS[0]}
    read -r p f s < <(count vitest "$ART/$name.json" "$rc")
    add "$name" "$p" "$f" "$s"
}

if [ "$UNDER_LOAD" = 1 ]; then
    if ! command -v stress-ng >/dev/null; then
        echo "  ! stress-ng is missing (make deps installs it)"
        echo "0 passed, 1 failed, 0 skipped"
        exit 1
    fi
    hogs=$((2 * $(nproc)))
    echo "### under load: stress-ng --cpu $hogs beside every suite"
    stress-ng --cpu "$hogs" --timeout 0 --quiet &
    stress_pid=$!
    trap 'kill "$stress_pid" 2>/dev/null; wait "$stress_pid" 2>/dev/null' EXIT
    sleep 1
    if ! kill -0 "$stress_pid" 2>/dev/null; then
        echo "  ! stress-ng did not start"
        echo "0 passed, 1 failed, 0 skipped"
        exit 1
    fi
fi

# 0. The summing itself: a planted broken suite must count as failed.
echo "### harness"
node --test --test-reporter=tap scripts/selftest/ 2>&1 | tee "$ART/harness.log"
rc=${PIPESTATUS[0]}
p=$(sed -nE 's/^# pass ([0-9]+)$/\1/p' "$ART/harness.log" | tail -1)
f=$(sed -nE 's/^# fail ([0-9]+)$/\1/p' "$ART/harness.log" | tail -1)
s=$(sed -nE 's/^# skipped ([0-9]+)$/\1/p' "$ART/harness.log" | tail -1)
p=${p:-0}; f=${f:-1}; s=${s:-0}
if [ "$rc" != 0 ] && [ "$f" = 0 ]; then f=1; fi
if [ "$p" = 0 ] && [ "$f" = 0 ]; then f=1; fi
add harness "$p" "$f" "$s"

# 1. Import boundaries of the web app (dependency-cruiser).
echo "### boundaries"
if node -e 'process.exit(require("./package.json").scripts?.["check:boundaries"] ? 0 : 1)'; then
    if npm run --silent check:boundaries 2>&1 | tee "$ART/boundaries.log"; then
        add boundaries 1 0 0
    else
        add boundaries 0 1 0
    fi
else
    echo "  ! no check:boundaries script"; add boundaries 0 1 0
fi

# 2. Native unit and display tests (GoogleTest through CTest), the display ones under Xvfb.
echo "### native"
if [ -d "$BUILD" ]; then
    ( cd "$BUILD" && xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j "$(nproc)" \
        --output-junit "$ART_ABS/native.xml" ) 2>&1 | tee "$ART/native.log"
    rc=${PIPESTATUS[0]}
    read -r p f s < <(count ctest "$ART/native.xml" "$rc")
    add native "$p" "$f" "$s"
else
    echo "  ! missing build folder $BUILD"; add native 0 1 0
fi

# 3. Web unit tests.
run_vitest web vite.config.ts

# 4. End to end: the web app in Chromium against devservice.
run_vitest e2e-browser e2e/browser.vitest.config.ts VELNOR_BUILD="$BUILD"

# 5. End to end: the real shell under Xvfb through WebKitWebDriver.
echo "### e2e-shell (Xvfb)"
if [ -f e2e/shell.vitest.config.ts ]; then
    VELNOR_BUILD="$BUILD" xvfb-run -a -s "-screen 0 1920x1080x24" npx vitest run -c e2e/shell.vitest.config.ts \
        --reporter=default --reporter=json --outputFile.json="$ART/e2e-shell.json" 2>&1 | tee "$ART/e2e-shell.log"
    rc=${PIPESTATUS[0]}
    read -r p f s < <(count vitest "$ART/e2e-shell.json" "$rc")
    add e2e-shell "$p" "$f" "$s"
else
    echo "  ! missing config e2e/shell.vitest.config.ts"; add e2e-shell 0 1 0
fi

# 6. Fuzzing of devservice's JSON and HTTP parsing (sanitizer build, FUZZ_SECONDS per target);
#    each target counts as one test, a finding fails it.
echo "### fuzz"
bash scripts/fuzz.sh "$ART/fuzz" 2>&1 | tee "$ART/fuzz.log"
rc=${PIPESTATUS[0]}
read -r p f < <(sed -nE 's/^([0-9]+) passed, ([0-9]+) failed$/\1 \2/p' "$ART/fuzz.log" | tail -1)
p=${p:-0}; f=${f:-1}
if [ "$rc" != 0 ] && [ "$f" = 0 ]; then f=1; fi
add fuzz "$p" "$f" 0

if [ "$UNDER_LOAD" = 1 ] && ! kill -0 "$stress_pid" 2>/dev/null; then
    # The load must have lasted the whole run, or the run proved nothing about load.
    echo "  ! stress-ng ended before the suites did"
    total_fail=$((total_fail + 1)); status=1
fi
# Name what broke right above the sum, where a clipped log still shows it.
node scripts/suite-counts.mjs failures native:ctest:"$ART/native.xml" web:vitest:"$ART/web.json" \
    e2e-browser:vitest:"$ART/e2e-browser.json" e2e-shell:vitest:"$ART/e2e-shell.json" || true
echo "$total_pass passed, $total_fail failed, $total_skip skipped"
exit $status
