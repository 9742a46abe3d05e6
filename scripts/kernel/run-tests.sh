#!/usr/bin/env bash
# make test-kernel: runs the kernel-level tests inside a virtual machine.
#   run-tests.sh [--arch amd64|arm64] [BUILD_DIR]
# BUILD_DIR defaults to build-kernel, or build-kernel-arm64 for arm64, relative to the
# source tree. Builds the tests, tavrin-uhid and tavrin-usb for the machine (for arm64
# with the cross compiler of cmake/cross-arm64.cmake), takes Debian's kernel and modules
# from the kernel package (cached in BUILD_DIR/kernel), packs them with busybox into an
# initramfs, boots it with qemu and reports what the tests printed on the serial
# console. Exits non-zero on any failure and when the machine does not finish in time.
# TAVRIN_KERNEL_TEST_ARGS   extra arguments for the test program (--gtest_filter=...)
# TAVRIN_KERNEL_TIMEOUT     seconds the machine may run (default 300, 900 for arm64)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
src="$(cd "$here/../.." && pwd)"
arch=amd64
if [ "${1:-}" = --arch ]; then
  arch="${2:?usage: $0 [--arch amd64|arm64] [BUILD_DIR]}"
  shift 2
fi
case "$arch" in
  amd64) build="${1:-build-kernel}"; limit="${TAVRIN_KERNEL_TIMEOUT:-300}" ;;
  # Every instruction of another architecture is translated: the machine is slower.
  arm64) build="${1:-build-kernel-arm64}"; limit="${TAVRIN_KERNEL_TIMEOUT:-900}" ;;
  *) echo "test-kernel: no test machine for $arch" >&2; exit 2 ;;
esac
case "$build" in /*) ;; *) build="$src/$build" ;; esac

if [ "$arch" = amd64 ] && [ "$(uname -m)" != x86_64 ]; then
  echo "test-kernel: skipped: the test machine is amd64 and runs programs built here," \
       "but this machine is $(uname -m)"
  exit 0
fi

t0=$(date +%s)
configure=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
# A folder of its own is made without the window; a folder that another build made
# (make test hands over its test builds) keeps its settings and its objects.
[ -f "$build/CMakeCache.txt" ] || configure+=(-DTAVRIN_BUILD_GUI=OFF)
[ "$arch" = amd64 ] || configure+=(-DCMAKE_TOOLCHAIN_FILE="$src/cmake/cross-$arch.cmake")
cmake -S "$src" -B "$build" "${configure[@]}" >/dev/null
# follow-title's test also needs the program, the test player and a dbus-daemon, which
# only this machine's own architecture has at hand.
programs=(tavrin_kernel_tests tavrin-uhid tavrin-usb)
[ "$arch" != amd64 ] || programs+=(tavrinctl tavrin_test_player)
cmake --build "$build" -j"$(nproc)" --target "${programs[@]}"
t1=$(date +%s)

kernel="$("$here/fetch-kernel.sh" "$build/kernel" --arch "$arch")"
echo "test-kernel: kernel $(cat "$kernel/release") ($arch)"

initramfs_options=(--arch "$arch")
if [ "$arch" != "$(dpkg --print-architecture)" ]; then
  # The target's static busybox, from its package, unpacked once.
  busybox="$build/busybox/bin/busybox"
  if [ ! -x "$busybox" ]; then
    rm -rf "$build/busybox" "$build/busybox.download"
    mkdir -p "$build/busybox.download"
    chmod 0777 "$build/busybox.download"  # apt downloads as the user _apt
    (cd "$build/busybox.download" && apt-get download -q "busybox-static:$arch" >&2)
    dpkg-deb -x "$build/busybox.download"/busybox-static_*.deb "$build/busybox"
    rm -rf "$build/busybox.download"
    # Debian 13's package has it in /usr/bin.
    if [ ! -e "$busybox" ] && [ -x "$build/busybox/usr/bin/busybox" ]; then
      mkdir -p "$build/busybox/bin"
      ln -s ../usr/bin/busybox "$busybox"
    fi
  fi
  initramfs_options+=(--busybox "$busybox")
fi

out="$build/kernel-tests"
mkdir -p "$out"
echo "tavrin_kernel_tests --gtest_color=no ${TAVRIN_KERNEL_TEST_ARGS:-}" > "$out/plan"
binaries=()
for p in "${programs[@]}"; do binaries+=("$build/bin/$p"); done
dbus_daemon="$(command -v dbus-daemon || true)"
[ "$arch" != amd64 ] || [ -z "$dbus_daemon" ] || binaries+=("$dbus_daemon")
"$here/build-initramfs.sh" "${initramfs_options[@]}" "$out/initramfs.cpio.gz" "$kernel" \
  "$out/plan" "${binaries[@]}"
t2=$(date +%s)

status=0
"$here/boot.sh" --arch "$arch" "$kernel" "$out/initramfs.cpio.gz" "$out/console.log" "$limit" ||
  status=$?
t3=$(date +%s)

echo "test-kernel: build $((t1 - t0)) s, kernel and initramfs $((t2 - t1)) s," \
     "virtual machine $((t3 - t2)) s; console log in $out/console.log"
if [ $status -eq 0 ]; then
  echo "test-kernel: PASS ($arch)"
else
  echo "test-kernel: FAIL ($arch)" >&2
fi
exit $status
