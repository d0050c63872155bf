// Fuzzes BmpImage::read with whole files: every input must be read or refused without touching
// memory outside a buffer, and the object must satisfy its invariants either way (pixels the
// raw bytes in RGB(A) order, or for 32-bit bit fields the fields the file's masks name).
#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "image/bmp_image.h"

namespace {

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// One memory-backed file for the whole run, reached by its /proc path.
int memoryFile() {
    static const int fd = memfd_create("bmp-fuzz", MFD_CLOEXEC);
    check(fd >= 0);
    return fd;
}

std::uint32_t le32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
           std::uint32_t{at[3]} << 24;
}

// The masks of a 32-bit BI_BITFIELDS file, red, green, blue, alpha (0 where the header holds
// none), or none at all for other files.
bool bitfieldMasks(const std::uint8_t* data, std::size_t size, std::int32_t bits,
                   std::uint32_t (&masks)[4]) {
    if (bits != 32 || size < 66 || le32(data + 30) != 3) {
        return false;
    }
    for (int c = 0; c < 3; ++c) {
        masks[c] = le32(data + 54 + 4 * c);
    }
    masks[3] = le32(data + 14) >= 56 && size >= 70 ? le32(data + 66) : 0;
    return true;
}

// A channel as the masks place it: the field in the top bits of the byte. Without an alpha
// mask, alpha is the byte red, green and blue leave when each is a whole byte, else opaque.
std::uint8_t expectedChannel(std::uint32_t pixel, const std::uint32_t (&masks)[4], int c) {
    std::uint32_t mask = masks[c];
    if (mask == 0) {
        int left = 6;
        for (int k = 0; k < 3; ++k) {
            if (std::popcount(masks[k]) != 8 || std::countr_zero(masks[k]) % 8 != 0) {
                return 255;
            }
            left -= std::countr_zero(masks[k]) / 8;
        }
        mask = std::uint32_t{0xFF} << (8 * left);
    }
    const int bits = std::popcount(mask);
    check(bits >= 1 && bits <= 8);
    return static_cast<std::uint8_t>(((pixel & mask) >> std::countr_zero(mask)) << (8 - bits));
}

void checkFilled(const BmpImage& image, const std::uint8_t* data, std::size_t size) {
    const std::int32_t bits = image.getBitCount();
    check(bits == 8 || bits == 16 || bits == 24 || bits == 32);
    check(image.getWidth() > 0 && image.getHeight() > 0);
    check(std::int64_t{image.getWidth()} * image.getHeight() * bits / 8 == image.getDataSize());
    check(image.getPixels() != nullptr && image.getRawPixels() != nullptr);
    check(image.getErrorMessage() == "No error.");
    const std::uint8_t* raw = image.getRawPixels();
    const std::uint8_t* pixels = image.getPixels();
    const std::int32_t step = bits / 8;
    std::uint32_t masks[4] = {};
    if (bitfieldMasks(data, size, bits, masks)) {
        for (std::int32_t i = 0; i < image.getDataSize(); i += 4) {
            for (int c = 0; c < 4; ++c) {
                check(pixels[i + c] == expectedChannel(le32(raw + i), masks, c));
            }
        }
        return;
    }
    // Every byte of both arrays is read, so that a short array shows up under ASan: the raw
    // bytes, red and blue exchanged for 24 and 32 bits.
    const int exchanged[4] = {2, 1, 0, 3};
    for (std::int32_t i = 0; i < image.getDataSize(); ++i) {
        const std::int32_t inPixel = i % step;
        const int from = bits >= 24 ? exchanged[inPixel] : inPixel;
        check(pixels[i] == raw[i - inPixel + from]);
    }
}

void checkEmpty(const BmpImage& image) {
    check(image.getWidth() == 0 && image.getHeight() == 0);
    check(image.getBitCount() == 0 && image.getDataSize() == 0);
    check(image.getPixels() == nullptr && image.getRawPixels() == nullptr);
    check(image.getErrorMessage() != "No error." && !image.getErrorMessage().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = memoryFile();
    check(ftruncate(fd, 0) == 0);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t wrote = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        check(wrote > 0);
        done += static_cast<std::size_t>(wrote);
    }
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);

    BmpImage image;
    if (image.read(path.c_str())) {
        checkFilled(image, data, size);
        const BmpImage copy(image);
        check(copy.getDataSize() == image.getDataSize());
        check(image.getDataSize() == 0 ||
              std::memcmp(copy.getPixels(), image.getPixels(),
                          static_cast<std::size_t>(image.getDataSize())) == 0);
    } else {
        checkEmpty(image);
    }
    return 0;
}
