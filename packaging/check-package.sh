#!/usr/bin/env bash
# Checks the Debian package with the desktop's and Debian's own tools: the menu entry
# (desktop-file-validate), the AppStream data together with the files it names
# (appstreamcli validate-tree; --no-net, as the screenshot addresses do not resolve while
# the project has no public site), and the package as a whole (lintian, which fails on
# a warning as on an error).
#   packaging/check-package.sh tavrin_VERSION_ARCH.deb
set -euo pipefail

if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "usage: $0 PACKAGE.deb" >&2
  exit 2
fi
deb=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"

shopt -s nullglob
desktop=("$tree"/usr/share/applications/*.desktop)
metainfo=("$tree"/usr/share/metainfo/*.metainfo.xml)
if [ ${#desktop[@]} -eq 0 ] || [ ${#metainfo[@]} -eq 0 ]; then
  echo "$0: $deb holds no desktop file or no AppStream data" >&2
  exit 1
fi

echo "desktop-file-validate: ${desktop[*]##*/}"
desktop-file-validate "${desktop[@]}"
echo "appstreamcli validate-tree: ${metainfo[*]##*/}"
appstreamcli validate-tree --no-net "$tree"
echo "lintian: $deb"
lintian --fail-on error,warning --display-info "$deb"
echo "$deb: checks passed"
