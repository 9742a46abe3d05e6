#!/usr/bin/env bash
# Extracts the window's messages (marked with _() in the files of po/POTFILES) into a
# template: po/extract.sh SOURCE_DIR OUTPUT.pot
set -euo pipefail
src=$1
out=$2
cd "$src"
mapfile -t files < <(grep -v '^#' po/POTFILES | grep .)
xgettext --from-code=UTF-8 --language=C++ --keyword=_ --keyword=wxTRANSLATE --keyword=TAVRIN_TRANSLATABLE --add-comments=TRANSLATORS: \
  --package-name=tavrin --msgid-bugs-address=https://tavrin.invalid/ --sort-by-file \
  -o "$out" "${files[@]}"
