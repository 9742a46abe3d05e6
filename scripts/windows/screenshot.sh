#!/usr/bin/env bash
# The README's picture of the window on Windows: tavrin-demo.exe of the Windows build
# under wine64, on an Xvfb display with a window manager (openbox), once its emulated
# transmitter has been plugged in and validated:
#   scripts/windows/screenshot.sh WINDOWS_BUILD_DIR OUT.png
set -euo pipefail
build=$(cd "$1" && pwd)
out=$2
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
demo=$build/bin/tavrin-demo.exe
[ -f "$demo" ] || { echo "screenshot.sh: $demo is missing (make windows)" >&2; exit 1; }
scratch=$build/screenshot
mkdir -p "$scratch"

export TAVRIN_WINE_RUN="$repo/cmake/wine-run.sh" TAVRIN_PREFIX="$build/wine-prefix" \
       TAVRIN_DEMO="$demo" TAVRIN_SHOT="$scratch/screen.png" TAVRIN_LOG="$scratch/demo.log"
"$repo/cmake/wine-session.sh" "$build/wine-prefix" sh -c '
  openbox >/dev/null 2>&1 &
  wm=$!
  sleep 1
  "$TAVRIN_WINE_RUN" "$TAVRIN_PREFIX" "$TAVRIN_DEMO" >"$TAVRIN_LOG" 2>&1 &
  demo=$!
  # The transmitter is plugged in two seconds after the start, and validated once a
  # tick finds it idle.
  found=
  for _ in $(seq 150); do
    if grep -q "busy=00" "$TAVRIN_LOG" 2>/dev/null; then found=1; break; fi
    sleep 0.2
  done
  # Time to draw the enabled controls.
  sleep 1
  status=0
  if [ -n "$found" ]; then
    import -window root "$TAVRIN_SHOT" || status=$?
  else
    echo "screenshot.sh: the demo did not validate its transmitter:" >&2
    cat "$TAVRIN_LOG" >&2
    status=1
  fi
  WINEPREFIX=$TAVRIN_PREFIX $TAVRIN_WINE_SERVER -k 2>/dev/null || true
  wait $demo 2>/dev/null || true
  kill $wm 2>/dev/null || true
  exit $status'
# Only the window with its frame, without the empty screen around it.
convert "$scratch/screen.png" -trim +repage "$out"
echo "screenshot.sh: wrote $out"
