#!/usr/bin/env bash
# `make bench`: the web build's initial download and the executable's size, then the shell's
# start-up and idle memory beside Chromium in app mode, the shell's socket path, the long
# conversation in the shell with its memory checks, and the benches of the message store, the
# conversation page and the conversation list, as ratios.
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
# The release executable as shipped: stripped, with the web build embedded.
STRIPPED=$(mktemp)
strip -o "$STRIPPED" "$RELEASE/shell/velnor-app"
awk -v b="$(stat -c %s "$STRIPPED")" 'BEGIN { m = b / 1048576; printf "stripped release executable (web build embedded): %.2f MiB; target: at most 4 MiB (%s)\n", m, m <= 4 ? "met" : "NOT met" }'
rm -f "$STRIPPED"

# A desktop session has a session bus; without one, GTK and WebKit would each spawn their own
# through X11 autolaunch on every start, which no user pays.
BUS=()
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then BUS=(dbus-run-session --); fi
"${BUS[@]}" xvfb-run -a -s "-screen 0 1920x1080x24" node bench/startup.mjs "$RELEASE" "$BUILD" "$WEB" "$RUNS"

# The shell's socket path: a 10,000-frame backlog through the WebSocket plug-in beside the page's
# own WebSocket, in the real shell, with the longest stall of the page's main thread.
"${BUS[@]}" xvfb-run -a -s "-screen 0 1920x1080x24" node bench/socket-path.mjs "$BUILD" 9

# The long conversation in the real shell beside Chromium: 5,000 messages scrolled to the oldest
# (whether the shell lives through it, time and pages per second), the process tree's memory
# before and after, and its growth over 1,000 received messages beside their own records.
"${BUS[@]}" xvfb-run -a -s "-screen 0 1920x1080x24" node bench/long-conversation.mjs "$BUILD"

# Hot-bundle activation of a 20 MB bundle beside `unzip -o` of the same archive.
"$BUILD/bench/bench_bundle_activation" "$RUNS"

# Message store ingest of a 10,000-message ready_for_sync backlog in Chromium beside JSON.parse
# of the same frames alone.
node bench/store.mjs "$RUNS"
# The app's ingest of a 10,000-message backlog beside its floor (a page of its own: the same frames
# through the same loopback WebSocket server, each parsed, acknowledged and written to IndexedDB in
# batches), with the longest task and how soon the list shows each conversation's newest message.
node bench/ingest-floor.mjs "$BUILD" "$RUNS"
# The same in the real shell (the app on the WebSocket plug-in, the floor on the page's socket), in
# a window tall enough for every conversation row.
"${BUS[@]}" xvfb-run -a -s "-screen 0 1920x4400x24" node bench/ingest-shell.mjs "$BUILD" 3

# Opening a conversation of 100,000 held messages beside one of 50: the first screen and the rows
# drawn, in Chromium.
node bench/conversation-open.mjs "$RUNS"
# The conversation list (virtualised) over 1,000 and 10,000 conversations beside a plain render of
# 500 of the same rows.
node bench/conversation-list.mjs "$RUNS"
# The forward dialog over 1,000 and 10,000 conversations beside the list's first screen on the same
# data: its first screen, rows drawn and the name requests made on opening.
node bench/forward-dialog.mjs "$RUNS"
# The contact list: grouping 10,000 contacts beside the bare pinyin conversion of their names,
# and the rows in the page at 1,000 and 10,000, in Chromium.
node bench/contacts.mjs "$RUNS"
# The calendar's month view with 10,000 events over a year beside 100: painted after the route
# change, and a change of month, in Chromium.
node bench/calendar.mjs "$RUNS"
# The group member list and the add-member picker (virtualised) over 500 and 2,000 members beside
# a plain render of 500 member rows.
node bench/groups.mjs "$RUNS"
# 200 MiB through the resumable upload (40 parts) beside one plain signed PUT of the same bytes,
# in Chromium against devservice, with devservice's peak memory growth.
node bench/upload.mjs "$BUILD" "$RUNS"
# Call set-up between two Chromium pages of the app (video, fake media, the callee answering at
# once) beside two bare peer connections negotiated through the same devservice relay.
node bench/call-setup.mjs "$BUILD" "$RUNS"
