# Front door: configure and build with CMake (Ninja when it is installed,
# else CMake's Makefile generator), test through CTest, package with CPack.
BUILD ?= build
PREFIX ?= /usr/local
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 20
GENERATOR := $(if $(shell command -v ninja 2>/dev/null),Ninja,Unix Makefiles)

WINDOWS_BUILD ?= build-windows
VERSION ?=

.PHONY: all build test test-packages demo install package fuzz clean windows windows-packages test-windows package-windows

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) --parallel

# The Debian packages the tests need (.ci/packages, group "test"), installed
# when missing; the build is configured again once they are there.
test-packages:
	sh .ci/need-packages.sh test

test: test-packages
	@if [ -f $(BUILD)/CMakeCache.txt ] && ! [ -f $(BUILD)/CTestTestfile.cmake ]; then \
		cmake $(BUILD) >/dev/null; fi
	$(MAKE) build
	sh tests/run_ctest.sh $(BUILD)

demo: build
	sh demo/run-demo.sh $(BUILD)

fuzz:
	sh fuzz/run.sh $(FUZZ_SECONDS)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package is built as Debian builds its packages: in a build of
# its own (the programs, no tests) with the flags dpkg-buildflags gives for
# all of Debian's hardening (PIE, -fstack-protector-strong, _FORTIFY_SOURCE,
# -z relro and -z now) and no build type adding flags of its own; the
# package lands in $(BUILD).
PACKAGE_BUILD ?= $(BUILD)/debian
package:
	@command -v dpkg-buildflags >/dev/null || { echo "dpkg-buildflags is missing (Debian package dpkg-dev)" >&2; exit 1; }
	export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	cmake -S . -B $(PACKAGE_BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=None -DQEL_TESTS=OFF \
		-DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS)" \
		-DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)"
	cmake --build $(PACKAGE_BUILD) --parallel
	cd $(PACKAGE_BUILD) && cpack -B $(abspath $(BUILD))

# Windows: cross-built with mingw-w64 (.ci/packages, group "windows"),
# tested under Wine; the end-to-end tests are a native build beside it.
windows-packages:
	sh .ci/need-packages.sh build windows

$(WINDOWS_BUILD)/CMakeCache.txt:
	cmake -S . -B $(WINDOWS_BUILD) -G "$(GENERATOR)" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

windows: windows-packages $(WINDOWS_BUILD)/CMakeCache.txt
	cmake --build $(WINDOWS_BUILD) --parallel

test-windows: test-packages windows
	CMAKE_GENERATOR="$(GENERATOR)" sh tests/wine/run.sh $(WINDOWS_BUILD)

package-windows: windows
	sh tests/wine/package.sh $(WINDOWS_BUILD) $(VERSION)

clean:
	rm -rf $(BUILD) $(WINDOWS_BUILD)
