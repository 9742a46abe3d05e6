#!/usr/bin/env bash
# A package pair installed as a user installs it, into a fresh bare root (minbase) of
# its release and architecture, ARM through qemu-user:
#   test-install.sh DIR ARCH RELEASE TAVRINCTL_DEB TAVRIN_DEB [RELEASE2 TAVRINCTL_DEB2 TAVRIN_DEB2]
# apt install ./tavrinctl_... ./tavrin_... must resolve every dependency from that
# release's archive alone; then the installed tavrinctl runs on the emulated transmitter
# (status, and tune 98,7). With a second release the root is then upgraded to it, as a
# machine is, and takes its pair as an upgrade of the first.
set -euo pipefail

fail() {
  echo "$0: $*" >&2
  exit 1
}
[ $# -eq 5 ] || [ $# -eq 8 ] ||
  fail "usage: $0 DIR ARCH RELEASE TAVRINCTL_DEB TAVRIN_DEB [RELEASE2 TAVRINCTL_DEB2 TAVRIN_DEB2]"
dir=$1 arch=$2
shift 2
roots=$(dirname "$0")

for deb in "$2" "$3" ${5:+"$5" "$6"}; do
  [ -f "$deb" ] || fail "$deb: no such package"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$deb is not for $arch"
done

in_root() {
  "$roots/root.sh" run "$dir" -- "$@"
}
apt_get() {
  in_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -y -q "$@"
}

# The packages that the last apt run removed, from its log.
removed() {
  sed -n '/^The following packages will be REMOVED:/,/^[^ ]/{/^  /p}' "$dir.apt.log" | tr -s ' ' '\n' |
    sed '/^$/d; s/\*$//'
}

# The pair as the user is told to install it, from a folder of the root; apt must not
# need to remove anything for it, but for libraries that the release no longer has
# (after an upgrade: the Debian 12 names of the libraries that 13 renamed).
install_pair() {
  local release=$1 ctl=$2 win=$3 p
  rm -rf "$dir/root/debs"
  mkdir -p "$dir/root/debs"
  cp "$ctl" "$win" "$dir/root/debs/"
  local version
  version=$(dpkg-deb -f "$ctl" Version)
  echo "test-install: $release $arch: apt install ./${ctl##*/} ./${win##*/}"
  in_root sh -c "cd /root/debs && apt-get -qq update && DEBIAN_FRONTEND=noninteractive \
    apt-get -q -y --no-install-recommends install ./${ctl##*/} ./${win##*/}" >"$dir.apt.log" 2>&1 || {
    tail -n 30 "$dir.apt.log" >&2
    fail "$release $arch: the pair does not install"
  }
  for p in $(removed); do
    in_root apt-cache policy "$p" | grep -q 'Candidate: (none)' ||
      fail "$release $arch: apt removed $p, which $release has, to install the pair"
    echo "  removed $p, which $release does not have"
  done
  local state
  state=$(in_root dpkg-query -W -f='${Package} ${Version} ${db:Status-Abbrev}\n' tavrinctl tavrin)
  [ "$state" = "$(printf 'tavrinctl %s ii \ntavrin %s ii ' "$version" "$version")" ] ||
    [ "$state" = "$(printf 'tavrin %s ii \ntavrinctl %s ii ' "$version" "$version")" ] ||
    fail "$release $arch: after apt install: $state"
  run_tavrinctl "$release"
}

run_tavrinctl() {
  local release=$1 out
  out=$(in_root tavrinctl --emulate status) || fail "$release $arch: tavrinctl --emulate status failed"
  echo "$out" | sed 's/^/  /'
  grep -qx '  busy      = 00' <<<"$out" || fail "$release $arch: tavrinctl --emulate status: no ready transmitter"
  out=$(in_root tavrinctl --emulate tune 98,7) || fail "$release $arch: tavrinctl --emulate tune 98,7 failed"
  echo "  $out"
  [ "$out" = "Frequency set to 98.70 MHz" ] || fail "$release $arch: tavrinctl --emulate tune 98,7: $out"
}

"$roots/root.sh" bare "$dir" "$1" "$arch"
install_pair "$1" "$2" "$3"
if [ -n "${4:-}" ]; then
  from=$1 to=$4
  echo "test-install: upgrading the $from $arch root to $to"
  sed -i "s/\\b$from\\b/$to/g" "$dir/etc/apt/sources.list"
  apt_get update >"$dir.apt.log" 2>&1 || { tail -n 30 "$dir.apt.log" >&2; fail "apt-get update for $to"; }
  apt_get full-upgrade >>"$dir.apt.log" 2>&1 || {
    tail -n 30 "$dir.apt.log" >&2
    fail "the $from root with its pair does not upgrade to $to"
  }
  [ "$(in_root sh -c '. /etc/os-release; echo $VERSION_CODENAME')" = "$to" ] || fail "the root is not $to"
  # Where the upgrade changed the ABI of the pair's libraries under their names (armhf:
  # the 64-bit time_t of Debian 13), apt removes the old pair, as it must; elsewhere the
  # old pair goes on running on the new release.
  if [ "$(in_root dpkg-query -W -f='${db:Status-Abbrev}' tavrinctl)" = "ii " ]; then
    run_tavrinctl "$from's pair on $to"
  else
    echo "  the upgrade to $to removed $from's pair: $to has none of its libraries on $arch"
  fi
  old=$(dpkg-deb -f "$2" Version)
  dpkg --compare-versions "$(dpkg-deb -f "$5" Version)" gt "$old" ||
    fail "$5 is not newer than $old: a machine upgraded to $to would not take it"
  install_pair "$to" "$5" "$6"
fi
# A root that passed is of no more use; one that failed stays for a look inside.
rm -rf "$dir" "$dir.apt.log"
echo "test-install: $*: passed"
