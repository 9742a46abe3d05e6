# Cross-building for 64-bit ARM (Debian arm64; Raspberry Pi OS 64-bit on a Pi 3, 4 or 5)
# on a Debian machine of another architecture, after scripts/install-deps.sh cross-arm64:
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/cross-arm64.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TAVRIN_CROSS_TRIPLET aarch64-linux-gnu)
set(TAVRIN_CROSS_DEB_ARCH arm64)
set(TAVRIN_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
