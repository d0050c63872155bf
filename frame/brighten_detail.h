// Internals of brightenPixels, for its tests and benchmarks: every variant of the filter built
// into this program, whether this machine can run it, and the one brightenPixels uses.
// Every variant gives the same bytes; they differ only in speed. They take a pixel count, a
// shift of 0..255 (brightenPixels clamps larger ones to 255) and no null buffers.
//     for (const brighten::detail::Variant& v : brighten::detail::variants()) { if (v.available())
//     v.run(...); }
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace brighten::detail {

// Adds shift to R, G and B of pixelCount RGBA pixels, saturating at 255, and leaves the
// destination's alpha as it was. source may equal destination; other overlaps are not allowed.
using Filter = void (*)(const std::uint8_t* source, std::uint8_t* destination,
                        std::size_t pixelCount, std::uint8_t shift);

struct Variant {
    const char* name;  // "portable", "sse2", "avx2"
    Filter run;
    bool (*available)();  // whether this CPU can run it
};

// The variants of this build, slowest first: "portable" everywhere, then "sse2" and "avx2"
// on x86-64.
std::span<const Variant> variants();

// The fastest available variant, chosen once per process: AVX2 when the CPU reports it, else
// SSE2 on x86-64, else the portable one.
const Variant& chosenVariant();

}  // namespace brighten::detail
