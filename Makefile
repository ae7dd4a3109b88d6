BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test run bench fuzz sanitize tsan clean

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

# libFuzzer targets (clang), each run for FUZZ_SECONDS (default 60), then the reproducers.
fuzz: deps
	@bash scripts/fuzz

# The whole suite built with AddressSanitizer + UndefinedBehaviorSanitizer.
sanitize: deps
	@bash scripts/sanitize

# The logic tests built with ThreadSanitizer (preset "tsan", folder build-tsan).
tsan: deps
	@cmake --preset tsan
	@cmake --build --preset tsan -j $(JOBS)
	@ctest --preset tsan -j $(JOBS)

clean:
	rm -rf $(BUILD)
