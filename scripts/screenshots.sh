#!/usr/bin/env bash
# The README's pictures of the window, from the real window on an emulated transmitter
# under Xvfb with a window manager (openbox), so that the boxes have their frames:
#   scripts/screenshots.sh BUILD_DIR DOCS_DIR
# Under the default theme: window.png, window-pending.png, window-scan.png, about.png;
# under the dark theme: window-dark-pending.png.
set -euo pipefail
build="$1"
docs="$2"
scratch="$build/screenshots"
mkdir -p "$scratch/light" "$scratch/dark"

# One X server and window manager per run; the program's pictures go to $2.
shoot() {
  local theme="$1" out="$2"
  XDG_DATA_HOME="$(cd "$scratch" && pwd)" GTK_THEME="$theme" NO_AT_BRIDGE=1 \
    xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
      openbox >/dev/null 2>&1 &
      wm=$!
      sleep 1
      "$0" "$1"
      status=$?
      kill $wm
      exit $status' "$build/bin/window_screenshots" "$out"
}

shoot "" "$scratch/light"
shoot "Adwaita:dark" "$scratch/dark"
for picture in window.png window-pending.png window-scan.png; do
  cp "$scratch/light/$picture" "$docs/$picture"
done
convert "$scratch/light/about.png" -trim +repage "$docs/about.png"
cp "$scratch/dark/window-pending.png" "$docs/window-dark-pending.png"
