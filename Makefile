# Front door of the tree: `make test` installs what is needed, builds the dev
# configuration (ASan + UBSan) and runs every test.
JOBS ?= $(shell nproc)

.PHONY: test deps configure build bench release package run screenshots tsan fuzz clean

test: deps build
	ctest --preset dev -j $(JOBS)

deps:
	@if [ "$$(id -u)" = 0 ]; then scripts/install-deps; else sudo scripts/install-deps; fi

configure:
	cmake --preset dev

build: configure
	cmake --build --preset dev -j $(JOBS)

release:
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

# The client on this machine: the release build's client folder served by the
# loopback lesson service orvanto-sim (scripts/run-client). Without a display
# it runs under xvfb-run, with a picture of each step in build/run/.
run: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target client orvanto-sim
	scripts/run-client build/release

# The same under Xvfb in any case, a PNG per step in build/run/.
screenshots: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target client orvanto-sim
	scripts/run-client --screenshots build/release

# The installer with the release build's client packed into it.
package:
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target halvin_package
	mkdir -p build/package
	cp build/release/package/halvin build/package/halvin

# Benchmarks run on the release build, never in CI.
bench: release
	@for b in build/release/bin/bench_*; do echo "== $$b"; $$b; done

# Every test under ThreadSanitizer (build/tsan). Not part of `make test`: run
# it before closing work that adds or changes threads.
tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

# libFuzzer runs of every fuzz target with clang (build/fuzz), FUZZ_SECONDS
# each (60), never in CI; see scripts/fuzz for the other knobs.
FUZZ_SECONDS ?= 60
fuzz:
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=$(JOBS) scripts/fuzz

clean:
	rm -rf build
