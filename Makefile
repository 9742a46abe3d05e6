# The commands of the README. Each installs the Debian packages it needs first.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
XVFB       = xvfb-run -a -s "-screen 0 1280x1024x24"

.PHONY: all build run demo screenshots test test-normal test-asan test-kernel bench fuzz valgrind clean \
        install package check-package windows test-windows windows-screenshot pot test-arm64 test-armhf

all: build

build:
	scripts/install-deps.sh build
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_WERROR=ON
	cmake --build $(BUILD) -j$(JOBS)

run:
	scripts/install-deps.sh run
	$(MAKE) build
	$(BUILD)/bin/tavrin

# The same window on an emulated transmitter that is plugged in two seconds after start.
demo:
	scripts/install-deps.sh run
	$(MAKE) build
	$(BUILD)/bin/tavrin-demo

# The README's pictures of the window, taken from the real window under Xvfb with a
# window manager, in the default and the dark theme.
screenshots: build
	scripts/install-deps.sh test
	scripts/screenshots.sh $(BUILD) docs

# Builds everything twice, plainly and with the sanitizers, and runs every test in both;
# checks the Debian packages; the suites built for arm64 and armhf under qemu-user, and the
# packages of both; the plain suites and the armhf pair in Debian 13 (test-trixie); then
# the kernel-level tests in a virtual machine.
test:
	scripts/install-deps.sh test
	$(MAKE) test-normal
	$(MAKE) test-asan
	$(MAKE) valgrind
	$(MAKE) fuzz FUZZ_SECONDS=$(FUZZ_SMOKE_SECONDS)
	$(MAKE) check-package
	$(MAKE) test-windows
	$(MAKE) test-arm64
	$(MAKE) test-armhf
	$(MAKE) check-package ARCH=arm64
	$(MAKE) check-package ARCH=armhf
	$(MAKE) test-trixie
	$(MAKE) test-kernel KERNEL_BUILD=$(BUILD) KERNEL_ARM64_BUILD=build-arm64

# Debian 13 beside the build machine's Debian 12, in one root of it: the plain suites
# built and run there (the window's under Xvfb), the armhf pair built and checked there
# with Debian 13's tools, then installed into a bare Debian 13 armhf root and run.
# The Wayland tests run there too, under Debian 13's mutter 48.
.PHONY: test-trixie
test-trixie:
	$(MAKE) test-normal RELEASE=trixie
	$(MAKE) check-package RELEASE=trixie ARCH=armhf
	$(MAKE) test-release RELEASE=trixie ARCH=armhf

# With RELEASE=trixie (or bookworm) the same, built and run in a root of that release.
ifdef RELEASE
test-normal:
	$(IN_ROOT) BUILD=/build/test-normal CTEST_EXCLUDE='$(CTEST_EXCLUDE)' test-normal-fresh
else
test-normal:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_BUILD_TESTS=ON -DTAVRIN_WERROR=ON
	cmake --build $(BUILD) -j$(JOBS)
	cd $(BUILD) && $(XVFB) ctest --output-on-failure -j$(JOBS) \
	  $(if $(CTEST_EXCLUDE),--exclude-regex '$(CTEST_EXCLUDE)')
endif

test-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTAVRIN_SANITIZE=ON -DTAVRIN_BUILD_TESTS=ON \
	  -DTAVRIN_WERROR=ON
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  $(XVFB) ctest --output-on-failure -j$(JOBS)

# The hidraw code on a real Linux kernel: qemu boots Debian's kernel with uhid and USB
# transmitters and the tests, and the result comes back on the serial console; then the
# same on Debian's arm64 kernel, the kernel of a Raspberry Pi, with the tests cross-built.
KERNEL_BUILD ?= build-kernel
KERNEL_ARM64_BUILD ?= build-kernel-arm64
test-kernel:
	scripts/install-deps.sh test
	scripts/kernel/run-tests.sh $(KERNEL_BUILD)
	$(MAKE) test-kernel-arm64
	scripts/kernel/wine-tests.sh build-kernel-wine

.PHONY: test-kernel-arm64
test-kernel-arm64:
	scripts/install-deps.sh test
	scripts/install-deps.sh cross-arm64
	scripts/kernel/run-tests.sh --arch arm64 $(KERNEL_ARM64_BUILD)

# One table: the window's start-up, memory and idle cost beside a one-frame wxWidgets
# program, a device poll among 64 HID interfaces, and the library's steps. Measured,
# never asserted. BENCH_IDLE_SECONDS and BENCH_RUNS shorten it for a quick look.
BENCH_IDLE_SECONDS ?= 60
BENCH_RUNS ?= 10
bench:
	scripts/install-deps.sh test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_BUILD_TESTS=ON -DTAVRIN_WERROR=ON
	cmake --build $(BUILD) -j$(JOBS)
	$(XVFB) $(BUILD)/bin/bench_report $(BUILD)/bin $(BENCH_IDLE_SECONDS) $(BENCH_RUNS)

# libFuzzer on every input that comes from outside, each target for FUZZ_SECONDS, in a
# clang build of its own; make test runs each for a few seconds. A finding is kept in
# $(FUZZ_BUILD)/findings/.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 600
FUZZ_SMOKE_SECONDS ?= 5
fuzz:
	scripts/install-deps.sh fuzz
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The library, emulator and tavrinctl tests under valgrind's memcheck: any definite
# leak or memory error fails.
VALGRIND_TESTS = hid_descriptor_test transport_test session_test rds_test pwr_test \
                 test_emulator tavrinctl_test tavrinctl_faults_test
# The session bus is asked with a time limit of 250 ms, which memcheck's slowness breaks.
VALGRIND_SKIP = FollowTitleTest.*:Notice/FollowTitleNoticeTest.*
valgrind:
	scripts/install-deps.sh test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_BUILD_TESTS=ON -DTAVRIN_WERROR=ON
	cmake --build $(BUILD) -j$(JOBS) --target $(VALGRIND_TESTS)
	cd $(BUILD) && for t in $(VALGRIND_TESTS); do \
	  echo "valgrind: $$t"; \
	  valgrind -q --leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=definite \
	    --suppressions=$(CURDIR)/tests/valgrind.supp \
	    --error-exitcode=1 bin/$$t --gtest_brief=1 '--gtest_filter=-$(VALGRIND_SKIP)' || exit 1; \
	done

# Installs the programs and their files under PREFIX, with sudo when it is not writable.
PREFIX ?= /usr/local
install: build
	$$([ "$$(id -u)" -eq 0 ] || [ -w "$(PREFIX)" ] || echo sudo) \
	  cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

# The Debian packages tavrinctl_VERSION-REVISION~debNN_ARCH.deb and tavrin_..., here, for:
# sudo apt install ./tavrinctl_*.deb ./tavrin_*.deb
# Built as a packager builds: warnings are not errors, Debian's hardening flags are on.
# ARCH is the build machine's Debian architecture unless told otherwise: make package
# ARCH=arm64 (or armhf) cross-builds both packages for a Raspberry Pi with
# cmake/cross-$(ARCH).cmake and the target's libraries through multiarch, with the flags
# and the library dependencies (dpkg-shlibdeps) of that architecture.
# The packages are for the build machine's own Debian release, whose number ends their
# version (~deb12). With RELEASE=bookworm or trixie they are built, and checked, in a
# clean root of that release (scripts/roots/root.sh, kept in $(ROOTS) and reused while
# it is current) by the same commands run there: a package is never built on another
# release than its own. make packages builds every pair of RELEASES and PACKAGE_ARCHES.
HOST_ARCH := $(shell dpkg --print-architecture 2>/dev/null)
ARCH ?= $(HOST_ARCH)
# The Debian releases that packages are made for, and the number of each.
RELEASES = bookworm trixie
DEBIAN_bookworm = 12
DEBIAN_trixie = 13
PACKAGE_ARCHES = amd64 arm64 armhf
ROOTS ?= $(abspath $(BUILD))/roots
HOST_DEBIAN := $(shell . /etc/os-release 2>/dev/null && echo "$${VERSION_ID%%.*}")
PKG_SUFFIX = $(if $(HOST_DEBIAN),~deb$(HOST_DEBIAN))
PKG_FILES = tavrinctl_*$(PKG_SUFFIX)_$(ARCH).deb tavrin_*$(PKG_SUFFIX)_$(ARCH).deb
ifeq ($(ARCH),$(HOST_ARCH))
PKG_DEPS = package
PKG_CMAKE =
else
PKG_DEPS = cross-$(ARCH)
PKG_CMAKE = -DCMAKE_TOOLCHAIN_FILE=cmake/cross-$(ARCH).cmake
endif
PKG_BUILD ?= build-package-$(ARCH)
DEB_FLAGS = DEB_HOST_ARCH=$(ARCH) DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
# The root of RELEASE that builds its packages, the source tree seen there as /src, and
# make run there with the same goal, ARCH and JOBS; udev's parser checks the rule there.
IN_ROOT = scripts/install-deps.sh roots && \
  scripts/roots/root.sh make $(ROOTS)/$(RELEASE) $(RELEASE) $(HOST_ARCH) make udev && \
  scripts/roots/root.sh run $(ROOTS)/$(RELEASE) --bind $(CURDIR):/src -- \
    make -C /src ARCH=$(ARCH) JOBS=$(JOBS) PKG_BUILD=/build/package-$(ARCH)

.PHONY: packages test-release test-releases test-normal-fresh
ifdef RELEASE
ifeq ($(DEBIAN_$(RELEASE)),)
$(error RELEASE=$(RELEASE): packages are made for $(RELEASES))
endif
package check-package:
	$(IN_ROOT) $@
test-release: package
	scripts/roots/test-install.sh $(ROOTS)/bare-$(RELEASE)-$(ARCH) $(ARCH) $(RELEASE) \
	  $(call pair,$(RELEASE),$(ARCH))
else
test-release:
	@echo "make test-release: which release? RELEASE=bookworm or trixie (and ARCH)" >&2; exit 2
package:
	scripts/install-deps.sh $(PKG_DEPS)
	cmake -S . -B $(PKG_BUILD) $(PKG_CMAKE) -DCMAKE_BUILD_TYPE=None -DTAVRIN_BUILD_TESTS=OFF \
	  -DCMAKE_C_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CFLAGS)" \
	  -DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)"
	cmake --build $(PKG_BUILD) -j$(JOBS)
	rm -f $(PKG_BUILD)/*.deb $(PKG_FILES)
	cd $(PKG_BUILD) && DEB_HOST_ARCH=$(ARCH) cpack
	cp $(PKG_BUILD)/*.deb .

# The packages of ARCH: the menu entry, the AppStream data and the system unit pass
# Debian's, the desktop's and systemd's checkers, the pair upgrades the earlier single
# package, and the packaged tavrinctl is built for ARCH and runs (under qemu-user when
# ARCH is not the build machine's).
check-package: package
	scripts/install-deps.sh check-package
	packaging/check-package.sh $(PKG_FILES)
	scripts/cross/check-packaged-tavrinctl.sh tavrinctl_*$(PKG_SUFFIX)_$(ARCH).deb
endif

packages:
	for release in $(RELEASES); do for arch in $(PACKAGE_ARCHES); do \
	  $(MAKE) package RELEASE=$$release ARCH=$$arch || exit 1; \
	done; done

# The pair of RELEASE and ARCH installed with apt into a bare root of that release and
# architecture (ARM through qemu-user), where the installed tavrinctl runs; make
# test-releases does so for every pair of make packages, and upgrades a Debian 12 root
# with its pair to Debian 13, which then takes the Debian 13 pair (for UPGRADE_ARCHES:
# on armhf the upgrade itself removes the Debian 12 pair, whose libraries Debian 13
# renamed with a new ABI).
pair = tavrinctl_*~deb$(DEBIAN_$(1))_$(2).deb tavrin_*~deb$(DEBIAN_$(1))_$(2).deb
UPGRADE_ARCHES ?= amd64 armhf
test-releases: packages
	for release in $(RELEASES); do for arch in $(PACKAGE_ARCHES); do \
	  $(MAKE) test-release RELEASE=$$release ARCH=$$arch || exit 1; \
	done; done
	$(foreach arch,$(UPGRADE_ARCHES),scripts/roots/test-install.sh $(ROOTS)/upgrade-$(arch) $(arch) \
	  bookworm $(call pair,bookworm,$(arch)) trixie $(call pair,trixie,$(arch)) &&) true

# make test-normal with what it needs installed first, as in a fresh root of a release.
test-normal-fresh:
	scripts/install-deps.sh test-normal
	$(MAKE) test-normal

# The suites of the library, the emulator, the report, the title and tavrinctl, and the
# demo of the window, cross-built for a Raspberry Pi's architecture and run under
# qemu-user (tests/cross/); only the targets those need are built, without sanitizers.
# qemu translates GLib's code afresh in every test process, so there the first bus call of
# a test takes longer than the 250 ms that the title code allows a call; as under
# valgrind, the tests of players on a bus run on the build machine only. So do those of
# serve: under qemu-user, GLib's signal watch and worker thread spin without end before
# its main loop runs (a plain main loop and libsoup's listening do run).
CROSS_SKIP = ^(MprisTest|MprisBus|MprisSystemBusTest|FollowTitleTest|Notice/FollowTitleNoticeTest|ServeTest|ServeApi|ServeRefusals)\.
test-arm64 test-armhf: test-%:
	scripts/install-deps.sh cross-$*
	cmake -S . -B build-$* -DCMAKE_TOOLCHAIN_FILE=cmake/cross-$*.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTAVRIN_BUILD_TESTS=ON -DTAVRIN_WERROR=ON
	cmake --build build-$* -j$(JOBS) --target cross_tests
	cd build-$* && $(XVFB) ctest --output-on-failure -j$(JOBS) -E '$(CROSS_SKIP)'

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-package-* build-arm64 build-armhf

# tavrin.exe, tavrinctl.exe and the access library for 64-bit Windows, cross-built with
# mingw-w64 on the toolkit that scripts/windows/build-wxmsw.sh builds once into a cache
# (the last line it prints is its wx-config): build-windows/tavrinctl-windows-x86_64/, its
# zip and the setup program tavrin-setup-x86_64.exe (NSIS), copied here.
WINDOWS_BUILD ?= build-windows
WINDOWS_CMAKE = cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_WERROR=ON
WXMSW = wx=$$(scripts/windows/build-wxmsw.sh) && wx=$$(printf '%s\n' "$$wx" | tail -n 1)
windows:
	scripts/install-deps.sh windows
	$(WXMSW) && $(WINDOWS_CMAKE) -DTAVRIN_BUILD_TESTS=AUTO -DTAVRIN_WXMSW_CONFIG="$$wx"
	cmake --build $(WINDOWS_BUILD) -j$(JOBS) --target windows_zip windows_setup
	cp $(WINDOWS_BUILD)/tavrinctl-windows-x86_64.zip $(WINDOWS_BUILD)/tavrin-setup-x86_64.exe .

# The library, emulator, report, tavrinctl and window tests built for Windows and run
# under wine64, and the Windows HID operations as far as wine has them (no HID devices).
test-windows:
	scripts/install-deps.sh windows
	$(WXMSW) && $(WINDOWS_CMAKE) -DTAVRIN_BUILD_TESTS=ON -DTAVRIN_WXMSW_CONFIG="$$wx"
	cmake --build $(WINDOWS_BUILD) -j$(JOBS) --target all windows_setup
	@if command -v wine64 >/dev/null 2>&1 || [ -x /usr/lib/wine/wine64 ]; then \
	  cd $(WINDOWS_BUILD) && $(CURDIR)/cmake/wine-session.sh "$$PWD/wine-prefix" ctest --output-on-failure -j$(JOBS); \
	else \
	  echo "test-windows: skipped: wine64 is missing (Debian: apt-get install wine64)"; \
	fi

# docs/window-windows.png: tavrin-demo.exe of the Windows build under wine64.
windows-screenshot: windows
	scripts/install-deps.sh test
	scripts/windows/screenshot.sh $(WINDOWS_BUILD) docs/window-windows.png

# The window's messages: po/tavrin.pot extracted from the sources of po/POTFILES, and
# each catalogue of po/LINGUAS brought up to date with it (new messages untranslated).
pot:
	po/extract.sh . po/tavrin.pot
	for lang in $$(grep '^[a-z]' po/LINGUAS); do \
	  msgmerge --quiet --update --backup=none --no-fuzzy-matching po/$$lang.po po/tavrin.pot || exit 1; \
	done
