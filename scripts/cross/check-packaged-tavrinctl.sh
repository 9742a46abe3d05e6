#!/usr/bin/env bash
# The program in a tavrinctl package of any architecture: built for the package's
# architecture (as `file` names it), and it runs, on the emulated transmitter, under
# qemu-user when that architecture is not the build machine's.
#   scripts/cross/check-packaged-tavrinctl.sh tavrinctl_VERSION-1_ARCH.deb
set -euo pipefail

fail() {
  echo "$0: $*" >&2
  exit 1
}
[ $# -eq 1 ] && [ -f "$1" ] || fail "usage: $0 tavrinctl_VERSION-1_ARCH.deb"
deb=$1
arch=$(dpkg-deb -f "$deb" Architecture)
case "$arch" in
  amd64) machine='x86-64' qemu=qemu-x86_64 ;;
  arm64) machine='ARM aarch64' qemu=qemu-aarch64 ;;
  armhf) machine='ARM, EABI5' qemu=qemu-arm ;;
  *) fail "$deb: no check for the architecture $arch" ;;
esac
run=()
[ "$arch" = "$(dpkg --print-architecture)" ] || run=("$qemu")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work"
program=$work/usr/bin/tavrinctl
kind=$(file -b "$program")
echo "$deb: usr/bin/tavrinctl: $kind"
[[ "$kind" == *"$machine"* ]] || fail "usr/bin/tavrinctl is not built for $arch ($machine)"

echo "${run[*]:+${run[*]} }tavrinctl --emulate status"
status=$("${run[@]}" "$program" --emulate status) || fail "tavrinctl --emulate status failed"
echo "$status"
grep -qx '  freq      = [0-9.]* MHz' <<<"$status" || fail "tavrinctl --emulate status shows no frequency"
grep -qx '  busy      = 00' <<<"$status" || fail "tavrinctl --emulate status did not read a ready transmitter"
