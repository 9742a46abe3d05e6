#!/usr/bin/env bash
# Runs a command as a client of a Wayland compositor: mutter, nested in the X display of
# $DISPLAY (Xvfb), with an output of SIZE. The command gets WAYLAND_DISPLAY and
# XDG_RUNTIME_DIR, and keeps DISPLAY: keys typed with xdotool into mutter's window reach
# the Wayland window that mutter has focused, and ImageMagick's import reads the screen.
#   tests/wayland/mutter-session.sh SIZE COMMAND [ARGUMENT...]
# Why mutter nested in X: sway will not run as root, which tests and CI are; weston's
# headless backend has no seat, so nothing can be typed there; mutter's own headless
# mode takes input only through GNOME's remote-desktop service.
# mutter wants a session bus, and tells the session manager on it of its display: the
# whole run gets a private bus, never the desktop's own.
set -euo pipefail
if [ -z "${TAVRIN_MUTTER_PRIVATE_BUS:-}" ]; then
  TAVRIN_MUTTER_PRIVATE_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
size="$1"
shift
runtime="$(mktemp -d)"
chmod 700 "$runtime"
name="tavrin-wayland-$$"
cleanup() {
  if [ -n "${mutter:-}" ]; then
    kill "$mutter" 2>/dev/null || true
    wait "$mutter" 2>/dev/null || true
  fi
  rm -rf "$runtime"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR="$runtime"
# No colour daemon, screen cast or remote desktop here: mutter's warnings about them
# would only hide the command's output.
MUTTER_DEBUG_DUMMY_MODE_SPECS="$size" mutter --nested --wayland --no-x11 \
  --wayland-display "$name" >"$runtime/mutter.log" 2>&1 &
mutter=$!
for _ in $(seq 100); do
  [ -S "$runtime/$name" ] && break
  if ! kill -0 "$mutter" 2>/dev/null; then
    cat "$runtime/mutter.log" >&2
    echo "$0: mutter did not start" >&2
    exit 1
  fi
  sleep 0.1
done
[ -S "$runtime/$name" ] || { echo "$0: mutter opened no Wayland socket" >&2; exit 1; }
# The keyboard goes to mutter's window; mutter passes it on to its focused client.
window=""
for _ in $(seq 100); do
  window="$(xwininfo -name mutter -int 2>/dev/null | awk '/Window id:/ { print $4 }')" || true
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "$0: mutter shows no window on $DISPLAY" >&2; exit 1; }
xdotool windowfocus --sync "$window"
status=0
WAYLAND_DISPLAY="$name" "$@" || status=$?
if [ "$status" -ne 0 ]; then
  echo "$0: mutter's log:" >&2
  tail -n 20 "$runtime/mutter.log" >&2
fi
exit "$status"
