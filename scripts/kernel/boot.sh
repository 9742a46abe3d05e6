#!/usr/bin/env bash
# Boots the test machine and judges its run:
#   boot.sh [--arch amd64|arm64] KERNEL_DIR INITRAMFS LOG [TIMEOUT_SECONDS]
# amd64 is a q35 PC; arm64 is qemu's virt board with a Cortex-A72, the core of a
# Raspberry Pi 4.
# The serial console goes to the terminal and to LOG. Exits 0 when the machine printed
# the PASS line, 1 when it printed a failure, 124 when it did not finish in time.
# Software emulation (TCG) by default: it needs nothing from the host, and KVM nested
# inside a virtual machine can hang early in the boot. TAVRIN_QEMU_ACCEL=kvm asks
# for KVM where it is known to work.
set -uo pipefail

arch=amd64
if [ "${1:-}" = --arch ]; then
  arch="${2:?usage: $0 [--arch amd64|arm64] KERNEL_DIR INITRAMFS LOG [TIMEOUT_SECONDS]}"
  shift 2
fi
kernel="${1:?usage: $0 [--arch amd64|arm64] KERNEL_DIR INITRAMFS LOG [TIMEOUT_SECONDS]}"
initramfs="${2:?}"
log="${3:?}"
limit="${4:-300}"

accel="${TAVRIN_QEMU_ACCEL:-tcg}"

case "$arch" in
  amd64) machine=(qemu-system-x86_64 -machine q35,accel="$accel" -cpu max); console=ttyS0 ;;
  arm64) machine=(qemu-system-aarch64 -machine virt,accel="$accel" -cpu cortex-a72)
         console=ttyAMA0 ;;
  *) echo "boot: no test machine for $arch" >&2; exit 2 ;;
esac

start=$(date +%s%N)
timeout -k 5 "$limit" "${machine[@]}" -smp 1 -m 512 \
  -nographic -no-reboot -nic none \
  -kernel "$kernel/vmlinuz" -initrd "$initramfs" \
  -append "console=$console quiet loglevel=3 panic=-1 rdinit=/init" \
  </dev/null 2>&1 | sed -u -e 's/\x1bc/\n/g' -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\r$//' | tee "$log"
status=${PIPESTATUS[0]}
elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
printf 'boot: qemu (accel %s) ran for %d.%03d s\n' "$accel" $((elapsed_ms / 1000)) $((elapsed_ms % 1000))

if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  echo "boot: TIMEOUT after $limit s" >&2
  exit 124
fi
# Not anchored: a kernel message may share the line with the result.
if grep -q 'TAVRIN-KERNEL-TESTS: PASS' "$log"; then
  exit 0
fi
if grep -q 'TAVRIN-KERNEL-TESTS: ' "$log"; then
  grep -o 'TAVRIN-KERNEL-TESTS: .*' "$log" >&2
else
  echo "boot: the machine stopped without a result (qemu exit $status)" >&2
fi
exit 1
