# Front door: configure and build with CMake (Ninja when it is installed,
# else CMake's Makefile generator), test through CTest, package with debhelper.
BUILD ?= build
PREFIX ?= /usr/local
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 20
GENERATOR := $(if $(shell command -v ninja 2>/dev/null),Ninja,Unix Makefiles)

WINDOWS_BUILD ?= build-windows
VERSION ?=

.PHONY: all build test test-packages demo install package package-packages fuzz clean windows windows-packages test-windows package-windows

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

# The Debian package, built as Debian builds it (debian/, debhelper): from
# the source package made of this tree, in $(BUILD)/package, with the
# hardening flags of dpkg-buildflags and the tests run by dh_auto_test; the
# .deb files land in $(BUILD). DEB_BUILD_OPTIONS is honoured (nocheck,
# nostrip, noopt, parallel=N). The Debian packages the build needs are
# group "package" of .ci/packages.
package-packages:
	sh .ci/need-packages.sh package

package: package-packages
	sh packaging/build-deb.sh $(BUILD)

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
