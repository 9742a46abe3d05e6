#!/usr/bin/env bash
# Assembles the test machine's initramfs:
#   build-initramfs.sh OUT.cpio.gz KERNEL_DIR PLAN_FILE PROGRAM...
# It holds busybox (static), the HID modules from KERNEL_DIR/modules, the programs in
# /opt/tavrin with the shared libraries they load, the plan (one command a line, run
# in order by /init) and /init itself.
set -euo pipefail

out="${1:?usage: $0 OUT.cpio.gz KERNEL_DIR PLAN_FILE PROGRAM...}"
kernel="${2:?}"
plan="${3:?}"
shift 3
here="$(cd "$(dirname "$0")" && pwd)"

busybox="$(command -v busybox || true)"
[ -n "$busybox" ] || { echo "build-initramfs: busybox is missing (package busybox-static)" >&2; exit 1; }
! ldd "$busybox" >/dev/null 2>&1 ||
  { echo "build-initramfs: $busybox is not static (install busybox-static)" >&2; exit 1; }

root="$(mktemp -d)"
# mktemp makes it 0700; as the machine's / it must be open to every user like any root.
chmod 0755 "$root"
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/{bin,lib/modules,opt/tavrin,etc/tavrin,proc,sys,dev,run,tmp}
cp "$busybox" "$root/bin/busybox"
cp "$here/init.sh" "$root/init"
chmod 0755 "$root/init"
cp "$plan" "$root/etc/tavrin/plan"
cp "$kernel"/modules/*.ko "$root/lib/modules/" 2>/dev/null || true

# Each shared library at the path the dynamic loader knows it by, the loader included.
copy_libraries() {
  ldd "$1" 2>/dev/null | awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }' |
    while read -r lib; do
      [ -e "$root$lib" ] && continue
      mkdir -p "$root$(dirname "$lib")"
      cp -L "$lib" "$root$lib"
    done
}

for prog in "$@"; do
  cp "$prog" "$root/opt/tavrin/"
  copy_libraries "$prog"
done

(cd "$root" && find . -print0 | cpio --null -o -H newc --quiet) | gzip -1 > "$out"
