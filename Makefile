# Build, run and test. Every target installs the Debian packages it needs.
NATIVE  := build/native
WINDOWS := build/windows

COMMON_PACKAGES := cmake ninja-build make python3 libcli11-dev nlohmann-json3-dev libkainjow-mustache-dev libboost-math-dev
NATIVE_PACKAGES := $(COMMON_PACKAGES) g++ libgtest-dev libssl-dev jq
WINDOWS_PACKAGES := $(COMMON_PACKAGES) mingw-w64 googletest wine wine64 fonts-wine xvfb xauth xdotool imagemagick \
                    clang lld llvm \
                    zip python3-pefile
CHECK_PACKAGES := clang libclang-rt-14-dev valgrind
PAGE_PACKAGES := chromium
BENCH_PACKAGES := libbenchmark-dev

export WINEARCH := win64
# Wine's own word to its user stays on: a program whose display cannot be
# opened, or whose memory Wine cannot lay out, ends with status 1 and says
# why only there.
export WINEDEBUG := -all,err+winediag,err+virtual
export WINEDLLOVERRIDES := mscoree,mshtml=

.PHONY: all native-deps windows-deps check-deps page-deps native windows sanitize run test test-native test-windows test-sanitize \
        test-memcheck test-reproducible fuzzers fuzz-ci fuzz bench bench-realtime package screenshot clean

all: native windows

native-deps:
	@sh tools/install-deps.sh $(NATIVE_PACKAGES)

windows-deps:
	@sh tools/install-deps.sh $(WINDOWS_PACKAGES)

# The browser the page is checked in, and Node.js for the readers of the
# JUnit XML (the tests install them with npm, as their lock file pins them).
page-deps:
	@sh tools/install-deps.sh $(PAGE_PACKAGES)
	@command -v npm >/dev/null 2>&1 || sh tools/install-deps.sh nodejs npm

check-deps: native-deps
	@sh tools/install-deps.sh $(CHECK_PACKAGES) $(BENCH_PACKAGES)

native: native-deps
	cmake --preset native -G Ninja >/dev/null
	cmake --build $(NATIVE)

windows: windows-deps
	cmake --preset windows -G Ninja >/dev/null
	cmake --build $(WINDOWS)

# An X server resets once its last client has gone, and a program that
# connects meanwhile is refused; Wine then ends it with status 1 before its
# first line. Tests start and end programs back to back, so it never resets.
XVFB := xvfb-run -a -s "-screen 0 1280x1024x24 -noreset"

# The window with the simulated board; the console runner where there is no
# display.
run: windows native
	@if [ -n "$${DISPLAY:-}" ]; then \
	  tests/wine/run $(WINDOWS)/bin/StreamTest.exe; \
	else \
	  echo "No display (DISPLAY is not set): running the console runner instead of the window."; \
	  $(NATIVE)/bin/stream-test; \
	fi

# Every stage runs, whatever the ones before it did, so that one failure
# hides no other; then the stages that failed are named.
TEST_STAGES := test-native test-windows test-reproducible test-sanitize test-memcheck fuzz-ci
test:
	@failed=""; passed=0; \
	for stage in $(TEST_STAGES); do \
	  start=$$(date +%s); \
	  if $(MAKE) --no-print-directory $$stage; then passed=$$((passed + 1)); else failed="$$failed $$stage"; fi; \
	  echo "make test: $$stage took $$(( $$(date +%s) - start )) s"; \
	done; \
	set -- $$failed; \
	echo "stages: $$passed passed, $$# failed"; \
	if [ $$# -gt 0 ]; then echo "make test: failed:$$failed"; exit 1; fi

test-native: native page-deps
	ctest --test-dir $(NATIVE) -j2 --output-on-failure

# The native tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer;
# all but the statistical ones, whose many simulated nights run through the
# same code as the others and take minutes each in this build (its preset
# does not build them).
sanitize: check-deps
	cmake --preset sanitize -G Ninja >/dev/null
	cmake --build build/sanitize

test-sanitize: sanitize page-deps
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir build/sanitize -j2 --output-on-failure -LE statistical

test-memcheck: native check-deps
	sh tools/memcheck.sh $(NATIVE)/bin/stream-test

# The pass and the reading of a report under libFuzzer: a bounded run of each
# for the test suite, a longer one by hand. The report corpus holds real
# reports: complete, cut short, crashed, hung, with every pass.
FUZZ := build/fuzz
FUZZ_CORPUS := tests/fuzz/corpus
REPORT_CORPUS := tests/fuzz/report_corpus
FUZZ_SECONDS ?= 600
PASS_FUZZ = $(FUZZ)/pass_fuzzer -artifact_prefix=$(FUZZ)/ -max_len=1024 -print_final_stats=1 \
            $(FUZZ)/scratch $(FUZZ_CORPUS)
REPORT_FUZZ = $(FUZZ)/report_fuzzer -artifact_prefix=$(FUZZ)/report- -max_len=16384 -rss_limit_mb=1024 \
              -print_final_stats=1 $(FUZZ)/report-scratch $(REPORT_CORPUS)

fuzzers: check-deps
	CXX=clang++ cmake -S tests/fuzz -B $(FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(FUZZ)

# New inputs go to scratch folders; the corpora in the repository stay as
# they are. The two bounded runs go side by side, one a core, each into a
# log of its own that is shown once both have ended.
fuzz-ci: fuzzers
	rm -rf $(FUZZ)/scratch $(FUZZ)/report-scratch && mkdir -p $(FUZZ)/scratch $(FUZZ)/report-scratch
	@$(PASS_FUZZ) -max_total_time=60 > $(FUZZ)/pass-fuzz.log 2>&1 & pass=$$!; \
	$(REPORT_FUZZ) -max_total_time=60 > $(FUZZ)/report-fuzz.log 2>&1; report=$$?; \
	wait $$pass; pass=$$?; \
	for log in pass-fuzz report-fuzz; do echo "== $(FUZZ)/$$log.log"; tail -n 40 $(FUZZ)/$$log.log; done; \
	echo "pass_fuzzer: exit status $$pass; report_fuzzer: exit status $$report"; \
	[ $$pass -eq 0 ] && [ $$report -eq 0 ]

fuzz: fuzzers
	mkdir -p $(FUZZ)/scratch $(FUZZ)/report-scratch
	$(PASS_FUZZ) -max_total_time=$(FUZZ_SECONDS)
	$(REPORT_FUZZ) -max_total_time=$(FUZZ_SECONDS)

# Windows tests run under Wine in the build's own prefixes, on a virtual
# display.
# The Windows build's tests under Wine; all but the statistical ones, whose
# simulated nights are the same portable code the native run holds, and
# take minutes each under Wine (its preset does not build them).
test-windows: windows
	$(XVFB) tests/wine/session $(WINDOWS) ctest --test-dir $(WINDOWS) -j2 --output-on-failure -LE statistical

# The zip rebuilt in another folder: the same bytes.
test-reproducible: windows
	sh tests/check-reproducible.sh $(WINDOWS) build/reproducible

# Benchmarks: the pass's own cost natively; how often a comparison or a
# history tells nights of one setting apart; reading a night's report of a
# million passes (made once, in a simulated time); the window's cost and
# start-up under Wine. The figures go into BENCHMARKS.md by hand. About ten
# minutes on two cores; it says how long it took. The same verdicts in real
# time, which take half an hour of real soaks, are bench-realtime's.
BENCH_NIGHT := $(NATIVE)/bench-night/night01.jsonl
bench: check-deps windows-deps
	@mkdir -p $(NATIVE) && date +%s > $(NATIVE)/bench-started
	cmake --preset native -G Ninja -DSTREAMTEST_BENCH=ON >/dev/null
	cmake --build $(NATIVE) --target pass_bench stream-test TRESKO verdict_rates standout_rates make-nights
	cmake --preset windows -G Ninja -DSTREAMTEST_BENCH=ON >/dev/null
	cmake --build $(WINDOWS) --target window_bench startup_bench
	$(NATIVE)/bin/pass_bench
	python3 tools/soak-memory.py $(NATIVE)/bin/stream-test
	test -f $(BENCH_NIGHT) || $(NATIVE)/bin/make-nights $(dir $(BENCH_NIGHT)) --nights 1 --passes 1000000 \
	  --interval 10000 --scenario 'delay=DIO_StreamFrame:2;fail=DIO_StreamFrame:7:every=10000'
	python3 tools/compare-bench.py $(NATIVE)/bin/stream-test $(BENCH_NIGHT)
	python3 tools/history-bench.py $(NATIVE)/bin/stream-test $(BENCH_NIGHT)
	$(NATIVE)/bin/verdict_rates 100
	$(NATIVE)/bin/standout_rates 100
	TRESKO_SIM= $(XVFB) tests/wine/session $(WINDOWS) sh -c '\
	  tests/wine/run $(WINDOWS)/bin/window_bench.exe && tests/wine/run $(WINDOWS)/bin/startup_bench.exe'
	@echo "make bench took $$(( $$(date +%s) - $$(cat $(NATIVE)/bench-started) )) s"

# How often comparisons tell real soaks apart, beside busy loops: the
# program against the simulated board in real time (README's table "In
# real time").
bench-realtime: check-deps
	@mkdir -p $(NATIVE) && date +%s > $(NATIVE)/bench-realtime-started
	cmake --preset native -G Ninja -DSTREAMTEST_BENCH=ON >/dev/null
	cmake --build $(NATIVE) --target stream-test TRESKO realtime_verdicts standout_rates
	$(NATIVE)/bin/realtime_verdicts $(NATIVE)/bin/stream-test 20
	$(NATIVE)/bin/standout_rates --real $(NATIVE)/bin/stream-test 20
	@echo "make bench-realtime took $$(( $$(date +%s) - $$(cat $(NATIVE)/bench-realtime-started) )) s"

# A zip for Windows users and its SHA-256. The simulated library sits in a
# folder of its own so that it never stands in for the vendor's library.
package: windows
	sh tools/package.sh $(WINDOWS) dist

# The README's pictures: the window after a full pass, the page of a soak,
# two soaks compared, and a bench's history.
screenshot: windows native page-deps
	$(XVFB) tests/wine/session $(WINDOWS) sh tools/screenshot.sh $(WINDOWS) docs/window.png
	sh tools/page-screenshot.sh $(NATIVE) docs/page.png
	sh tools/compare-screenshot.sh $(NATIVE) docs/compare.png
	sh tools/history-screenshot.sh $(NATIVE) docs/history.png

clean:
	rm -rf build dist
