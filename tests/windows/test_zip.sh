#!/bin/sh
# The zip for Windows users holds the window, its demo and tavrinctl, and its README
# says what the demo is; the demo unpacked from the zip starts under wine64 in a
# scratch prefix of its own and brings its emulated transmitter up, with nothing but
# what the zip holds.
#   test_zip.sh ZIP SCRATCH_FOLDER WINE_RUN_SCRIPT CMAKE
set -eu
zip=$1
scratch=$2
wine_run=$3
cmake=$4

. "$(dirname "$0")/scratch_prefix.sh"

[ -f "$zip" ] || fail "$zip is missing: build the target windows_zip first"
mkdir -p "$scratch/unpacked"
(cd "$scratch/unpacked" && "$cmake" -E tar xf "$zip") || fail "$zip does not unpack"
folder="$scratch/unpacked/tavrinctl-windows-x86_64"
for f in tavrin.exe tavrin-demo.exe tavrinctl.exe tavrin-pwr.gp README-windows.txt; do
  [ -f "$folder/$f" ] || fail "$f is not in the zip: $(ls "$folder")"
done
grep -q '^tavrin-demo.exe is the same window on an emulated transmitter' "$folder/README-windows.txt" ||
  fail "README-windows.txt does not say what tavrin-demo.exe is"

log=$scratch/demo.log
"$wine_run" "$prefix" "$folder/tavrin-demo.exe" >"$log" 2>&1 &
demo=$!
i=0
until grep -q 'busy=00' "$log"; do
  if [ $i -ge 300 ] || ! kill -0 $demo 2>/dev/null; then
    fail "the demo from the zip did not bring up its transmitter: $(cat "$log")"
  fi
  sleep 0.2
  i=$((i + 1))
done
WINEPREFIX=$prefix "$server" -k || true
kill $demo 2>/dev/null || true
wait $demo 2>/dev/null || true
echo "zip: the window, the demo and tavrinctl are there; the demo runs from it"
