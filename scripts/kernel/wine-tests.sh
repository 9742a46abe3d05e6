#!/usr/bin/env bash
# The Windows tavrinctl.exe on a kernel HID device, through wine's own HID stack:
#   wine-tests.sh [BUILD_DIR]        (default build-kernel-wine, relative to the source tree)
# Builds tavrin-uhid (and tavrin-usb where the tree has it) for this machine and
# tavrinctl.exe with mingw-w64, makes a wine prefix, takes Debian's kernel and udevd,
# and boots a qemu machine that sees this machine's /usr and /etc read-only; inside it,
# wine-guest.sh runs the commands against the emulated transmitters and judges them by
# the transmitter's byte log. Everything is cached under BUILD_DIR. Exits non-zero on
# any failure and when the machine does not finish in time.
# TAVRIN_WINE_USB=0     leave the USB transmitter out
# TAVRIN_WINE_TIMEOUT   seconds the machine may run (default 1200)
# TAVRIN_QEMU_ACCEL     tcg (default) or kvm
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
src="$(cd "$here/../.." && pwd)"
build="${1:-build-kernel-wine}"
case "$build" in /*) ;; *) build="$src/$build" ;; esac

if [ "$(uname -m)" != x86_64 ]; then
  echo "wine-tests: skipped: the test machine is amd64 and runs programs built here," \
       "but this machine is $(uname -m)"
  exit 0
fi
wineserver=/usr/lib/wine/wineserver
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || { echo "wine-tests: $wine is missing (package wine64)" >&2; exit 1; }

t0=$(date +%s)
mkdir -p "$build"
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_BUILD_GUI=OFF \
  -DTAVRIN_BUILD_TESTS=OFF -DTAVRIN_WERROR=ON >/dev/null
# The Linux tavrinctl beside the Windows one, for the cases where both must end alike.
targets=(tavrin-uhid tavrinctl)
# The USB transmitter where the tree has it; TAVRIN_WINE_USB=0 leaves it out.
if [ "${TAVRIN_WINE_USB:-1}" != 0 ] &&
   cmake --build "$build" --target help | grep '[ :]tavrin-usb$' >/dev/null; then
  targets+=(tavrin-usb)
else
  rm -f "$build/bin/tavrin-usb"
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
cc -std=c11 -D_GNU_SOURCE -O1 -Wall -Wextra -Werror -o "$build/bin/wine-other-hid" \
  "$here/wine-other-hid.c"
# The Windows program alone: no toolkit is needed for it.
cmake -S "$src" -B "$build/windows" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_BUILD_GUI=OFF -DTAVRIN_BUILD_TESTS=OFF \
  -DTAVRIN_WERROR=ON >/dev/null
cmake --build "$build/windows" -j"$(nproc)" --target tavrinctl
t1=$(date +%s)

# The prefix, made once here; the machine lays a scratch layer over it. winebus starts
# its hidraw bus only with SDL off.
prefix="$build/wine-prefix"
if [ ! -f "$prefix/.tavrin-complete" ]; then
  rm -rf "$prefix"
  echo "wine-tests: making the wine prefix" >&2
  WINEPREFIX="$prefix" WINEDEBUG=-all DISPLAY= "$wine" wineboot -i >/dev/null 2>&1 || true
  WINEPREFIX="$prefix" WINEDEBUG=-all DISPLAY= "$wine" reg add \
    'HKLM\System\CurrentControlSet\Services\winebus' /v 'Enable SDL' /t REG_DWORD /d 0 /f \
    >/dev/null 2>&1
  WINEPREFIX="$prefix" "$wineserver" -w
  grep -q '"Enable SDL"=dword:00000000' "$prefix/system.reg" ||
    { echo "wine-tests: the wine prefix did not take the winebus setting" >&2; exit 1; }
  touch "$prefix/.tavrin-complete"
fi

# udevd from Debian's package (udevadm, which is udevd when called by that name), with
# the systemd library of the same version.
udev="$build/udev"
if [ ! -x "$udev/systemd-udevd" ]; then
  rm -rf "$udev"
  mkdir -p "$udev/debs"
  chmod 0777 "$udev/debs"  # apt downloads as the user _apt
  (cd "$udev/debs" && apt-get download -q udev libsystemd-shared >&2)
  for deb in "$udev"/debs/*.deb; do dpkg-deb -x "$deb" "$udev/root"; done
  [ -x "$udev/root/bin/udevadm" ] ||
    { echo "wine-tests: the udev package has no bin/udevadm" >&2; exit 1; }
  cp "$udev/root/bin/udevadm" "$udev/systemd-udevd"
fi

# The 9p shares and the overlay, each after the modules it needs, named in that order so
# that the order holds also where fetch-kernel.sh cannot read dependencies (no modinfo).
kernel="$("$here/fetch-kernel.sh" "$build/kernel" virtio_ring virtio virtio_pci_modern_dev \
  virtio_pci_legacy_dev virtio_pci netfs fscache 9pnet 9pnet_virtio 9p overlay)"
echo "wine-tests: kernel $(cat "$kernel/release")"

busybox="$(command -v busybox || true)"
[ -n "$busybox" ] && ! ldd "$busybox" >/dev/null 2>&1 ||
  { echo "wine-tests: a static busybox is missing (package busybox-static)" >&2; exit 1; }
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
chmod 0755 "$root"
mkdir -p "$root"/{bin,modules,opt/tavrin,proc,sys,dev,run,tmp,usr,etc}
ln -s usr/lib "$root/lib"
ln -s usr/lib64 "$root/lib64"
cp "$busybox" "$root/bin/busybox"
cp "$here/wine-init.sh" "$root/init"
cp "$here/wine-guest.sh" "$root/opt/tavrin/"
cp "$kernel"/modules/*.ko "$kernel/modules/order" "$root/modules/"
initramfs="$build/wine-initramfs.cpio.gz"
(cd "$root" && find . -print0 | cpio --null -o -H newc --quiet) | gzip -1 > "$initramfs"
t2=$(date +%s)

log="$build/wine-console.log"
share() { echo "local,path=$1,mount_tag=$2,security_model=none,readonly=on"; }
status=0
timeout -k 5 "${TAVRIN_WINE_TIMEOUT:-1200}" qemu-system-x86_64 \
  -machine q35,accel="${TAVRIN_QEMU_ACCEL:-tcg}" -cpu max,-smap -smp 1 -m 1536 \
  -nographic -no-reboot -nic none \
  -kernel "$kernel/vmlinuz" -initrd "$initramfs" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1 rdinit=/init" \
  -virtfs "$(share /usr usr)" -virtfs "$(share /etc etc)" -virtfs "$(share "$build" build)" \
  </dev/null 2>&1 | sed -u -e 's/\x1bc/\n/g' -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\r$//' |
  tee "$log" || status=$?
t3=$(date +%s)

echo "wine-tests: build $((t1 - t0)) s, prefix, kernel and initramfs $((t2 - t1)) s," \
     "virtual machine $((t3 - t2)) s; console log in $log"
if grep -q 'TAVRIN-WINE-TESTS: PASS' "$log"; then
  echo "wine-tests: PASS"
  exit 0
fi
grep -o 'TAVRIN-WINE-TESTS: .*' "$log" >&2 || echo "wine-tests: the machine stopped without a result" >&2
echo "wine-tests: FAIL" >&2
exit 1
