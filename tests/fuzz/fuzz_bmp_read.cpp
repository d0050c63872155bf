// Fuzzes BmpImage::read with whole files: every input must be read or refused without touching
// memory outside a buffer, and the object must satisfy its invariants either way (pixels the
// raw bytes in RGB(A) order, as the file's masks place them).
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

// Which raw byte of its pixel each byte of pixels comes from: the red/blue exchange for 24 and
// 32 bits, or for 32-bit bit fields the bytes the file's red, green and blue masks select (each
// one whole byte, or the read must have failed) with alpha the byte they leave.
void sourceBytes(const std::uint8_t* data, std::size_t size, std::int32_t bits, int (&from)[4]) {
    const int identity[4] = {0, 1, 2, 3};
    const int exchanged[4] = {2, 1, 0, 3};
    std::memcpy(from, bits >= 24 ? exchanged : identity, sizeof from);
    if (bits == 32 && size >= 66 && le32(data + 30) == 3) {
        int left = 6;
        for (int c = 0; c < 3; ++c) {
            const std::uint32_t mask = le32(data + 54 + 4 * c);
            check(mask != 0 && std::popcount(mask) == 8 && std::countr_zero(mask) % 8 == 0);
            from[c] = std::countr_zero(mask) / 8;
            left -= from[c];
        }
        from[3] = left;
    }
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
    int from[4];
    sourceBytes(data, size, bits, from);
    // Every byte of both arrays is read, so that a short array shows up under ASan.
    for (std::int32_t i = 0; i < image.getDataSize(); ++i) {
        const std::int32_t inPixel = i % step;
        check(pixels[i] == raw[i - inPixel + from[inPixel]]);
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
