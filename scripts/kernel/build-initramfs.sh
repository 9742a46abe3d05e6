#!/usr/bin/env bash
# Assembles the test machine's initramfs:
#   build-initramfs.sh [--arch amd64|arm64] [--busybox PATH] OUT.cpio.gz KERNEL_DIR PLAN_FILE
#                      PROGRAM...
# It holds busybox (static), the modules from KERNEL_DIR/modules and their load order, the
# programs in /opt/tavrin with the shared libraries they load, the plan (one command a
# line, run in order by /init) and /init itself. For another architecture than this
# machine's, the programs' libraries come from Debian's multiarch folders of that
# architecture, and --busybox names that architecture's static busybox.
set -euo pipefail

usage="usage: $0 [--arch amd64|arm64] [--busybox PATH] OUT.cpio.gz KERNEL_DIR PLAN_FILE PROGRAM..."
arch="$(dpkg --print-architecture)"
busybox=""
while [ $# -gt 0 ]; do
  case "$1" in
    --arch) arch="${2:?$usage}"; shift 2 ;;
    --busybox) busybox="${2:?$usage}"; shift 2 ;;
    *) break ;;
  esac
done
out="${1:?$usage}"
kernel="${2:?}"
plan="${3:?}"
shift 3
here="$(cd "$(dirname "$0")" && pwd)"
native=true
[ "$arch" = "$(dpkg --print-architecture)" ] || native=false

[ -n "$busybox" ] || busybox="$(command -v busybox || true)"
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
# GLib's D-Bus and dbus-daemon want the machine's identity and its users' names, as every
# installed system has.
echo 74617672696e2d6b65726e656c2d7674 > "$root/etc/machine-id"
printf 'root:x:0:0:root:/root:/bin/sh\nnobody:x:65534:65534:nobody:/nonexistent:/bin/false\n' \
  > "$root/etc/passwd"
printf 'root:x:0:\nplugdev:x:46:\nnogroup:x:65534:\n' > "$root/etc/group"
cp "$kernel"/modules/*.ko "$root/lib/modules/" 2>/dev/null || true
[ ! -f "$kernel/modules/order" ] || cp "$kernel/modules/order" "$root/lib/modules/order"

copy_library() {
  [ -e "$root$1" ] && return 1
  mkdir -p "$root$(dirname "$1")"
  cp -L "$1" "$root$1"
}

# Each shared library at the path the dynamic loader knows it by, the loader included.
copy_native_libraries() {
  ldd "$1" 2>/dev/null | awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }' |
    while read -r lib; do
      copy_library "$lib" || true
    done
}

# ldd cannot run a program of another architecture: its loader and the libraries it
# needs, and theirs, found in that architecture's multiarch folders.
triplet="$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null || true)"
copy_foreign_libraries() {
  local interp lib name dir
  interp="$(readelf -l "$1" | sed -n 's/.*Requesting program interpreter: \(.*\)]/\1/p')"
  [ -z "$interp" ] || copy_library "$interp" || true
  for name in $(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    lib=""
    for dir in "/lib/$triplet" "/usr/lib/$triplet"; do
      [ -e "$dir/$name" ] && lib="$dir/$name" && break
    done
    if [ -z "$lib" ]; then
      echo "build-initramfs: $name for $1 is missing (install it for $arch)" >&2
      exit 1
    fi
    if copy_library "$lib"; then
      copy_foreign_libraries "$lib"
    fi
  done
}

copy_libraries() {
  if $native; then copy_native_libraries "$1"; else copy_foreign_libraries "$1"; fi
}

for prog in "$@"; do
  cp "$prog" "$root/opt/tavrin/"
  copy_libraries "$prog"
done

(cd "$root" && find . -print0 | cpio --null -o -H newc --quiet) | gzip -1 > "$out"
