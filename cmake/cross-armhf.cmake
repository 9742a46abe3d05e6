# Cross-building for 32-bit ARM with hardware floating point (Debian armhf: ARMv7 and
# later; Raspberry Pi OS 32-bit on a Pi 2 and later) on a Debian machine of another
# architecture, after scripts/install-deps.sh cross-armhf:
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/cross-armhf.cmake
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(TAVRIN_CROSS_TRIPLET arm-linux-gnueabihf)
set(TAVRIN_CROSS_DEB_ARCH armhf)
set(TAVRIN_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
