#!/usr/bin/env bash
# Builds the fuzz targets of the service's parsing (preset `fuzz`: clang, libFuzzer, address and
# undefined-behaviour sanitizers) and runs each for a bounded time from its seed corpus.
# Ends with "N passed, N failed": a target passes when it ran its time without a finding.
#   scripts/fuzz.sh [artifact-dir]        FUZZ_SECONDS (per target, default 20)
set -uo pipefail
cd "$(dirname "$0")/.."
ART=${1:-test-results/fuzz}
SECONDS_EACH=${FUZZ_SECONDS:-20}
mkdir -p "$ART"
ART=$(cd "$ART" && pwd)

if ! cmake --preset fuzz >"$ART/configure.log" 2>&1 || ! cmake --build build-fuzz -j "${JOBS:-2}" >"$ART/build.log" 2>&1; then
    cat "$ART/configure.log" "$ART/build.log" 2>/dev/null | tail -40
    echo "fuzz: the build failed"
    echo "0 passed, 1 failed"
    exit 1
fi

pass=0
fail=0
for target in json http; do
    work="$ART/$target"
    rm -rf "$work"; mkdir -p "$work/corpus"
    cp devservice/fuzz/corpus/"$target"/* "$work/corpus/"
    echo "fuzz_$target: ${SECONDS_EACH}s"
    # Findings (crash-*, leak-*, timeout-*) land in $work; the corpus grows in its own copy.
    if build-fuzz/devservice/fuzz/fuzz_"$target" "$work/corpus" -max_total_time="$SECONDS_EACH" \
        -max_len=131072 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$work/" >"$work/run.log" 2>&1; then
        pass=$((pass + 1))
        grep -E '^stat::number_of_executed_units' "$work/run.log" || true
    else
        fail=$((fail + 1))
        tail -60 "$work/run.log"
        ls "$work" | grep -E '^(crash|leak|timeout|oom)-' || true
    fi
done
echo "$pass passed, $fail failed"
[ "$fail" = 0 ]
