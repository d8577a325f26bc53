# Build, run and test. Every target installs the Debian packages it needs.
NATIVE  := build/native
WINDOWS := build/windows
PREFIX96  := $(CURDIR)/$(WINDOWS)/wine/prefix96

BUILD_PACKAGES := cmake ninja-build g++ make libgtest-dev
WINDOWS_PACKAGES := mingw-w64 googletest wine wine64 fonts-wine xvfb xauth binutils-mingw-w64-x86-64

export WINEARCH := win64
export WINEDEBUG := -all
export WINEDLLOVERRIDES := mscoree,mshtml=

.PHONY: all deps native windows run test test-native test-windows clean

all: native windows

deps:
	@sh tools/install-deps.sh $(BUILD_PACKAGES) $(WINDOWS_PACKAGES)

native: deps
	cmake --preset native -G Ninja >/dev/null
	cmake --build $(NATIVE)

windows: deps
	cmake --preset windows -G Ninja >/dev/null
	cmake --build $(WINDOWS)

# The console runner against the simulated board.
run: windows native
	$(NATIVE)/bin/stream-test

test: test-native test-windows

test-native: native
	ctest --test-dir $(NATIVE) -j2 --output-on-failure

# Windows tests run under Wine in the build's own prefix, on a virtual display.
test-windows: windows
	sh tests/wine/prefix $(PREFIX96)
	status=0; xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir $(WINDOWS) -j2 --output-on-failure || status=$$?; \
	  WINEPREFIX=$(PREFIX96) wineserver -k 2>/dev/null; exit $$status

clean:
	rm -rf build dist
