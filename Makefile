# Front door of the tree: `make test` installs what is needed, builds the dev
# configuration (ASan + UBSan) and runs every test.
JOBS ?= $(shell nproc)

.PHONY: test deps configure build bench release clean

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

# Benchmarks run on the release build, never in CI.
bench: release
	@for b in build/release/bin/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf build
