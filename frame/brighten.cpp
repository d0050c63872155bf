#include "frame/brighten.h"

#include <cstddef>
#include <cstring>
#include <iterator>

#include "frame/brighten_detail.h"

// x86-64 under GCC and Clang (__x86_64__) or MSVC (_M_X64); the wider sets are compiled per
// function (READBACK_TARGET below), so the rest of the program keeps the x86-64 baseline.
#if defined(__x86_64__) || (defined(_M_X64) && !defined(_M_ARM64EC))
#define READBACK_X86_64 1
#include <immintrin.h>
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
// MSVC compiles any intrinsic in any function and has no target attribute.
#define READBACK_TARGET(set)
#else
#define READBACK_TARGET(set) __attribute__((target(set)))
#endif
#endif

// The rows are packed, so the image is one run of width x height pixels. The vector variants
// add the shift to whole blocks with the alpha lanes of the shift at 0, then put the
// destination's alpha back in: a byte-masked store would cost more than reading the line that
// the store has to fetch anyway. In place the source alpha is the destination alpha, so that
// read is skipped. GCC's auto-vectoriser is not relied on: it drops this loop at some flag sets
// and when source and destination may alias.

namespace {

// Pixels left over after the last whole block, and the definition the variants must match.
void brightenTail(const std::uint8_t* source, std::uint8_t* destination, std::size_t pixelCount,
                  std::uint8_t shift) {
    for (std::size_t p = 0; p < pixelCount; ++p) {
        for (std::size_t c = 0; c < 3; ++c) {
            const unsigned sum = source[p * 4 + c] + unsigned{shift};
            destination[p * 4 + c] = static_cast<std::uint8_t>(sum > 255 ? 255 : sum);
        }
    }
}

void brightenWrapping(const std::uint8_t* source, std::uint8_t* destination, std::size_t pixelCount,
                      int shift) {
    for (std::size_t p = 0; p < pixelCount; ++p) {
        for (std::size_t c = 0; c < 3; ++c) {
            destination[p * 4 + c] = static_cast<std::uint8_t>(source[p * 4 + c] + shift);
        }
    }
}

std::uint64_t loadWord(const std::uint8_t* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

void storeWord(std::uint8_t* bytes, std::uint64_t word) {
    std::memcpy(bytes, &word, sizeof word);
}

// Two pixels per 64-bit word, the saturating byte add done with plain integer operations. The
// masks are built from byte arrays, so the lanes sit right whatever the byte order.
void brightenPortable(const std::uint8_t* source, std::uint8_t* destination, std::size_t pixelCount,
                      std::uint8_t shift) {
    const std::uint8_t addBytes[8] = {shift, shift, shift, 0, shift, shift, shift, 0};
    const std::uint8_t alphaBytes[8] = {0, 0, 0, 0xFF, 0, 0, 0, 0xFF};
    const std::uint64_t add = loadWord(addBytes);
    const std::uint64_t alpha = loadWord(alphaBytes);
    constexpr std::uint64_t HIGH = 0x8080808080808080u;

    const std::size_t words = pixelCount / 2;
    for (std::size_t i = 0; i < words; ++i) {
        const std::uint64_t value = loadWord(source + i * 8);
        // The low seven bits of each byte cannot carry into the next byte.
        const std::uint64_t low = (value & ~HIGH) + (add & ~HIGH);
        const std::uint64_t sum = low ^ ((value ^ add) & HIGH);
        const std::uint64_t carry = ((value & add) | (low & (value | add))) & HIGH;
        const std::uint64_t saturated = sum | ((carry >> 7) * 0xFF);
        const std::uint64_t kept = loadWord(destination + i * 8) & alpha;
        storeWord(destination + i * 8, (saturated & ~alpha) | kept);
    }
    brightenTail(source + words * 8, destination + words * 8, pixelCount - words * 2, shift);
}

bool alwaysAvailable() {
    return true;
}

#if defined(READBACK_X86_64)

// A store that straddles two cache lines costs two, and hostPixels, allocated with new[], starts
// 16 bytes past a page: the first few pixels are done one by one so that every vector store
// lands on a boundary of its own width. A destination that is not even 4-byte aligned never
// will be, and is left as it is.
std::size_t pixelsUntilAligned(const std::uint8_t* destination, std::size_t alignment,
                               std::size_t pixelCount) {
    const std::size_t offset = reinterpret_cast<std::uintptr_t>(destination) % alignment;
    if (offset == 0 || offset % 4 != 0) {
        return 0;
    }
    const std::size_t head = (alignment - offset) / 4;
    return head < pixelCount ? head : pixelCount;
}

// Four pixels per 16-byte block. SSE2 is part of x86-64: no CPU check, no target.
namespace sse2 {
#define BLOCK_TARGET
using Block = __m128i;
inline Block load(const Block* at) {
    return _mm_loadu_si128(at);
}
inline void store(Block* at, Block value) {
    _mm_storeu_si128(at, value);
}
inline Block splat(std::uint32_t pixel) {
    return _mm_set1_epi32(static_cast<int>(pixel));
}
inline Block addSaturated(Block a, Block b) {
    return _mm_adds_epu8(a, b);
}
inline Block keepAlpha(Block sum, Block old, Block alpha) {
    return _mm_or_si128(_mm_andnot_si128(alpha, sum), _mm_and_si128(old, alpha));
}
#include "frame/brighten_blocks.inc"
#undef BLOCK_TARGET
}  // namespace sse2

// Eight pixels per 32-byte block, every function compiled for AVX2 and called only after the
// CPU check.
namespace avx2 {
#define BLOCK_TARGET READBACK_TARGET("avx2")
using Block = __m256i;
BLOCK_TARGET inline Block load(const Block* at) {
    return _mm256_loadu_si256(at);
}
BLOCK_TARGET inline void store(Block* at, Block value) {
    _mm256_storeu_si256(at, value);
}
BLOCK_TARGET inline Block splat(std::uint32_t pixel) {
    return _mm256_set1_epi32(static_cast<int>(pixel));
}
BLOCK_TARGET inline Block addSaturated(Block a, Block b) {
    return _mm256_adds_epu8(a, b);
}
BLOCK_TARGET inline Block keepAlpha(Block sum, Block old, Block alpha) {
    return _mm256_or_si256(_mm256_andnot_si256(alpha, sum), _mm256_and_si256(old, alpha));
}
#include "frame/brighten_blocks.inc"
#undef BLOCK_TARGET
}  // namespace avx2

#if defined(_MSC_VER) && !defined(__clang__)
// AVX2 needs the CPU's flag (leaf 7, EBX bit 5) and the system saving the YMM registers
// (OSXSAVE, then XCR0's SSE and AVX state bits).
bool cpuHasAvx2() {
    int info[4];
    __cpuid(info, 0);
    if (info[0] < 7) {
        return false;
    }
    __cpuid(info, 1);
    const bool osSaves =
        (info[2] & (1 << 27)) != 0 && (info[2] & (1 << 28)) != 0 && (_xgetbv(0) & 0x6) == 0x6;
    __cpuidex(info, 7, 0);
    return osSaves && (info[1] & (1 << 5)) != 0;
}
#else
// The compiler's check covers the CPU flag and the system's saving of the YMM registers.
bool cpuHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}
#endif

constexpr brighten::detail::Variant VARIANTS[] = {
    {"portable", brightenPortable, alwaysAvailable},
    {"sse2", sse2::brightenBlocks, alwaysAvailable},
    {"avx2", avx2::brightenBlocks, cpuHasAvx2},
};

#else

constexpr brighten::detail::Variant VARIANTS[] = {
    {"portable", brightenPortable, alwaysAvailable},
};

#endif

const brighten::detail::Variant& chooseVariant() {
    for (std::size_t i = std::size(VARIANTS); i > 1; --i) {
        if (VARIANTS[i - 1].available()) {
            return VARIANTS[i - 1];
        }
    }
    return VARIANTS[0];
}

}  // namespace

namespace brighten::detail {

std::span<const Variant> variants() {
    return VARIANTS;
}

const Variant& chosenVariant() {
    static const Variant& chosen = chooseVariant();
    return chosen;
}

}  // namespace brighten::detail

void brightenPixels(const std::uint8_t* source, int width, int height, int shift,
                    std::uint8_t* destination) {
    if (source == nullptr || destination == nullptr || width <= 0 || height <= 0) {
        return;
    }
    const std::size_t pixelCount =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (shift < 0) {
        // Only the upper end saturates: a negative shift wraps below 0. The frame never passes
        // one, so the plain loop does.
        brightenWrapping(source, destination, pixelCount, shift);
        return;
    }
    // Every shift from 255 up turns each channel into 255; clamping keeps the sum in range.
    brighten::detail::chosenVariant().run(source, destination, pixelCount,
                                          static_cast<std::uint8_t>(shift > 255 ? 255 : shift));
}
