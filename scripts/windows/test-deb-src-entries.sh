#!/usr/bin/env bash
# Tests deb-src-entries.sh on apt configurations written here: what it derives
# from them, and what it must leave out.
#   scripts/windows/test-deb-src-entries.sh
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
tool=$here/deb-src-entries.sh
fixtures=$(mktemp -d)
trap 'rm -rf "$fixtures"' EXIT
debian="http://deb.debian.org/debian http://deb.debian.org/debian-security"
passed=0
failed=0

# check NAME FORMAT EXPECTED FILE...: the tool's output for the files must be EXPECTED.
check() {
  local name=$1 format=$2 expected=$3 actual
  shift 3
  actual=$("$tool" "$format" "$debian" "$@" 2>&1)
  if [ "$actual" = "$expected" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") | sed 's/^/  /'
  fi
}
fixture() { cat >"$fixtures/$1"; echo "$fixtures/$1"; }

# deb822 -------------------------------------------------------------------------

# As Debian 12's images have it, next to a vendor's repository without sources.
image=$(fixture image.sources <<'EOF'
Types: deb
# a snapshot of the archive
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
)
vendor=$(fixture vendor.sources <<'EOF'
Types: deb
URIs: https://deb.nodesource.com/node_20.x
Suites: nodistro
Components: main
Signed-By: /usr/share/keyrings/nodesource.gpg
EOF
)
check "deb822: Debian's stanzas become deb-src with the same options; a vendor's is left out" \
  sources "$(cat <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
)" "$image" "$vendor"

skipped=$(fixture skipped.sources <<'EOF'
Types: deb
URIs: http://deb.debian.org/debian
Suites: trixie
Components: main
Enabled: no

Types: deb deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
EOF
)
check "deb822: disabled stanzas and those with sources already are left out" sources "" "$skipped"

# Field names in any case, an address with a trailing slash, a key written out on
# continuation lines, and a file that ends without a newline.
inline=$(fixture inline.sources <<'EOF'
types: deb
uris: http://deb.debian.org/debian/
suites: bookworm
components: main contrib
signed-by:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NlOmRaSTlSiTE=
 -----END PGP PUBLIC KEY BLOCK-----
EOF
)
printf 'Types: deb\nURIs: http://deb.debian.org/debian-security\nSuites: bookworm-security\nComponents: main' \
  >"$fixtures/unterminated.sources"
check "deb822: stanzas are copied as written, across files" sources "$(cat <<'EOF'
Types: deb-src
uris: http://deb.debian.org/debian/
suites: bookworm
components: main contrib
signed-by:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NlOmRaSTlSiTE=
 -----END PGP PUBLIC KEY BLOCK-----

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
EOF
)" "$inline" "$fixtures/unterminated.sources"

# one-line entries ---------------------------------------------------------------

lines=$(fixture sources.list <<'EOF'
# deb http://deb.debian.org/debian sid main
deb [ arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg ] http://deb.debian.org/debian/ bookworm main contrib # the archive
  deb http://deb.debian.org/debian-security bookworm-security main
deb http://deb.debian.org/debian bookworm-updates main
deb https://packages.cloud.google.com/apt cloud-sdk-bookworm main
EOF
)
check "one-line: Debian's entries become deb-src with their options; comments and vendors are left out" \
  list "$(cat <<'EOF'
deb-src [ arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg ] http://deb.debian.org/debian/ bookworm main contrib
deb-src http://deb.debian.org/debian-security bookworm-security main
deb-src http://deb.debian.org/debian bookworm-updates main
EOF
)" "$lines"

present=$(fixture present.list <<'EOF'
deb-src http://deb.debian.org/debian bookworm main contrib
EOF
)
check "one-line: an address and suite with sources in another file are left out" list "$(cat <<'EOF'
deb-src http://deb.debian.org/debian-security bookworm-security main
deb-src http://deb.debian.org/debian bookworm-updates main
EOF
)" "$lines" "$present"

: >"$fixtures/empty.list"
check "one-line: an empty file gives nothing" list "" "$fixtures/empty.list"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
