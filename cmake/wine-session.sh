#!/bin/sh
# Runs a command whose Windows programs run under wine64 in PREFIX (cmake/wine-run.sh)
# on an Xvfb display of its own, and ends the prefix's wine server before the display
# ends: its windows and services would otherwise lose their display under them, and the
# next session would find a server that still talks to the old one.
#   wine-session.sh PREFIX COMMAND [ARGUMENTS...]
set -eu
prefix=$1
shift
server=wineserver
for w in wineserver /usr/lib/wine/wineserver; do
  if command -v "$w" >/dev/null 2>&1; then server=$w; break; fi
done
export TAVRIN_WINE_PREFIX="$prefix" TAVRIN_WINE_SERVER="$server"
# The default screen is 8-bit, in which wine draws no true colours.
exec xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
  status=0
  "$@" || status=$?
  WINEPREFIX=$TAVRIN_WINE_PREFIX "$TAVRIN_WINE_SERVER" -k 2>/dev/null || true
  WINEPREFIX=$TAVRIN_WINE_PREFIX "$TAVRIN_WINE_SERVER" -w 2>/dev/null || true
  exit $status' wine-session "$@"
