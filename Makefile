# The README's two commands: `make run` and `make test`. Both install what is missing first.
SHELL := /bin/bash
JOBS ?= $(shell nproc)

.PHONY: run test build bench windows windows-test footprint package deps-run deps-test

build: deps-run
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)

run: build
	scripts/run.sh

test: deps-test
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)
	ctest --preset dev -j $(JOBS)
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)
	$(MAKE) windows-test
	@if [ "$(FULL)" = 1 ]; then scripts/clean-check.sh; fi

bench: build
	bench/run.sh

# Cross-build for Windows x64 with mingw-w64, and its tests under Wine when Wine is present.
windows:
	@if [ -x scripts/windows.sh ]; then scripts/windows.sh build; else echo "no Windows build yet"; fi
windows-test:
	@if [ -x scripts/windows.sh ]; then scripts/windows.sh test; else echo "no Windows build yet"; fi

footprint: build
	@if [ -x bench/footprint.sh ]; then bench/footprint.sh; else echo "no footprint measurement yet"; fi

# A Debian package of what `cmake --install` installs: build/halvix-app_VERSION_ARCH.deb.
package: build
	cd build && cpack -G DEB

deps-run:
	scripts/install-deps.sh run
deps-test:
	scripts/install-deps.sh test
