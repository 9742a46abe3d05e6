#!/usr/bin/env bash
# make test-kernel: runs the kernel-level tests inside a virtual machine.
#   run-tests.sh [BUILD_DIR]        (default build-kernel, relative to the source tree)
# Builds the tests and tavrin-uhid for this machine, takes Debian's kernel and HID
# modules from the kernel package (cached in BUILD_DIR/kernel), packs them with busybox
# into an initramfs, boots it with qemu and reports what the tests printed on the
# serial console. Exits non-zero on any failure and when the machine does not finish
# in time.
# TAVRIN_KERNEL_TEST_ARGS   extra arguments for the test program (--gtest_filter=...)
# TAVRIN_KERNEL_TIMEOUT     seconds the machine may run (default 300)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
src="$(cd "$here/../.." && pwd)"
build="${1:-build-kernel}"
case "$build" in /*) ;; *) build="$src/$build" ;; esac

if [ "$(uname -m)" != x86_64 ]; then
  echo "test-kernel: skipped: the test machine is amd64 and runs programs built here," \
       "but this machine is $(uname -m)"
  exit 0
fi

t0=$(date +%s)
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_BUILD_GUI=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target tavrin_kernel_tests tavrin-uhid
t1=$(date +%s)

kernel="$("$here/fetch-kernel.sh" "$build/kernel")"
echo "test-kernel: kernel $(cat "$kernel/release")"

out="$build/kernel-tests"
mkdir -p "$out"
echo "tavrin_kernel_tests --gtest_color=no ${TAVRIN_KERNEL_TEST_ARGS:-}" > "$out/plan"
"$here/build-initramfs.sh" "$out/initramfs.cpio.gz" "$kernel" "$out/plan" \
  "$build/bin/tavrin_kernel_tests" "$build/bin/tavrin-uhid"
t2=$(date +%s)

status=0
"$here/boot.sh" "$kernel" "$out/initramfs.cpio.gz" "$out/console.log" \
  "${TAVRIN_KERNEL_TIMEOUT:-300}" || status=$?
t3=$(date +%s)

echo "test-kernel: build $((t1 - t0)) s, kernel and initramfs $((t2 - t1)) s," \
     "virtual machine $((t3 - t2)) s; console log in $out/console.log"
if [ $status -eq 0 ]; then
  echo "test-kernel: PASS"
else
  echo "test-kernel: FAIL" >&2
fi
exit $status
