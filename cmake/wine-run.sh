#!/bin/sh
# Runs a Windows program under wine64 in the build's own wine prefix:
#   wine-run.sh PREFIX PROGRAM.exe [ARGUMENTS...]
# The prefix is made on first use; a wine server is kept running for a minute after the
# last program so that the next start costs a fraction of a second.
set -eu
prefix=$1
shift
wine=
for w in wine64 /usr/lib/wine/wine64 wine; do
  if command -v "$w" >/dev/null 2>&1; then wine=$w; break; fi
done
if [ -z "$wine" ]; then
  echo "wine-run.sh: wine64 is missing (Debian: apt-get install wine64)" >&2
  exit 127
fi
server=$(dirname "$(command -v "$wine")")/wineserver
[ -x "$server" ] || server=wineserver

# Windows go to the caller's display: make test-windows gives an Xvfb of its own
# (cmake/wine-session.sh); without a display wine makes no windows at all.
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$(dirname "$prefix")"
# One creation of the prefix, even when ctest starts several programs at once.
(
  flock 9
  if [ ! -f "$prefix/system.reg" ]; then
    "$wine" wineboot -i >/dev/null 2>&1 || true
    "$server" -w
  fi
) 9>"$prefix.lock"
# The server, and the services that the first program of a session starts, live on
# after the program: started here away from this script's output, since a pipe that they
# held open would keep the caller waiting for its end as long as they live.
"$server" -p60 </dev/null >/dev/null 2>&1 || true
"$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true
exec "$wine" "$@"
