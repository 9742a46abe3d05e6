#!/bin/sh
# One window per desktop session under wine64, in a scratch prefix of its own: a second
# start of the demo while the first one's window is open brings that window forward and
# ends at once with status 0; once the first has ended, a new start opens its own window.
#   test_single_window.sh DEMO.exe SCRATCH_FOLDER WINE_RUN_SCRIPT
set -eu
demo=$1
scratch=$2
wine_run=$3

. "$(dirname "$0")/scratch_prefix.sh"

handed='tavrin: Brought the window already open on this desktop to the front'
# The log's lines, without the CR that the console of Windows puts before each LF.
has_line() { tr -d '\r' <"$2" | grep -qx "$1"; }

# Starts the demo in the background with its log in $1 and waits until its window shows
# the validated transmitter.
start_first() {
  "$wine_run" "$prefix" "$demo" >"$1" 2>&1 &
  i=0
  until grep -q 'busy=00' "$1"; do
    [ $i -lt 300 ] || fail "the demo did not validate its transmitter: $(cat "$1")"
    sleep 0.2
    i=$((i + 1))
  done
}

start_first "$scratch/first.log"
first=$!
status=0
timeout 60 "$wine_run" "$prefix" "$demo" >"$scratch/second.log" 2>&1 || status=$?
[ $status -eq 0 ] || fail "the second start ended with $status: $(cat "$scratch/second.log")"
has_line "$handed" "$scratch/second.log" || fail "the second start did not hand over: $(cat "$scratch/second.log")"
grep -q 'Device connected' "$scratch/second.log" && fail "the second start opened a window of its own"

# The first ends (as when the session's programs are closed); a new start is the first again.
WINEPREFIX=$prefix "$server" -k
wait $first 2>/dev/null || true
start_first "$scratch/third.log"
has_line "$handed" "$scratch/third.log" && fail "a start after the first had ended handed over"
echo "single window: the second start handed over; a start after the first opened its own"
