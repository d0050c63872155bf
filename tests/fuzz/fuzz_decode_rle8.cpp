// Fuzzes decodeRle8 against a plain reference decoder: the same result and the same output for
// any stream and target size, and never a byte read or written outside either buffer. The
// first two input bytes choose the target's capacity; the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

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
    return 0;
}
