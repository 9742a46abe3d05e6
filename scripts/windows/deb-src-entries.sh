#!/usr/bin/env bash
# Prints the deb-src entries that mirror the binary ones apt already uses from
# Debian, so that `apt-get source` fetches from the same mirror and suites:
#   deb-src-entries.sh sources|list "URI..." FILE...
# sources: FILEs in deb822 form (*.sources), printed as deb822 stanzas;
# list: FILEs of one-line entries (sources.list, *.list), printed as one-line entries.
# URI... are the archive addresses that serve Debian (the others, such as a
# vendor's repository, may have no sources at all and would make apt-get update
# fail). Disabled entries are left out, and so are those whose sources are
# configured already: deb822 stanzas whose Types include deb-src, one-line deb
# entries with a deb-src entry for the same address and suite. The output may be
# empty.
set -euo pipefail

if [ $# -lt 2 ] || { [ "$1" != sources ] && [ "$1" != list ]; }; then
  echo "usage: $0 sources|list \"URI...\" FILE..." >&2
  exit 2
fi
format=$1
debian=$2
shift 2
[ $# -gt 0 ] || exit 0

if [ "$format" = sources ]; then
  # One stanza at a time, copied as it stands (a Signed-By may hold a whole key
  # on continuation lines), with the Types line changed: the deb-src entry must
  # carry the same options as the deb one, or apt refuses the conflicting pair.
  awk -v debian="$debian" '
    BEGIN { n = split(debian, d, " "); for (i = 1; i <= n; i++) { sub(/\/+$/, "", d[i]); known[d[i]] = 1 } }
    function field(line) { sub(/^[^:]*:[ \t]*/, "", line); return line }
    function flush(   i, k, u, t, wanted, has_deb, has_src) {
      if (text != "" && tolower(enabled) != "no") {
        k = split(types, t, /[ \t]+/)
        for (i = 1; i <= k; i++) { if (t[i] == "deb") has_deb = 1; if (t[i] == "deb-src") has_src = 1 }
        k = split(uris, u, /[ \t]+/)
        for (i = 1; i <= k; i++) { sub(/\/+$/, "", u[i]); if (u[i] in known) wanted = 1 }
        if (has_deb && !has_src && wanted) { printf "%s%s", (printed ? "\n" : ""), text; printed = 1 }
      }
      text = ""; types = ""; uris = ""; enabled = ""
    }
    FNR == 1 { flush() }
    /^[ \t]*$/ { flush(); next }
    /^#/ { next }
    { name = tolower($0); sub(/:.*/, "", name) }
    name == "types" && /^[^ \t]/ { types = field($0); text = text "Types: deb-src\n"; next }
    name == "uris" && /^[^ \t]/ { uris = field($0) }
    name == "enabled" && /^[^ \t]/ { enabled = field($0) }
    { text = text $0 "\n" }
    END { flush() }' "$@"
else
  # Two passes: the first notes the sources already configured, so that they
  # are not configured twice.
  awk -v debian="$debian" '
    BEGIN { n = split(debian, d, " "); for (i = 1; i <= n; i++) { sub(/\/+$/, "", d[i]); known[d[i]] = 1 } }
    function parse(line,   rest) {
      # type [ options ] uri suite components
      sub(/^[ \t]+/, "", line); sub(/[ \t]*#.*/, "", line)
      type = line; sub(/[ \t].*/, "", type)
      rest = substr(line, length(type) + 1); sub(/^[ \t]+/, "", rest)
      options = ""
      if (rest ~ /^\[/) { options = rest; sub(/\].*/, "]", options); rest = substr(rest, length(options) + 1); sub(/^[ \t]+/, "", rest) }
      nf = split(rest, f, /[ \t]+/)
      uri = f[1]; sub(/\/+$/, "", uri); suite = f[2]
      return nf >= 2
    }
    pass == 1 { if (parse($0) && type == "deb-src") configured[uri " " suite] = 1; next }
    {
      if (!parse($0) || type != "deb" || !(uri in known) || (uri " " suite) in configured) next
      line = $0; sub(/^[ \t]*deb/, "deb-src", line); sub(/[ \t]*#.*/, "", line)
      print line
    }' pass=1 "$@" pass=2 "$@"
fi
