# Front door of the tree: `make test` installs what is needed, builds the dev
# configuration (ASan + UBSan) and runs every test.
JOBS ?= $(shell nproc)

.PHONY: test deps configure build bench release package tsan fuzz clean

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
