// The pieces of readback-micro-bench: each file registers its benchmarks under fixed names,
// and micro_main.cpp prints the ratios between them after Google Benchmark's own table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/state.h"

namespace bench {

// The program's image.
inline constexpr auto IMAGE_BYTES = static_cast<std::size_t>(IMAGE_DATA_SIZE);

// Two 1 MiB buffers, allocated the way the program allocates hostPixels (new[]) and touched
// once, shared by every benchmark so that they all work on the same memory.
std::uint8_t* sourceImage();
std::uint8_t* destinationImage();

// "memcpy", "brighten/<variant>/separate", "brighten/<variant>/in_place" for every variant the
// CPU runs, and "brightenPixels/separate" and "brightenPixels/in_place" for the shipped entry.
void registerBrightenBenchmarks();

// "bmp_save" (BmpImage::save of the screenshot), "fwrite_raw" (fopen, fwrite, fclose of the
// same 1 MiB) and "write_fsync_raw" (open, write, fsync, close: durable, as the writer makes
// its file). Not built without the image library.
void registerBmpBenchmarks();

// "registry/fake_platform": the registry's own work against a platform that answers at once;
// "registry/driver" as well when withDriver (a context is current on the real driver).
void registerRegistryBenchmarks(bool withDriver);

}  // namespace bench
