/*
 * Measures the brightening filter against memcpy on one shared pair of 1 MiB buffers. Every
 * variant the CPU can run is timed directly, and brightenPixels is timed as callers use it, both
 * from one buffer to the other and in place. All bodies report bytes processed, from which the
 * reporter in micro_main.cpp forms its ratios to memcpy.
 */
#include "frame/brighten.h"

#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "app/state.h"
#include "bench/micro_bench.h"
#include "frame/brighten_detail.h"

namespace {

// Keeps the low byte of i * 31 + seed: with seed 3 the bytes run 3, 34, 65 and so on, and at i = 9
// the sum 282 wraps to 26. As 31 is odd, all 256 values occur before the pattern repeats.
std::uint8_t* makeImage(std::uint8_t seed) {
    auto* image = new std::uint8_t[bench::IMAGE_BYTES];
    for (std::size_t i = 0; i < bench::IMAGE_BYTES; ++i) {
        image[i] = static_cast<std::uint8_t>(i * 31 + seed);
    }
    return image;
}

void setImageBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bench::IMAGE_BYTES));
}

void memcpyImage(benchmark::State& state) {
    std::uint8_t* source = bench::sourceImage();
    std::uint8_t* destination = bench::destinationImage();
    for (auto _ : state) {
        std::memcpy(destination, source, bench::IMAGE_BYTES);
        // These two calls make the compiler treat the written bytes as used, so it cannot drop the
        // copy.
        benchmark::DoNotOptimize(destination);
        benchmark::ClobberMemory();
    }
    setImageBytes(state);
}

// The shift walks 1..199 as in the frame loop; the filter's speed does not depend on it.
void runFilter(benchmark::State& state, brighten::detail::Filter filter, bool inPlace) {
    std::uint8_t* source = bench::sourceImage();
    // In place, each pass brightens the result of the one before, so sourceImage does not keep its
    // first contents for later benchmarks.
    std::uint8_t* destination = inPlace ? source : bench::destinationImage();
    int shift = 0;
    for (auto _ : state) {
        shift = shift % 199 + 1;
        // The filter takes a count of pixels, not bytes: 1,048,576 / 4 = 262,144. The shift is at
        // most 199, so the cast loses nothing.
        filter(source, destination, bench::IMAGE_BYTES / CHANNEL_COUNT,
               static_cast<std::uint8_t>(shift));
        benchmark::DoNotOptimize(destination);
        benchmark::ClobberMemory();
    }
    setImageBytes(state);
}

void runBrightenPixels(benchmark::State& state, bool inPlace) {
    std::uint8_t* source = bench::sourceImage();
    std::uint8_t* destination = inPlace ? source : bench::destinationImage();
    int shift = 0;
    for (auto _ : state) {
        shift = shift % 199 + 1;
        brightenPixels(source, IMAGE_WIDTH, IMAGE_HEIGHT, shift, destination);
        benchmark::DoNotOptimize(destination);
        benchmark::ClobberMemory();
    }
    setImageBytes(state);
}

}  // namespace

namespace bench {

std::uint8_t* sourceImage() {
    // Filled on the first call and kept until the process ends; callers share the buffer and must
    // not delete it.
    static std::uint8_t* const image = makeImage(3);
    return image;
}

std::uint8_t* destinationImage() {
    static std::uint8_t* const image = makeImage(101);
    return image;
}

void registerBrightenBenchmarks() {
    benchmark::RegisterBenchmark("memcpy", memcpyImage)->UseRealTime();
    for (const brighten::detail::Variant& variant : brighten::detail::variants()) {
        // Running a variant the CPU lacks instructions for would end the process, so it is not
        // even registered.
        if (!variant.available()) {
            continue;
        }
        // The reporter selects by the prefix "brighten" and checks only names starting with
        // "brightenPixels/" against the target.
        const std::string name = std::string("brighten/") + variant.name;
        benchmark::RegisterBenchmark((name + "/separate").c_str(), runFilter, variant.run, false)
            ->UseRealTime();
        benchmark::RegisterBenchmark((name + "/in_place").c_str(), runFilter, variant.run, true)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("brightenPixels/separate", runBrightenPixels, false)
        ->UseRealTime();
    benchmark::RegisterBenchmark("brightenPixels/in_place", runBrightenPixels, true)->UseRealTime();
}

}  // namespace bench
