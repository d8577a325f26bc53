# Build, run and test. Every target installs the Debian packages it needs.
NATIVE  := build/native
WINDOWS := build/windows

BUILD_PACKAGES := cmake ninja-build g++ make libgtest-dev
WINDOWS_PACKAGES := mingw-w64 googletest wine wine64 fonts-wine xvfb xauth xdotool imagemagick zip python3-pefile

export WINEARCH := win64
export WINEDEBUG := -all
export WINEDLLOVERRIDES := mscoree,mshtml=

.PHONY: all deps native windows run test test-native test-windows package screenshot clean

all: native windows

deps:
	@sh tools/install-deps.sh $(BUILD_PACKAGES) $(WINDOWS_PACKAGES)

native: deps
	cmake --preset native -G Ninja >/dev/null
	cmake --build $(NATIVE)

windows: deps
	cmake --preset windows -G Ninja >/dev/null
	cmake --build $(WINDOWS)

XVFB := xvfb-run -a -s "-screen 0 1280x1024x24"

# The window with the simulated board; the console runner where there is no
# display.
run: windows native
	@if [ -n "$${DISPLAY:-}" ]; then \
	  tests/wine/run $(WINDOWS)/bin/StreamTest.exe; \
	else \
	  echo "No display (DISPLAY is not set): running the console runner instead of the window."; \
	  $(NATIVE)/bin/stream-test; \
	fi

test: test-native test-windows

test-native: native
	ctest --test-dir $(NATIVE) -j2 --output-on-failure

# Windows tests run under Wine in the build's own prefixes, on a virtual
# display.
test-windows: windows
	$(XVFB) tests/wine/session $(WINDOWS) ctest --test-dir $(WINDOWS) -j2 --output-on-failure

# A zip for Windows users. The simulated library sits in a folder of its own
# so that it never stands in for the vendor's library by accident.
package: windows
	rm -rf dist/StreamTest && mkdir -p dist/StreamTest/simulated
	cp $(WINDOWS)/bin/StreamTest.exe $(WINDOWS)/bin/stream-test.exe dist/StreamTest/
	cp $(WINDOWS)/simulated/TRESKO.dll dist/StreamTest/simulated/
	cp tools/simulated-readme.txt dist/StreamTest/simulated/README.txt
	cd dist && rm -f StreamTest-1.0.0.0-win64.zip && zip -qr StreamTest-1.0.0.0-win64.zip StreamTest
	@echo "dist/StreamTest-1.0.0.0-win64.zip"

# The README's picture of the window after a full pass.
screenshot: windows
	$(XVFB) tests/wine/session $(WINDOWS) sh tools/screenshot.sh $(WINDOWS) docs/window.png

clean:
	rm -rf build dist
