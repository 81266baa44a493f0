#!/usr/bin/env bash
# `make bench`: the web build's initial download, then the shell's start-up and idle memory beside
# Chromium in app mode, as ratios.
# Memory is read from the release build; start-up from the test build (it prints the page's load
# time). Both embed the same web code (the test build's copy is made for its own service address).
set -euo pipefail
cd "$(dirname "$0")/.."
RELEASE=${1:-build}
BUILD=${2:-build-test}
WEB=${VELNOR_WEB_DIST:-dist/web}
RUNS=${BENCH_RUNS:-5}
# The JS and CSS the first screen loads, gzip-compressed, beside the size before the split.
node bench/initial-size.mjs "$WEB"

# A desktop session has a session bus; without one, GTK and WebKit would each spawn their own
# through X11 autolaunch on every start, which no user pays.
BUS=()
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then BUS=(dbus-run-session --); fi
"${BUS[@]}" xvfb-run -a -s "-screen 0 1920x1080x24" node bench/startup.mjs "$RELEASE" "$BUILD" "$WEB" "$RUNS"

# Hot-bundle activation of a 20 MB bundle beside `unzip -o` of the same archive.
"$BUILD/bench/bench_bundle_activation" "$RUNS"

# Message store ingest of a 10,000-message ready_for_sync backlog in Chromium beside JSON.parse
# of the same frames alone.
node bench/store.mjs "$RUNS"

# Opening a conversation of 100,000 held messages beside one of 50: the first screen and the rows
# drawn, in Chromium.
node bench/conversation-open.mjs "$RUNS"
# The conversation list (virtualised) over 1,000 and 10,000 conversations beside a plain render of
# 500 of the same rows.
node bench/conversation-list.mjs "$RUNS"
