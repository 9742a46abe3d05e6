#!/bin/sh
# The demo of the window, built for another architecture, started under qemu-user on the
# display of the test run (xvfb-run) with a session bus of its own: it plugs in its
# emulated transmitter, which the window must validate and read (its log's info report
# with busy=00) as at home, and a SIGTERM ends it cleanly with its exit line.
#   demo_validates.sh SCRATCH_DIR EMULATOR [EMULATOR_ARGS...] DEMO
set -eu
scratch=$1
shift
log=$scratch/demo.log
bus_pid=
demo_pid=
fail() {
  echo "$0: $*" >&2
  [ ! -f "$log" ] || sed 's/^/  /' "$log" >&2
  exit 1
}
cleanup() {
  [ -z "$demo_pid" ] || kill -KILL "$demo_pid" 2>/dev/null || true
  [ -z "$bus_pid" ] || kill "$bus_pid" 2>/dev/null || true
}
trap cleanup EXIT

[ -n "${DISPLAY:-}" ] || fail "no X display: run the tests under xvfb-run"
rm -rf "$scratch"
mkdir -p "$scratch/home"
dbus-daemon --session --fork --address="unix:path=$scratch/bus" --print-pid=3 3>"$scratch/bus.pid"
bus_pid=$(cat "$scratch/bus.pid")

HOME=$scratch/home XDG_DATA_HOME=$scratch/home/.local/share XDG_RUNTIME_DIR=$scratch \
  DBUS_SESSION_BUS_ADDRESS=unix:path=$scratch/bus "$@" >"$log" 2>&1 &
demo_pid=$!

# Bounded waits for what the log shows: qemu is slow, the start of the toolkit most of all.
waited=0
until grep -q 'busy=00$' "$log"; do
  kill -0 "$demo_pid" 2>/dev/null || fail "the demo ended before it validated its transmitter"
  [ $waited -lt 1200 ] || fail "the demo did not validate its transmitter within 120 s"
  sleep 0.1
  waited=$((waited + 1))
done
grep -qx 'tavrin: Device connected' "$log" || fail "the window did not show the transmitter as connected"

kill -TERM "$demo_pid"
status=0
wait "$demo_pid" || status=$?
demo_pid=
[ $status -eq 0 ] || fail "the demo ended with status $status on SIGTERM"
[ "$(tail -n 1 "$log")" = "tavrin: Exit GUI tool" ] || fail "the log does not end with the exit line"
echo "the demo validated its emulated transmitter under $1 and ended cleanly"
