#!/usr/bin/env bash
# Runs every test suite and ends with the sum over all of them: "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-test}
ART=test-results
rm -rf "$ART"; mkdir -p "$ART"

total_pass=0
total_fail=0
status=0

add() { # name passed failed
    echo "== $1: $2 passed, $3 failed"
    total_pass=$((total_pass + $2)); total_fail=$((total_fail + $3))
    if [ "$3" != 0 ]; then status=1; fi
}

# Vitest writes a JSON report; a run that crashed before writing it counts as one failure.
vitest_counts() { # report.json
    node -e '
      const fs = require("fs");
      try { const r = JSON.parse(fs.readFileSync(process.argv[1], "utf8"));
            const failedSuites = (r.testResults || []).filter(t => t.status === "failed" && (!t.assertionResults || t.assertionResults.length === 0)).length;
            console.log(r.numPassedTests, r.numFailedTests + failedSuites); }
      catch { console.log("0 1"); }' "$1"
}

run_vitest() { # name config extra-env...
    local name=$1 config=$2; shift 2
    echo "### $name"
    env "$@" npx vitest run -c "$config" --reporter=default --reporter=json \
        --outputFile.json="$ART/$name.json" 2>&1 | tee "$ART/$name.log"
    read -r p f < <(vitest_counts "$ART/$name.json")
    add "$name" "$p" "$f"
}

# 1. Native unit and display tests (GoogleTest through CTest), the display ones under Xvfb.
echo "### native"
( cd "$BUILD" && xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j "$(nproc)" ) 2>&1 | tee "$ART/native.log"
line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$ART/native.log" | tail -1)
if [ -n "$line" ]; then
    failed=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    all=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
    add native $((all - failed)) "$failed"
elif grep -q 'No tests were found' "$ART/native.log"; then
    add native 0 0
else
    add native 0 1
fi

# 2. Web unit tests.
run_vitest web vite.config.ts

# 3. End to end: the web app in Chromium against devservice.
if [ -f e2e/browser.vitest.config.ts ]; then
    run_vitest e2e-browser e2e/browser.vitest.config.ts VELNOR_BUILD="$BUILD"
fi

# 4. End to end: the real shell under Xvfb through WebKitWebDriver.
if [ -f e2e/shell.vitest.config.ts ]; then
    echo "### e2e-shell (Xvfb)"
    VELNOR_BUILD="$BUILD" xvfb-run -a -s "-screen 0 1920x1080x24" npx vitest run -c e2e/shell.vitest.config.ts \
        --reporter=default --reporter=json --outputFile.json="$ART/e2e-shell.json" 2>&1 | tee "$ART/e2e-shell.log"
    read -r p f < <(vitest_counts "$ART/e2e-shell.json")
    add e2e-shell "$p" "$f"
fi

echo "$total_pass passed, $total_fail failed"
exit $status
