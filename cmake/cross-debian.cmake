# What the builds for another Debian architecture share (cmake/cross-arm64.cmake and
# cmake/cross-armhf.cmake set TAVRIN_CROSS_TRIPLET, TAVRIN_CROSS_DEB_ARCH and
# TAVRIN_CROSS_QEMU first): Debian's cross compiler for the triplet, the target's own
# libraries, pkg-config files and wx-config from its multiarch directories (installed as
# NAME:ARCH by scripts/install-deps.sh cross-ARCH), and qemu's user mode to run what is
# built, tests included.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${TAVRIN_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TAVRIN_CROSS_TRIPLET}-g++)
# Libraries in /usr/lib/<triplet>, and the cross compiler's own C library.
set(CMAKE_LIBRARY_ARCHITECTURE ${TAVRIN_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH /usr/${TAVRIN_CROSS_TRIPLET})
# Programs of the build machine (msgfmt, gzip, dbus-daemon), everything else of the target:
# the multiarch directories of /usr come in through CMAKE_LIBRARY_ARCHITECTURE.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# The triplet's pkg-config reads only the target's .pc files.
set(PKG_CONFIG_EXECUTABLE ${TAVRIN_CROSS_TRIPLET}-pkg-config CACHE FILEPATH "pkg-config of the target")
# /usr/bin/wx-config is the build machine's; each architecture has its own script.
set(wxWidgets_CONFIG_EXECUTABLE /usr/lib/${TAVRIN_CROSS_TRIPLET}/wx/config/gtk3-unicode-3.2
    CACHE FILEPATH "wx-config of the target")

# The target's programs run under qemu-user, which finds the dynamic loader and the
# libraries in the multiarch directories, so no binfmt registration is needed. The tests
# start the programs of this build through it too (tests/support/target_program.h).
find_program(TAVRIN_CROSS_EMULATOR NAMES ${TAVRIN_CROSS_QEMU} ${TAVRIN_CROSS_QEMU}-static
             NO_CMAKE_FIND_ROOT_PATH)
if(TAVRIN_CROSS_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVRIN_CROSS_EMULATOR})
endif()

# The Debian packages are labelled with the target's architecture, not the build machine's.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TAVRIN_CROSS_DEB_ARCH})
