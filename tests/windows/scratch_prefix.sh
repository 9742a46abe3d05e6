# Sourced by the Windows tests that need a wine prefix of their own: $scratch (set by
# the caller) is made afresh with the prefix in it, the prefix's wine server is ended
# when the test ends, and fail() ends the test with a message.
prefix=$scratch/prefix
rm -rf "$scratch"
mkdir -p "$scratch"
server=${TAVRIN_WINE_SERVER:-}
if [ -z "$server" ]; then
  server=wineserver
  for w in wineserver /usr/lib/wine/wineserver; do
    if command -v "$w" >/dev/null 2>&1; then server=$w; break; fi
  done
fi
trap 'WINEPREFIX=$prefix "$server" -k 2>/dev/null || true' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
