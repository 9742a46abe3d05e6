#!/bin/sh
# The setup program under wine64 in a scratch prefix of its own: a silent install puts
# the programs, the plot script, the Start-menu entry and the uninstall entry where
# Windows keeps them, the installed tavrinctl.exe runs, and a silent uninstall takes
# them all away again.
#   test_setup.sh SETUP.exe SCRATCH_FOLDER WINE_RUN_SCRIPT
set -eu
setup=$1
scratch=$2
wine_run=$3

. "$(dirname "$0")/scratch_prefix.sh"
run() { "$wine_run" "$prefix" "$@"; }

folder="$prefix/drive_c/Program Files/Tavrin"
shortcut="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tavrin FM transmitter.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavrin'

run "$setup" /S || fail "the silent install ended with $?"
for f in tavrin.exe tavrinctl.exe tavrin-pwr.gp README.txt uninstall.exe \
         locale/de/LC_MESSAGES/tavrin.mo locale/es/LC_MESSAGES/tavrin.mo \
         locale/fr/LC_MESSAGES/tavrin.mo locale/it/LC_MESSAGES/tavrin.mo \
         locale/nl/LC_MESSAGES/tavrin.mo locale/pl/LC_MESSAGES/tavrin.mo \
         locale/pt_BR/LC_MESSAGES/tavrin.mo; do
  [ -f "$folder/$f" ] || fail "$f is not in Program Files\\Tavrin"
done
[ -f "$shortcut" ] || fail "no Start-menu entry"
entry=$(run reg query "$key" 2>&1) || fail "no uninstall entry: $entry"
for value in 'DisplayName.*Tavrin FM transmitter' 'UninstallString.*uninstall.exe' \
             'QuietUninstallString.*uninstall.exe" /S' 'DisplayIcon.*tavrin.exe'; do
  printf '%s\n' "$entry" | grep -q "$value" || fail "the uninstall entry lacks $value: $entry"
done

status=$(run 'C:\Program Files\Tavrin\tavrinctl.exe' --emulate status 2>&1) ||
  fail "the installed tavrinctl.exe --emulate status failed: $status"
printf '%s\n' "$status" | grep -q 'freq      = 100.00 MHz' || fail "unexpected status output: $status"

# The uninstaller copies itself away and runs from there, so that it can delete itself:
# its end is seen in what it leaves.
run 'C:\Program Files\Tavrin\uninstall.exe' /S || fail "the silent uninstall ended with $?"
i=0
while [ -e "$folder" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
[ ! -e "$folder" ] || fail "Program Files\\Tavrin is still there: $(ls "$folder")"
[ ! -e "$shortcut" ] || fail "the Start-menu entry is still there"
if run reg query "$key" >/dev/null 2>&1; then fail "the uninstall entry is still there"; fi
echo "setup: installed, ran and uninstalled"
