# Two entry points: `make run` starts Kettlewing, `make test` builds and runs every test
# (normal, sanitizer and fuzz builds; see scripts/test.sh). `make fuzz` fuzzes each target longer.
# Both install missing Debian packages first (as root) through scripts/deps.sh.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test build deps configure bench fuzz clean

deps:
	@scripts/deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run.sh $(BUILD)

test: deps
	@scripts/test.sh

fuzz: deps
	@scripts/fuzz.sh

bench: build
	@scripts/deps.sh bench
	@scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) build-*
