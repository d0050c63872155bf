/*
 * Times writing the same image to disk in three ways: through BmpImage::save, through buffered
 * stdio, and through a plain write followed by fsync. Each body first asks for the shared scratch
 * directory, which the first call creates, and skips itself if there is none. The path and the
 * source pixels are fetched ahead of the timed loop, so only the file work is measured.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "app/state.h"
#include "bench/micro_bench.h"
#include "image/bmp_image.h"

namespace {

// Both benchmarks write into one private directory under TMPDIR, replacing their file on every
// iteration, as the screenshot command replaces "screenshot.bmp".
const std::string& scratchDirectory() {
    // The lambda runs once, on the first call; a failure is kept as an empty string, which each
    // benchmark tests before it builds a path.
    static const std::string directory = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr ? base : "/tmp") + "/readback-bench.XXXXXX";
        // mkdtemp replaces the X's inside the string's own buffer, so afterwards `pattern` holds
        // the name of the directory made.
        if (mkdtemp(pattern.data()) == nullptr) {
            return std::string();
        }
        std::atexit([] {
            std::remove((scratchDirectory() + "/screenshot.bmp").c_str());
            std::remove((scratchDirectory() + "/raw.bin").c_str());
            rmdir(scratchDirectory().c_str());
        });
        return pattern;
    }();
    return directory;
}

void saveScreenshot(benchmark::State& state) {
    if (scratchDirectory().empty()) {
        state.SkipWithError("no scratch directory");
        return;
    }
    const std::string path = scratchDirectory() + "/screenshot.bmp";
    const std::uint8_t* pixels = bench::sourceImage();
    BmpImage image;
    for (auto _ : state) {
        if (!image.save(path.c_str(), IMAGE_WIDTH, IMAGE_HEIGHT, CHANNEL_COUNT, pixels)) {
            // SkipWithError only marks the run as failed and does not leave the loop, hence the
            // break.
            state.SkipWithError(image.getErrorMessage().c_str());
            break;
        }
    }
    // Counts the 1,048,576 pixel bytes per iteration and not the BMP headers, so the rate has the
    // same base as the raw writes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bench::IMAGE_BYTES));
}

// Nothing is synced here, so the time covers handing the bytes to the system, not their arrival on
// the disk.
void writeRaw(benchmark::State& state) {
    if (scratchDirectory().empty()) {
        state.SkipWithError("no scratch directory");
        return;
    }
    const std::string path = scratchDirectory() + "/raw.bin";
    const std::uint8_t* pixels = bench::sourceImage();
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        // The null test must come first, as it keeps fwrite from being called without a stream; a
        // short count is a failure too.
        if (file == nullptr ||
            std::fwrite(pixels, 1, bench::IMAGE_BYTES, file) != bench::IMAGE_BYTES) {
            state.SkipWithError("raw write failed");
            if (file != nullptr) {
                std::fclose(file);
            }
            break;
        }
        std::fclose(file);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bench::IMAGE_BYTES));
}

// The same bytes made durable as the writer makes its file (it syncs before it renames), to
// tell the writer's own cost from the disk's.
void writeRawAndSync(benchmark::State& state) {
    if (scratchDirectory().empty()) {
        state.SkipWithError("no scratch directory");
        return;
    }
    const std::string path = scratchDirectory() + "/raw.bin";
    const std::uint8_t* pixels = bench::sourceImage();
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // The chain stops at the first step that fails, so fsync runs only after a full write; a
        // partial write is not resumed but ends the benchmark.
        const bool written =
            fd >= 0 &&
            write(fd, pixels, bench::IMAGE_BYTES) == static_cast<ssize_t>(bench::IMAGE_BYTES) &&
            fsync(fd) == 0;
        // Closes on failure as well; only a failed open leaves nothing to close.
        if (fd >= 0) {
            close(fd);
        }
        if (!written) {
            state.SkipWithError("raw write failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bench::IMAGE_BYTES));
}

}  // namespace

namespace bench {

// RatioReporter in micro_main.cpp finds the results by these exact names, so a rename there and
// here must go together. Real time is used because waiting for the disk hardly shows in CPU time.
void registerBmpBenchmarks() {
    benchmark::RegisterBenchmark("bmp_save", saveScreenshot)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("write_fsync_raw", writeRawAndSync)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("fwrite_raw", writeRaw)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
}

}  // namespace bench
