#!/usr/bin/env bash
# The README's pictures of the window, from the real window on an emulated transmitter
# under Xvfb with a window manager (openbox), so that the boxes have their frames:
#   scripts/screenshots.sh BUILD_DIR DOCS_DIR
# Under the default theme: window.png, window-pending.png, window-scan.png, about.png;
# under the dark theme: window-dark-pending.png; in German, French and Spanish, after a
# power scan, where the window shows its longest texts: window-de.png, window-fr.png,
# window-es.png; at scale 2 (GDK_SCALE=2), where the logo is drawn in its larger form:
# window-scale2.png; as a native Wayland client of mutter, with GTK's own title bar:
# window-wayland.png.
set -euo pipefail
build="$1"
docs="$2"
scratch="$build/screenshots"
mkdir -p "$scratch/light" "$scratch/dark" "$scratch/de" "$scratch/fr" "$scratch/es" "$scratch/scale2"

# One X server and window manager per run; the program's pictures go to $2.
shoot() {
  local theme="$1" out="$2" language="${3:-en}" scale="${4:-1}"
  XDG_DATA_HOME="$(cd "$scratch" && pwd)" GTK_THEME="$theme" LANGUAGE="$language" NO_AT_BRIDGE=1 \
    GDK_SCALE="$scale" xvfb-run -a -s "-screen 0 $((1024 * scale))x$((768 * scale))x24" sh -c '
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
shoot "" "$scratch/de" de
shoot "" "$scratch/fr" fr
shoot "" "$scratch/es" es
shoot "" "$scratch/scale2" en 2
for picture in window.png window-pending.png window-scan.png; do
  cp "$scratch/light/$picture" "$docs/$picture"
done
convert "$scratch/light/about.png" -trim +repage "$docs/about.png"
cp "$scratch/dark/window-pending.png" "$docs/window-dark-pending.png"
cp "$scratch/de/window-scan.png" "$docs/window-de.png"
cp "$scratch/fr/window-scan.png" "$docs/window-fr.png"
cp "$scratch/es/window-scan.png" "$docs/window-es.png"
cp "$scratch/scale2/window.png" "$docs/window-scale2.png"

# mutter nested in Xvfb, its screen a little larger than the window; the picture is cut
# to the window, which stands out light from mutter's dark background (mutter's pointer
# in the corner left out).
mkdir -p "$scratch/wayland"
XDG_DATA_HOME="$(cd "$scratch" && pwd)" NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1024x768x24" \
  tests/wayland/mutter-session.sh 440x540 env GDK_BACKEND=wayland "$build/bin/window_screenshots" "$scratch/wayland"
wayland="$scratch/wayland/window.png"
box="$(convert "$wayland" -fill black -draw "rectangle 0,0 24,24" -colorspace gray \
  -threshold 50% -format "%@" info:)"
convert "$wayland" -crop "$box" +repage "$docs/window-wayland.png"
