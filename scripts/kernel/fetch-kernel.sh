#!/usr/bin/env bash
# Puts Debian's amd64 kernel and its HID modules (hid, hid-generic, uhid) into a cache
# folder, taken from the kernel package without installing it on this machine:
#   fetch-kernel.sh CACHE_DIR
# Leaves CACHE_DIR/current/{vmlinuz,modules/*.ko,release} and prints that folder.
# A second run with the same package finds the cache and downloads nothing.
set -euo pipefail

cache="${1:?usage: $0 CACHE_DIR}"
mkdir -p "$cache"
cache="$(cd "$cache" && pwd)"

# The concrete package that the meta package linux-image-amd64 points at now,
# for example linux-image-6.1.0-58-amd64.
resolve_package() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    awk '/Depends: linux-image-[0-9]/ { print $2; exit }'
}

pkg="$(resolve_package)"
if [ -z "$pkg" ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "fetch-kernel: no package lists know linux-image-amd64; updating them" >&2
  $sudo apt-get update -qq
  pkg="$(resolve_package)"
fi
[ -n "$pkg" ] || { echo "fetch-kernel: cannot resolve linux-image-amd64" >&2; exit 1; }

dest="$cache/$pkg"
if [ -f "$dest/complete" ]; then
  ln -sfn "$pkg" "$cache/current"
  echo "$cache/current"
  exit 0
fi

work="$(mktemp -d "$cache/.fetch.XXXXXX")"
trap 'rm -rf "$work"' EXIT
# apt drops to the _apt user for downloads; let it write into the folder.
chmod 0777 "$work"
echo "fetch-kernel: downloading $pkg" >&2
if ! (cd "$work" && apt-get download -q "$pkg" >&2); then
  echo "fetch-kernel: download failed; updating the package lists and trying again" >&2
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  (cd "$work" && apt-get download -q "$pkg" >&2)
fi
dpkg-deb -x "$work"/"$pkg"_*.deb "$work/root"

release="${pkg#linux-image-}"
mkdir -p "$work/out/modules"
cp "$work/root/boot/vmlinuz-$release" "$work/out/vmlinuz"
echo "$release" > "$work/out/release"
hid="$work/root/lib/modules/$release/kernel/drivers/hid"
for m in hid hid-generic uhid; do
  found=""
  for f in "$hid/$m.ko" "$hid/$m.ko.xz" "$hid/$m.ko.zst"; do
    [ -f "$f" ] && found="$f" && break
  done
  # A kernel that builds the driver in has no module for it, and needs none.
  if [ -z "$found" ]; then
    grep -q "^CONFIG_$(echo "$m" | tr a-z- A-Z_)=y" "$work/root/boot/config-$release" ||
      { echo "fetch-kernel: $pkg has no $m driver" >&2; exit 1; }
    continue
  fi
  case "$found" in
    *.xz)  xz -dc "$found" > "$work/out/modules/$m.ko" ;;
    *.zst) zstd -qdc "$found" > "$work/out/modules/$m.ko" ;;
    *)     cp "$found" "$work/out/modules/$m.ko" ;;
  esac
done
touch "$work/out/complete"

rm -rf "$dest"
mv "$work/out" "$dest"
# Older kernels in the cache are of no further use.
for old in "$cache"/linux-image-*; do
  [ "$old" = "$dest" ] || rm -rf "$old"
done
ln -sfn "$pkg" "$cache/current"
echo "$cache/current"
