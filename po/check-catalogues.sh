#!/usr/bin/env bash
# Fails when a language of po/LINGUAS is incomplete: its catalogue does not compile
# cleanly (formats, one mnemonic where the English has one), has a fuzzy or untranslated
# message, misses a message that the sources mark, or the menu entry or the AppStream
# data lack its name and summary. Also fails when po/tavrin.pot is older than the sources.
#   po/check-catalogues.sh SOURCE_DIR
set -euo pipefail
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$src/po/extract.sh" "$src" "$tmp/fresh.pot"

failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

msgcmp --use-untranslated "$src/po/tavrin.pot" "$tmp/fresh.pot" 2>"$tmp/pot.err" ||
  fail "po/tavrin.pot does not hold the sources' messages (make pot): $(cat "$tmp/pot.err")"
msgcmp --use-untranslated "$tmp/fresh.pot" "$src/po/tavrin.pot" 2>"$tmp/pot.err" ||
  fail "po/tavrin.pot holds messages the sources no longer have (make pot): $(cat "$tmp/pot.err")"

for lang in $(grep '^[a-z]' "$src/po/LINGUAS"); do
  po="$src/po/$lang.po"
  if ! msgfmt --check --check-accelerators='&' --statistics -o /dev/null "$po" 2>"$tmp/stats"; then
    fail "$lang.po does not compile: $(cat "$tmp/stats")"
    continue
  fi
  grep -Eq 'fuzzy|untranslated' "$tmp/stats" && fail "$lang.po: $(cat "$tmp/stats")"
  msgcmp "$po" "$tmp/fresh.pot" 2>"$tmp/cmp" || fail "$lang.po misses messages: $(cat "$tmp/cmp")"
  for key in Name Comment GenericName; do
    grep -q "^$key\[$lang\]=." "$src/packaging/tavrin.desktop" ||
      fail "tavrin.desktop has no $key[$lang]"
  done
  for tag in name summary; do
    grep -q "<$tag xml:lang=\"$lang\">" "$src/packaging/tavrin.metainfo.xml" ||
      fail "tavrin.metainfo.xml has no <$tag xml:lang=\"$lang\">"
  done
done
exit $failed
