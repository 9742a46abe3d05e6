#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing tavrin need,
# but only those that are missing, so a second run costs nothing.
set -euo pipefail

what="${1:-all}"

# What Debian 13 (trixie) names differently from Debian 12 (bookworm): the one place
# that knows the release. Debian 12's names for anything older.
release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
case "$release" in
  bookworm | bullseye | buster | "")
    clang_rt=libclang-rt-14-dev qemu_binfmt=qemu-user-static ;;
  *)
    # qemu-user is static from Debian 13 on; qemu-user-static is only a transition.
    clang_rt=libclang-rt-dev qemu_binfmt=qemu-user-binfmt ;;
esac

# libgtk-3-dev: the window names its controls for screen readers on GTK's own widgets.
# unicode-data: the tables of the text conversion for the radio are made from Unicode's
# own files at build time.
# tavrinctl serve: libsoup 3 serves HTTP on GLib's main loop, json-glib reads and writes
# its JSON, libqrencode draws the link as a QR code in the terminal.
build=(build-essential cmake pkg-config libwxgtk3.2-dev libgtk-3-dev libudev-dev libglib2.0-dev
       gettext unicode-data libsoup-3.0-dev libjson-glib-dev libqrencode-dev)
# GTK draws the tick of a check box from an SVG picture: without the SVG loader the
# ticked boxes look empty.
run=(librsvg2-common)
# xdotool types keys into the whole program, openbox gives its boxes frames, and
# libx11-dev builds the test helper that closes a window as its close box does.
# at-spi2-core runs a private accessibility bus, which the test reads with libatspi as
# a screen reader does. bzip2 unpacks Unicode's conformance test of the text tables.
# mutter, nested in Xvfb, is the Wayland compositor of the window's Wayland tests
# (tests/wayland): xdotool's keys reach the window through it, and xwininfo (x11-utils)
# finds mutter's window; xmessage (x11-utils) is another program's window, which keeps
# the focus, and zenity that window under Wayland. Chromium, headless, drives the page of
# tavrinctl serve.
test=(googletest libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth dbus bzip2
      imagemagick xfonts-base fonts-dejavu-core groff-base xdotool openbox libx11-dev locales
      at-spi2-core libatspi2.0-dev mutter x11-utils zenity chromium chromium-driver)
# The kernel tests' virtual machines (amd64 and arm64), and modinfo (kmod) for the order
# in which their modules load. Inside the machine run GoogleTest's suite, a dbus-daemon
# for the title's test, and tavrinctl.exe under wine (the Windows group); the arm64
# machine's tests also need cross-arm64.
kernel=(qemu-system-x86 qemu-system-arm busybox-static cpio kmod)
kernel_tests=(libgtest-dev libgmock-dev dbus)
# The fuzzing targets: clang with libFuzzer (in clang's runtime library package); and
# valgrind for the leak checks of the tests.
fuzz=(clang "$clang_rt")
memcheck=(valgrind)
# The Debian package: dpkg-shlibdeps (with file) finds its dependencies. Then the
# checkers of what it ships; systemd-analyze rates the system unit, and fakeroot lets a
# user who is not root install the packages into a scratch root.
package=(dpkg-dev file)
package_checks=(desktop-file-utils appstream lintian systemd fakeroot)
# The Windows build: the mingw-w64 cross compiler (posix threads, for std::thread),
# GoogleTest's source to build for Windows, wine64 to run the tests, NSIS for the setup
# program, gettext's msgfmt for the window's catalogues, and Unicode's files for the
# text tables, which are made on the build machine (bzip2 unpacks their test).
windows=(cmake g++-mingw-w64-x86-64-posix googletest wine64 dpkg-dev libz-mingw-w64-dev make nsis gettext
         unicode-data bzip2)
# The builds for a Raspberry Pi (cross-arm64, cross-armhf): Debian's cross compiler, qemu's
# user mode to run the target's tests and programs here, and the target's own libraries
# through multiarch (added as NAME:ARCH below). dpkg-dev and file let CPack find the
# target packages' dependencies; xvfb and dbus run the demo and the buses of its tests;
# the build machine's GIO builds the tests' stand-in player and BlueZ, which run here
# (named with this machine's architecture: the target's copy must not count for it);
# Unicode's files make the text tables here too, and bzip2 unpacks their test.
# libsoup-3.0-dev of the target does not install beside the build machine's in Debian 12:
# the build takes the build machine's headers and the target's library.
cross=(cmake make pkg-config gettext dpkg-dev file qemu-user xvfb xauth dbus xfonts-base
       fonts-dejavu-core "libglib2.0-dev:$(dpkg --print-architecture)" unicode-data bzip2
       "libsoup-3.0-dev:$(dpkg --print-architecture)")
cross_target=(libwxgtk3.2-dev libgtk-3-dev libglib2.0-dev libudev-dev libgtest-dev libgmock-dev
              libsoup-3.0-0 libjson-glib-dev libqrencode-dev)
# Roots of a Debian release (packaging/roots/): mmdebstrap makes them from the mirror
# that apt uses, with the archive keys of both releases; qemu's static user mode, which
# binfmt_misc runs for the programs of an ARM root, and arch-test to see that it does.
roots=(mmdebstrap debian-archive-keyring "$qemu_binfmt" arch-test)

case "$what" in
  build) want=("${build[@]}") ;;
  run)   want=("${build[@]}" "${run[@]}") ;;
  package) want=("${build[@]}" "${package[@]}") ;;
  check-package) want=("${build[@]}" "${package[@]}" "${package_checks[@]}") ;;
  fuzz)  want=("${build[@]}" "${fuzz[@]}") ;;
  test-normal) want=("${build[@]}" "${run[@]}" "${test[@]}") ;;
  windows) want=("${windows[@]}") ;;
  roots) want=("${roots[@]}") ;;
  kernel) want=("${build[@]}" "${kernel[@]}" "${kernel_tests[@]}" "${windows[@]}") ;;
  cross-arm64|cross-armhf)
    arch="${what#cross-}"
    want=("${cross[@]}" "crossbuild-essential-$arch" "${cross_target[@]/%/:$arch}") ;;
  test|all)
    want=("${build[@]}" "${run[@]}" "${test[@]}" "${kernel[@]}" "${package[@]}" "${package_checks[@]}"
          "${fuzz[@]}" "${memcheck[@]}" "${windows[@]}" "${roots[@]}") ;;
  *) echo "usage: $0 [build|run|test|test-normal|package|check-package|fuzz|windows|roots|kernel|cross-arm64|cross-armhf|all]" >&2
     exit 2 ;;
esac

# One status a line: a package installed for two architectures has two.
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
# gnuplot-nox, -x11 and -qt exclude each other: any of them will do, -x11 draws a
# window and renders PNG without pulling in Qt.
case "$what" in build|package|check-package|windows|roots|kernel) needs_gnuplot=false ;; *) needs_gnuplot=true ;; esac
if $needs_gnuplot && ! command -v gnuplot >/dev/null 2>&1; then
  missing+=(gnuplot-x11)
fi
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "$0: these Debian packages are missing: ${missing[*]}" >&2
    echo "$0: run this as root (su -c '$0 $what'), or install sudo and allow your user to use it" >&2
    exit 1
  fi
  sudo="sudo"
fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# The target's packages come from the same archive once dpkg knows its architecture.
if [ -n "${arch:-}" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
  $sudo dpkg --add-architecture "$arch"
fi
# Wait for another apt or dpkg run rather than fail on its lock.
apt_opts=(-o DPkg::Lock::Timeout=900)
$sudo apt-get "${apt_opts[@]}" update -qq
$sudo apt-get "${apt_opts[@]}" install -y -qq --no-install-recommends "${missing[@]}"
