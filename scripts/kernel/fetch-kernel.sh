#!/usr/bin/env bash
# Puts a Debian kernel and the modules the test machine loads into a cache folder, taken
# from the kernel package without installing it on this machine:
#   fetch-kernel.sh CACHE_DIR [--arch ARCH] [MODULE...]
# ARCH is amd64 (the default) or arm64. The modules are the HID ones (hid, hid-generic,
# uhid) and those that make a USB gadget on a virtual bus (dummy_hcd, libcomposite,
# usb_f_fs, usbhid), each after the modules it needs; MODULE... adds more. Leaves
# CACHE_DIR/current/{vmlinuz,release,modules/*.ko,modules/order} and prints that folder;
# modules/order names the modules to load, one a line, in order. A module the kernel has
# built in is not listed. The package itself stays in the cache, so another set of
# modules needs no download, and a second run with the same package downloads nothing.
set -euo pipefail

usage="usage: $0 CACHE_DIR [--arch amd64|arm64] [MODULE...]"
cache="${1:?$usage}"
shift
arch=amd64
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --arch) arch="${2:?$usage}"; shift 2 ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) extra+=("$1"); shift ;;
  esac
done
case "$arch" in
  amd64|arm64) ;;
  *) echo "fetch-kernel: no test machine for $arch" >&2; exit 2 ;;
esac

modules=(hid hid-generic uhid usb-common usbcore udc-core configfs libcomposite dummy_hcd usb_f_fs
         usbhid "${extra[@]}")

mkdir -p "$cache"
cache="$(cd "$cache" && pwd)"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# The concrete package that the meta package points at now, for example
# linux-image-6.1.0-58-amd64.
meta="linux-image-$arch"
[ "$arch" = "$(dpkg --print-architecture)" ] || meta="$meta:$arch"
resolve_package() {
  apt-cache depends "$meta" 2>/dev/null |
    awk '/Depends: linux-image-[0-9]/ { sub(/:.*/, "", $2); print $2; exit }'
}

pkg="$(resolve_package)"
if [ -z "$pkg" ]; then
  echo "fetch-kernel: no package lists know $meta; updating them" >&2
  $sudo apt-get update -qq
  pkg="$(resolve_package)"
fi
[ -n "$pkg" ] || { echo "fetch-kernel: cannot resolve $meta" >&2; exit 1; }

dest="$cache/$pkg"
want="$(printf '%s\n' "${modules[@]}" | sort -u | tr '\n' ' ')"
if [ -f "$dest/complete" ] && [ "$(cat "$dest/complete")" = "$want" ]; then
  ln -sfn "$pkg" "$cache/current"
  echo "$cache/current"
  exit 0
fi

mkdir -p "$dest"
deb="$(ls "$dest"/*.deb 2>/dev/null | head -n 1 || true)"
if [ -z "$deb" ]; then
  download="$(mktemp -d "$cache/.fetch.XXXXXX")"
  trap 'rm -rf "$download"' EXIT
  # apt drops to the _apt user for downloads; let it write into the folder.
  chmod 0777 "$download"
  target="$pkg"
  [ "$arch" = "$(dpkg --print-architecture)" ] || target="$pkg:$arch"
  echo "fetch-kernel: downloading $target" >&2
  if ! (cd "$download" && apt-get download -q "$target" >&2); then
    echo "fetch-kernel: download failed; updating the package lists and trying again" >&2
    $sudo apt-get update -qq
    (cd "$download" && apt-get download -q "$target" >&2)
  fi
  mv "$download"/*.deb "$dest/"
  deb="$(ls "$dest"/*.deb | head -n 1)"
fi

work="$(mktemp -d "$cache/.extract.XXXXXX")"
trap 'rm -rf "$work" ${download:+"$download"}' EXIT
release="${pkg#linux-image-}"
# Only the kernel, the module lists and the drivers the machine may load; the modules
# are under /usr/lib from Debian 13 on, under /lib before.
modules_dir=lib/modules
if dpkg-deb -c "$deb" | grep " \./usr/lib/modules/$release/" >/dev/null; then
  modules_dir=usr/lib/modules
fi
dpkg-deb --fsys-tarfile "$deb" |
  tar -x -C "$work" --wildcards "./boot/vmlinuz-$release" "./boot/config-$release" \
    "./$modules_dir/$release/modules.builtin" "./$modules_dir/$release/kernel/*"
root="$work/$modules_dir/$release"

mkdir -p "$work/out/modules"
cp "$work/boot/vmlinuz-$release" "$work/out/vmlinuz"
echo "$release" > "$work/out/release"

# The file of a module by its name, where - and _ are the same.
module_file() {
  local pattern
  pattern="$(echo "$1" | sed 's/[-_]/[-_]/g')"
  find "$root/kernel" -regextype posix-extended \
    -regex ".*/$pattern\.ko(\.xz|\.zst|\.gz)?" -print -quit
}

declare -A placed=()
order=()
# Depth first, so that every module comes after those it needs.
place() {
  local name="${1//-/_}" file deps dep
  [ -z "${placed[$name]:-}" ] || return 0
  placed[$name]=1
  file="$(module_file "$1")"
  if [ -z "$file" ]; then
    # A driver built into the kernel needs no module.
    grep -Eq "/$(echo "$1" | sed 's/[-_]/[-_]/g')\.ko$" "$root/modules.builtin" ||
      { echo "fetch-kernel: $pkg has no $1 driver" >&2; exit 1; }
    return 0
  fi
  local out="$work/out/modules/$name.ko"
  case "$file" in
    *.xz)  xz -dc "$file" > "$out" ;;
    *.zst) zstd -qdc "$file" > "$out" ;;
    *.gz)  gzip -dc "$file" > "$out" ;;
    *)     cp "$file" "$out" ;;
  esac
  deps="$(modinfo -F depends "$out" 2>/dev/null || true)"
  for dep in ${deps//,/ }; do
    place "$dep"
  done
  order+=("$name")
}
for m in "${modules[@]}"; do
  place "$m"
done
printf '%s\n' "${order[@]}" > "$work/out/modules/order"
echo "$want" > "$work/out/complete"

mv "$deb" "$work/out/"
rm -rf "$dest"
mv "$work/out" "$dest"
# Older kernels in the cache are of no further use.
for old in "$cache"/linux-image-*; do
  [ "$old" = "$dest" ] || rm -rf "$old"
done
ln -sfn "$pkg" "$cache/current"
echo "$cache/current"
