# The benchmarks. Included by the Makefile.
.PHONY: bench-build bench bench-process

# Benchmarks, in a release build of their own; docs/performance.md has the
# figures. `bench`: the parts of a frame against copying the frame's bytes.
# `bench-process`: the whole program in a pseudo-terminal against a program
# that only writes the same frames. The machine is shared and noisy, so both
# report ratios within one run and the spread over repetitions.
BENCH_ARGS   ?=
BENCH_SIZE   ?= 400x120
BENCH_FRAMES ?= 1000
BENCH_RUNS   ?= 5

## build the benchmarks in build/bench
bench-build:
	scripts/need-packages libbenchmark-dev
	$(CONFIGURE) -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=Release -DGLYPHFALL_TESTS=OFF -DGLYPHFALL_BENCH=ON
	cmake --build $(BUILD)/bench -j $(JOBS)

## the parts of a frame against a memcpy of its bytes (BENCH_ARGS)
bench: bench-build
	$(BUILD)/bench/bench/frame_bench $(BENCH_ARGS)

## the whole program in a pseudo-terminal against a program that only writes its frames
bench-process: bench-build
	$(BUILD)/bench/bench/process_measure $(BUILD)/bench/glyphfall $(BENCH_SIZE) $(BENCH_FRAMES) $(BENCH_RUNS)
