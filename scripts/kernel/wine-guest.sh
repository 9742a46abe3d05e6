#!/usr/bin/bash
# Runs inside the test machine of wine-tests.sh: the Windows tavrinctl.exe through
# wine's HID stack (winebus over hidraw) against emulated transmitters plugged in
# through uhid and, when it was built, as a USB device (tavrin-usb), with the
# transmitter's byte log as the judge of what arrived, and the Linux tavrinctl beside it
# where both must end alike. Also an unplug in the middle of a scan, a transmitter
# plugged in while follow-title waits for one, and two unrelated HID devices that must
# never be asked for a report. Prints one line per check and exits non-zero when any
# failed.
#   wine-guest.sh BUILD_SHARE
set -u
share="${1:?usage: $0 BUILD_SHARE}"
exe="$share/windows/bin/tavrinctl.exe"
wine=/usr/lib/wine/wine64
export WINEPREFIX=/tmp/wine/prefix WINEDEBUG=-all HOME=/root
work=/tmp/wine-tests
mkdir -p "$work"
failed=0

pass() { echo "wine-tests: ok   $1"; }
fail() {
  echo "wine-tests: FAIL $1"
  shift
  for f in "$@"; do
    [ -f "$f" ] && sed 's/^/    | /' "$f" | tail -n 40
  done
  failed=$((failed + 1))
}
# check NAME CONDITION... [-- FILES TO SHOW ON FAILURE]
check() {
  local name="$1"; shift
  local cond=() files=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do cond+=("$1"); shift; done
  [ $# -gt 0 ] && shift && files=("$@")
  if "${cond[@]}"; then pass "$name"; else fail "$name" "${files[@]}"; fi
}

# wait_for FILE EXTENDED_REGEX SECONDS
wait_for() {
  local end=$((SECONDS + $3))
  while [ $SECONDS -lt $end ]; do
    grep -Eq "$2" "$1" 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}

# wait_count FILE EXTENDED_REGEX N SECONDS: until N lines match.
wait_count() {
  local end=$((SECONDS + $4))
  while [ $SECONDS -lt $end ]; do
    [ "$(grep -Ec "$2" "$1" 2>/dev/null)" -ge "$3" ] && return 0
    sleep 0.2
  done
  return 1
}

# Until wine's HID stack has the transmitter: plugging reaches winebus through udevd a
# moment after the kernel.
wait_listed() {
  local end=$((SECONDS + 30))
  while [ $SECONDS -lt $end ]; do
    "$wine" "$exe" list 2>/dev/null | grep -q ' ready' && return 0
  done
  return 1
}

# The transmitter's byte log: lines since a mark, without the program's name.
mark() { wc -l < "$work/tx.log"; }
since() { tail -n +$(($1 + 1)) "$work/tx.log" | sed -n 's/^tavrin-[a-z]*: #[0-9]* //p'; }

# ctl NAME ARGS...: tavrinctl.exe with its output in $work/NAME.{out,err,status}, line
# ends as a Unix program's.
ctl() {
  local name="$1"; shift
  "$wine" "$exe" "$@" > "$work/$name.raw" 2> "$work/$name.rawerr" < /dev/null
  echo $? > "$work/$name.status"
  tr -d '\r' < "$work/$name.raw" > "$work/$name.out"
  tr -d '\r' < "$work/$name.rawerr" > "$work/$name.err"
}
status_of() { cat "$work/$1.status"; }
# linux_ctl NAME ARGS...: the same with the Linux tavrinctl.
linux_ctl() {
  local name="$1"; shift
  "$share/bin/tavrinctl" "$@" > "$work/$name.out" 2> "$work/$name.err" < /dev/null
  echo $? > "$work/$name.status"
}

tx_pid=""
start_tx() {  # start_tx PROGRAM OPTIONS...
  local program="$1"; shift
  : > "$work/tx.log"
  "$share/bin/$program" --verbose --busy 0 "$@" > "$work/tx.log" 2>&1 &
  tx_pid=$!
  wait_for "$work/tx.log" ': ready' 30 || { fail "$program starts" "$work/tx.log"; return 1; }
}
stop_tx() {
  [ -n "$tx_pid" ] || return 0
  kill "$tx_pid" 2>/dev/null
  wait "$tx_pid" 2>/dev/null
  tx_pid=""
}

other_asked() { grep -Eq '^other .*: (get|set)' "$work/other.log"; }

# The commands of the Linux kernel tests on one transmitter program.
suite() {
  local program="$1" m lines
  echo "wine-tests: --- $program, current firmware"
  start_tx "$program" || return
  check "$program: wine's HID stack has the transmitter" wait_listed

  m=$(mark); ctl list list
  lines=$(wc -l < "$work/list.out")
  check "$program: list shows the one transmitter, ready, and not the other devices" \
    test "$(status_of list)" = 0 -a "$lines" = 2 -a -z "$(since "$m")" -- "$work/list.out" "$work/list.err"
  check "$program: list's row names the transmitter's interface" \
    grep -Eiq '^0 +\\\\\?\\hid#vid_9861&pid_0001.* ready$' "$work/list.out" -- "$work/list.out"
  check "$program: list's header" grep -q '^DEVICE  PATH  *STATE$' "$work/list.out" -- "$work/list.out"

  m=$(mark); ctl status status
  printf '%s\n' "Hardware version: 2/1.0/4E21/2.3" "Firmware version: 0.9" \
    "Tavrin information report:" "  freq      = 100.00 MHz" "  power     = 115 dBuV" \
    "  busy      = 00" "  preset[0] = 0.00 MHz" "  preset[1] = 0.00 MHz" "  freq_sel  = 0" \
    > "$work/status.want"
  tail -n +2 "$work/status.out" > "$work/status.got"
  check "$program: status prints the library's dumps" \
    cmp -s "$work/status.want" "$work/status.got" -- "$work/status.out" "$work/status.err"
  since "$m" > "$work/status.log"
  check "$program: status only reads: report 10, then report 3 with its 11 bytes" \
    test "$(grep -vc '^get ' "$work/status.log")" = 0 -a \
    "$(grep -c '^get 0a\( [0-9a-f][0-9a-f]\)\{16\}$' "$work/status.log")" -ge 1 -a \
    "$(grep -c '^get 03\( [0-9a-f][0-9a-f]\)\{10\}$' "$work/status.log")" -ge 1 -- "$work/status.log"

  m=$(mark); ctl tune tune 99.5
  check "$program: tune" grep -qx 'Frequency set to 99.50 MHz' "$work/tune.out" -- "$work/tune.out" "$work/tune.err"
  check "$program: tune sends report 1" grep -qx 'set 01 26 de' <(since "$m") -- "$work/tx.log"

  m=$(mark); ctl preset preset 1 99.5
  check "$program: preset" grep -qx 'Preset 1 set to 99.50 MHz' "$work/preset.out" -- "$work/preset.out" "$work/preset.err"
  check "$program: preset sends report 2" grep -qx 'set 02 26 de 00 00' <(since "$m") -- "$work/tx.log"

  m=$(mark); ctl power power 100
  check "$program: power" grep -qx 'Transmit power set to 100 dBuV' "$work/power.out" -- "$work/power.out" "$work/power.err"
  check "$program: power sends report 8" grep -qx 'set 08 64' <(since "$m") -- "$work/tx.log"

  m=$(mark); ctl rds rds Hello
  since "$m" | grep '^set 04' > "$work/rds.log"
  check "$program: rds" grep -qx 'RDS text sent (word wrap): Hello' "$work/rds.out" -- "$work/rds.out" "$work/rds.err"
  check "$program: rds sends the text in 51-byte chunks and closes it" \
    test "$(grep -c ' 48 65 6c 6c 6f' "$work/rds.log")" -ge 1 -a \
    "$(tail -n 1 "$work/rds.log")" = "set 04$(printf ' 00%.0s' $(seq 50))" -a \
    "$(grep -vc '^set 04\( [0-9a-f][0-9a-f]\)\{50\}$' "$work/rds.log")" = 0 -- "$work/rds.log"

  m=$(mark); ctl scan scan --data 'C:\scan.dat' --tune
  check "$program: scan recommends the quiet channel and tunes to it" \
    grep -qx 'Frequency set to 102.80 MHz' "$work/scan.out" -- "$work/scan.out" "$work/scan.err"
  check "$program: scan starts with report 5 and tunes with report 1" \
    test -n "$(since "$m" | grep -x 'set 05 00')" -a -n "$(since "$m" | grep -x 'set 01 28 28')" -- "$work/tx.log"
  check "$program: scan writes its data file" test -s "$WINEPREFIX/drive_c/scan.dat"

  # Pulled out while the scan runs: the scan tells it from a failed read.
  local starts
  starts=$(grep -c 'set 05 00' "$work/tx.log")
  ( ctl unplug scan --data 'C:\scan2.dat' ) &
  local scan=$!
  if wait_count "$work/tx.log" 'set 05 00' $((starts + 1)) 60; then
    sleep 1
    stop_tx
  fi
  wait $scan
  check "$program: unplugged during a scan: exit 1, told as a disconnection" \
    test "$(status_of unplug)" = 1 -a \
    -n "$(grep '^tavrinctl: the transmitter was disconnected during the power scan' "$work/unplug.err")" \
    -- "$work/unplug.out" "$work/unplug.err"
  stop_tx

  echo "wine-tests: --- $program, firmware 0.5 (earlier layout)"
  start_tx "$program" --old-firmware || return
  check "$program: wine's HID stack has the firmware 0.5 transmitter" wait_listed
  m=$(mark); ctl old-status status
  check "$program: firmware 0.5 status" \
    test "$(sed -n 3p "$work/old-status.out")" = "Firmware version: 0.5" -a \
    "$(sed -n 6p "$work/old-status.out")" = "  power     = 115 dBuV" -- "$work/old-status.out" "$work/old-status.err"
  since "$m" > "$work/old-status.log"
  check "$program: firmware 0.5 is read with the 21-byte report 3" \
    test "$(grep -c '^get 03\( [0-9a-f][0-9a-f]\)\{20\}$' "$work/old-status.log")" -ge 1 -a \
    "$(grep -c '^get 03\( [0-9a-f][0-9a-f]\)\{10\}$' "$work/old-status.log")" = 0 -- "$work/old-status.log"
  m=$(mark); ctl old-tune tune 88
  check "$program: firmware 0.5 tune" grep -qx 'set 01 22 60' <(since "$m") -- "$work/old-tune.err" "$work/tx.log"
  stop_tx

  # The 11-byte report 3 and no report 10: the fallback to the earlier layout asks for
  # 21 bytes of report 3, which this transmitter does not have. Both programs must fail
  # with the same text up to the system's reason, and show nothing read out of it.
  echo "wine-tests: --- $program, current layout without report 10"
  start_tx "$program" --no-versions || return
  check "$program: wine's HID stack has the transmitter without report 10" wait_listed
  m=$(mark); ctl noversions status
  since "$m" > "$work/noversions.log"
  linux_ctl noversions-linux status
  local prefix='tavrinctl: cannot read the firmware version: USB GetFeatureReport failed: '
  check "$program: without report 10, status fails on Windows: the report is shorter than asked" \
    test "$(status_of noversions)" = 1 -a "$(cat "$work/noversions.err")" = \
    "${prefix}the device declares feature report 3 with 11 bytes, fewer than the 21 asked for (error 536870913)" \
    -- "$work/noversions.out" "$work/noversions.err"
  check "$program: without report 10, status fails on Linux: hidraw's answer is short" \
    test "$(status_of noversions-linux)" = 1 -a "$(cat "$work/noversions-linux.err")" = \
    "${prefix}Protocol error (error 71)" -- "$work/noversions-linux.out" "$work/noversions-linux.err"
  check "$program: without report 10, neither shows a version or a state" \
    test ! -s "$work/noversions.out" -a ! -s "$work/noversions-linux.out" \
    -- "$work/noversions.out" "$work/noversions-linux.out"
  check "$program: without report 10, tavrinctl.exe never had report 3 answered" \
    eval '! grep -q "^get 03" "$work/noversions.log"' -- "$work/noversions.log"
  stop_tx

  echo "wine-tests: --- $program, plugged in while follow-title waits"
  : > "$work/tx.log"
  "$wine" "$exe" follow-title > "$work/follow.raw" 2>&1 < /dev/null &
  local follow=$!
  check "$program: follow-title waits for a transmitter" \
    wait_for "$work/follow.raw" 'waiting for a transmitter' 60 -- "$work/follow.raw"
  start_tx "$program"
  check "$program: follow-title finds the transmitter plugged in" \
    wait_for "$work/follow.raw" 'transmitter 0 \(.*\) ready' 60 -- "$work/follow.raw"
  stop_tx
  check "$program: follow-title notices it pulled out" \
    wait_for "$work/follow.raw" 'is gone; waiting for it to come back' 60 -- "$work/follow.raw"
  start_tx "$program"
  check "$program: follow-title takes it back when plugged in again" \
    wait_count "$work/follow.raw" 'transmitter 0 \(.*\) ready' 2 60 -- "$work/follow.raw"
  kill $follow 2>/dev/null
  wait $follow 2>/dev/null
  stop_tx
}

# Unrelated devices first, so that they come before the transmitter on the bus.
"$share/bin/wine-other-hid" 046d:c52b 9861:0002 > "$work/other.log" 2>&1 &
other=$!
wait_for "$work/other.log" 'other: ready' 30 || fail "unrelated devices plugged in" "$work/other.log"

# One wine server for every command: only the first program pays for wine's start
# (its services, winebus among them, stay up for the others).
start=$SECONDS
/usr/lib/wine/wineserver -p
"$wine" "$exe" --version > "$work/first.out" 2>&1
echo "wine-tests: wine up after $((SECONDS - start)) s: $(tr -d '\r' < "$work/first.out" | head -n 1)"

for program in tavrin-uhid tavrin-usb; do
  if [ -x "$share/bin/$program" ]; then
    start=$SECONDS
    suite "$program"
    echo "wine-tests: $program took $((SECONDS - start)) s"
  else
    echo "wine-tests: skipped $program: not built"
  fi
done

check "no report ever reached the unrelated devices" eval '! other_asked' -- "$work/other.log"
kill $other 2>/dev/null
/usr/lib/wine/wineserver -k 2>/dev/null
exit $((failed > 0))
