BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test run bench clean

all: build

deps:
	@bash scripts/ensure-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@bash scripts/run-tests $(BUILD)

run: build
	@$(BUILD)/src/tavrin

bench: build
	@for b in $(BUILD)/bench/tavrin_*_bench; do $$b; done

clean:
	rm -rf $(BUILD)
