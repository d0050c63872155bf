// Fuzzes both BI_RLE8 expansions against plain reference decoders: decodeRle8 into a flat target
// and the reader's row-aware expandRle8Rows into an image of rows. The same result and the same
// output for any stream and size, and never a byte read or written outside a buffer. The first
// two input bytes choose the flat target's capacity and the image's width and row count; the
// rest is the stream.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "image/bmp_detail.h"
#include "image/pixel_helpers.h"

namespace {

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// A second reading of the codes, written for clarity rather than speed: one byte at a time,
// stopping with false wherever a code runs past either end.
bool referenceDecode(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out,
                     std::size_t capacity) {
    std::size_t at = 0;
    while (at + 2 <= in.size()) {
        const std::uint8_t first = in[at];
        const std::uint8_t second = in[at + 1];
        at += 2;
        if (first > 0) {
            for (int i = 0; i < first; ++i) {
                if (out.size() == capacity) {
                    return false;
                }
                out.push_back(second);
            }
        } else if (second == 1) {
            return true;
        } else if (second == 2) {
            if (at + 2 > in.size()) {
                return false;
            }
            at += 2;
        } else if (second >= 3) {
            for (int i = 0; i < second; ++i) {
                if (at == in.size() || out.size() == capacity) {
                    return false;
                }
                out.push_back(in[at++]);
            }
            at += second % 2;
        }
    }
    return false;
}

using bmp::detail::Rle8Stop;

// The row-aware reading, one pixel at a time: x may run far past the width, where pixels are
// simply not stored.
Rle8Stop referenceRows(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& image,
                       std::int64_t width, std::int64_t rows) {
    std::size_t at = 0;
    std::int64_t x = 0;
    std::int64_t y = 0;
    const auto put = [&](std::uint8_t value) {
        if (x < width) {
            image[static_cast<std::size_t>(y * width + x)] = value;
        }
        ++x;
    };
    while (at + 2 <= in.size()) {
        const std::uint8_t first = in[at];
        const std::uint8_t second = in[at + 1];
        at += 2;
        if (first > 0) {
            for (int i = 0; i < first; ++i) {
                put(second);
            }
        } else if (second == 0) {
            x = 0;
            if (++y == rows) {
                return Rle8Stop::PastLastRow;
            }
        } else if (second == 1) {
            return Rle8Stop::EndOfBitmap;
        } else if (second == 2) {
            if (at + 2 > in.size()) {
                return Rle8Stop::StreamEnded;
            }
            x += in[at];
            y += in[at + 1];
            at += 2;
            if (y >= rows) {
                return Rle8Stop::PastLastRow;
            }
        } else {
            for (int i = 0; i < second; ++i) {
                if (at == in.size()) {
                    return Rle8Stop::StreamEnded;
                }
                put(in[at++]);
            }
            at += second % 2;
        }
    }
    return Rle8Stop::StreamEnded;
}

void checkRows(const std::uint8_t* source, const std::vector<std::uint8_t>& stream,
               std::int64_t width, std::int64_t rows) {
    const auto size = static_cast<std::size_t>(width * rows);
    std::unique_ptr<std::uint8_t[]> image(new std::uint8_t[size]);
    std::memset(image.get(), 0xEE, size);
    const Rle8Stop stop = bmp::detail::expandRle8Rows(
        source, static_cast<std::int64_t>(stream.size()), image.get(), width, rows);
    std::vector<std::uint8_t> expected(size, 0xEE);
    check(stop == referenceRows(stream, expected, width, rows));
    check(std::memcmp(image.get(), expected.data(), size) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t capacity = (std::size_t{data[0]} | std::size_t{data[1]} << 8) % 4097;
    const std::vector<std::uint8_t> stream(data + 2, data + size);

    // Exactly sized heap copies, so that one byte beyond either end is an ASan report.
    std::unique_ptr<std::uint8_t[]> source(new std::uint8_t[stream.size()]);
    if (!stream.empty()) {
        std::memcpy(source.get(), stream.data(), stream.size());
    }
    std::unique_ptr<std::uint8_t[]> target(new std::uint8_t[capacity]);
    std::memset(target.get(), 0xEE, capacity);

    const bool result = decodeRle8(source.get(), static_cast<std::int32_t>(stream.size()),
                                   target.get(), static_cast<std::int32_t>(capacity));
    std::vector<std::uint8_t> expected;
    check(result == referenceDecode(stream, expected, capacity));
    check(expected.empty() || std::memcmp(target.get(), expected.data(), expected.size()) == 0);
    for (std::size_t i = expected.size(); i < capacity; ++i) {
        check(target[i] == 0xEE);
    }
    // Small images, so that rows end, deltas leave and streams overrun often.
    checkRows(source.get(), stream, 1 + data[0] % 16, 1 + data[1] % 16);
    return 0;
}
