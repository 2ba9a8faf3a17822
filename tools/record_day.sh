#!/usr/bin/env bash
# Records the day the console replays, by hand (CI only replays it):
#
#   bash tools/record_day.sh [BUILD_DIR]      (default build/dev, built with
#                                              the targets velta_peer and record_day)
#
# 1. velta_peer plays console/record/day.script on a loopback port;
# 2. record_day logs in against it from a fresh directory whose vorn.cfg is
#    console/data/vorn.cfg with the server's address in place of the test
#    file, and copies the activity log it wrote to console/data/day.log;
# 3. record_day replays that log from another fresh directory with
#    console/data/vorn.cfg itself; what it delivers must be what the live
#    session delivered, and becomes console/data/day.expect.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/dev}
peer=$build/tests/velta_peer
recorder=$build/tools/record_day
script=$root/console/record/day.script
data=$root/console/data
for f in "$peer" "$recorder"; do
  [ -x "$f" ] || { echo "missing $f: cmake --build --preset dev --target velta_peer record_day" >&2; exit 2; }
done

work=$(mktemp -d /tmp/velta_record_day.XXXXXX)
peer_pid=
cleanup() {
  if [ -n "$peer_pid" ]; then kill "$peer_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The server, on a port the system picks (its first line names it).
"$peer" "$script" >"$work/peer.out" 2>"$work/peer.err" &
peer_pid=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1://p' "$work/peer.out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "velta_peer did not start: $(cat "$work/peer.err")" >&2; exit 1; }

# The recording: the replay settings with the server's address instead of
# the test file.
mkdir "$work/live"
grep -v '^testing_' "$data/vorn.cfg" >"$work/live/vorn.cfg"
printf 'ds_ip_address 127.0.0.1\nds_tcp_port %s\n' "$port" >>"$work/live/vorn.cfg"
(cd "$work/live" && "$recorder" record "$work/day.log" >"$work/live.list" 2>"$work/live.err") || {
  echo "recording failed:" >&2; cat "$work/live.err" >&2; exit 1; }
peer_status=0
wait "$peer_pid" || peer_status=$?
peer_pid=
if [ "$peer_status" -ne 0 ]; then
  echo "the script did not hold (velta_peer exit $peer_status):" >&2
  cat "$work/peer.err" >&2
  exit 1
fi

# The replay of the recording, in the console's working directory layout.
mkdir "$work/replay"
cp "$data/vorn.cfg" "$work/day.log" "$work/replay/"
(cd "$work/replay" && "$recorder" replay >"$work/replay.list" 2>"$work/replay.err") || {
  echo "replay failed:" >&2; cat "$work/replay.err" >&2; exit 1; }
if ! cmp -s "$work/live.list" "$work/replay.list"; then
  echo "the replay delivers other messages than the live session:" >&2
  diff "$work/live.list" "$work/replay.list" >&2 || true
  exit 1
fi

cp "$work/day.log" "$data/day.log"
cp "$work/replay.list" "$data/day.expect"
echo "$(wc -l <"$data/day.expect") messages; $(wc -c <"$data/day.log") bytes in $data/day.log"
