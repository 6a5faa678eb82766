# The README's two commands: `make run` and `make test`. Both install what is missing first.
SHELL := /bin/bash
JOBS ?= $(shell nproc)

.PHONY: run test build configure-run dev-build bench bench-endpoint windows windows-test footprint soak soak-app fuzz fuzz-check package deps-run deps-test format format-check

# `make run` builds the monitor alone (preset run: no tests, no benchmarks), so that it needs none
# of their tools; the tests' build (preset dev) shares the tree and adds them. A check in `make
# test` configures the run build on a PATH without the tests' tools (tests/build/).
RUN_BUILD_DIR ?= build
RUN_CMAKE_ARGS ?=
configure-run:
	cmake --preset run -B $(RUN_BUILD_DIR) $(RUN_CMAKE_ARGS)

build: deps-run configure-run
	cmake --build $(RUN_BUILD_DIR) -j $(JOBS)

run: build
	scripts/run.sh

dev-build: deps-test
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)

test: dev-build
	ctest --preset dev -j $(JOBS)
	$(MAKE) format-check
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)
	$(MAKE) fuzz-check
	$(MAKE) windows-test
	@if [ "$(FULL)" = 1 ]; then scripts/clean-check.sh; fi

bench: dev-build
	bench/run.sh

# halvix-sample --listen beside Debian's node and process exporters (installed here as references
# only), ENDPOINT_BENCH_SECONDS (default 300) at a 15 s scrape: processor time ratios, unscraped
# cost, and how far its rates and gauges are from the node exporter's, all within one run.
ENDPOINT_BENCH_SECONDS ?= 300
# ENDPOINT_BENCH_CROWD=N starts sleeping processes until the machine lists about N (e.g. 3000).
ENDPOINT_BENCH_CROWD ?= 0
bench-endpoint: dev-build
	scripts/install-deps.sh bench
	/usr/bin/python3 bench/endpoint_goals.py --build build --seconds $(ENDPOINT_BENCH_SECONDS) \
	  --crowd $(ENDPOINT_BENCH_CROWD)

# SOAK_CYCLES (default 10,000) sampler cycles under ASan and LeakSanitizer against a fixture machine
# that changes every cycle: every record checked, no leak, live heap and resident size flat after
# the warm-up. `make test` runs 500 cycles (the unit test sampler_soak_short).
SOAK_CYCLES ?= 10000
soak: deps-test
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS) --target halvix-sampler-soak
	build-asan/halvix-sampler-soak --cycles $(SOAK_CYCLES)

# Every fuzz target over its seed corpus (tests/fuzz/corpus/), then FUZZ_SECONDS more each.
# `make test` replays the corpora and fuzzes each target for a few seconds.
FUZZ_SECONDS ?= 60
fuzz: deps-test
	JOBS=$(JOBS) scripts/fuzz.sh $(FUZZ_SECONDS)
fuzz-check:
	JOBS=$(JOBS) scripts/fuzz.sh 3

# Cross-build for Windows x64 with mingw-w64, and its tests under Wine when Wine is present.
windows:
	@if [ -x scripts/windows.sh ]; then scripts/windows.sh build; else echo "no Windows build yet"; fi
windows-test:
	@if [ -x scripts/windows.sh ]; then scripts/windows.sh test; else echo "no Windows build yet"; fi

footprint: dev-build
	scripts/install-deps.sh footprint
	@if [ -x bench/footprint.sh ]; then bench/footprint.sh; else echo "no footprint measurement yet"; fi

# The real window for SOAK_MINUTES (default 30) under Xvfb, switching views, with its memory per
# minute; fails when the UI process or its web processes grow after the warm-up. `make test` runs
# a two-minute version (e2e_soak_app_short) with a limit only a gross leak crosses.
soak-app: dev-build
	/usr/bin/python3 bench/soak_app.py --build build

# A Debian package of what `cmake --install` installs: build/halvix-app_VERSION_ARCH.deb.
package: build
	cd build && cpack -G DEB

# One style for the whole tree: clang-format for C++, prettier (the page's own package) for TypeScript
# and CSS. `make format` rewrites; `make format-check`, part of `make test`, fails on any drift.
CXX_SOURCES = $(shell git ls-files '*.cpp' '*.hpp' '*.h' '*.cc')
format:
	clang-format -i $(CXX_SOURCES)
	cd page && npm run --silent format
format-check:
	clang-format --dry-run --Werror $(CXX_SOURCES)
	cd page && npm run --silent format:check

deps-run:
	scripts/install-deps.sh run
deps-test:
	scripts/install-deps.sh test
