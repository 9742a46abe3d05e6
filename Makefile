# The commands of the README. Each installs the Debian packages it needs first.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
XVFB       = xvfb-run -a -s "-screen 0 1280x1024x24"

.PHONY: all build run demo screenshots test test-normal test-asan test-kernel bench clean \
        install package check-package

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

# The README's pictures of the window, taken from the real window under Xvfb.
screenshots: build
	mkdir -p $(BUILD)/screenshots
	XDG_DATA_HOME=$(abspath $(BUILD))/screenshots $(XVFB) $(BUILD)/bin/window_screenshots docs
	convert docs/about.png -trim +repage docs/about.png

# Builds everything twice, plainly and with the sanitizers, and runs every test in both;
# checks the Debian package; then the kernel-level tests in a virtual machine.
test:
	scripts/install-deps.sh test
	$(MAKE) test-normal
	$(MAKE) test-asan
	$(MAKE) check-package
	$(MAKE) test-kernel

test-normal:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_BUILD_TESTS=ON -DTAVRIN_WERROR=ON
	cmake --build $(BUILD) -j$(JOBS)
	cd $(BUILD) && $(XVFB) ctest --output-on-failure -j$(JOBS)

test-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTAVRIN_SANITIZE=ON -DTAVRIN_BUILD_TESTS=ON \
	  -DTAVRIN_WERROR=ON
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  $(XVFB) ctest --output-on-failure -j$(JOBS)

# The hidraw code on a real Linux kernel: qemu boots Debian's kernel with uhid
# transmitters and the tests, and the result comes back on the serial console.
KERNEL_BUILD ?= build-kernel
test-kernel:
	scripts/install-deps.sh test
	scripts/kernel/run-tests.sh $(KERNEL_BUILD)

bench:
	scripts/install-deps.sh test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_BUILD_TESTS=ON -DTAVRIN_WERROR=ON
	cmake --build $(BUILD) -j$(JOBS)
	for b in $(BUILD)/bin/bench_*; do $$b; done

# Installs the programs and their files under PREFIX, with sudo when it is not writable.
PREFIX ?= /usr/local
install: build
	$$([ "$$(id -u)" -eq 0 ] || [ -w "$(PREFIX)" ] || echo sudo) \
	  cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

# The Debian package tavrin_VERSION-1_ARCH.deb, here, for: sudo apt install ./tavrin_*.deb
# Built as a packager builds: warnings are not errors, Debian's hardening flags are on.
PKG_BUILD ?= build-package
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
package:
	scripts/install-deps.sh package
	cmake -S . -B $(PKG_BUILD) -DCMAKE_BUILD_TYPE=None -DTAVRIN_BUILD_TESTS=OFF \
	  -DCMAKE_C_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CFLAGS)" \
	  -DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)"
	cmake --build $(PKG_BUILD) -j$(JOBS)
	rm -f $(PKG_BUILD)/tavrin_*.deb tavrin_*.deb
	cd $(PKG_BUILD) && cpack
	cp $(PKG_BUILD)/tavrin_*.deb .

# The package, its menu entry and its AppStream data pass Debian's and the desktop's
# checkers.
check-package: package
	scripts/install-deps.sh check-package
	packaging/check-package.sh tavrin_*.deb

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(PKG_BUILD)
