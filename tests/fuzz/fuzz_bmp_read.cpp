// Fuzzes BmpImage::read with whole files: every input must be read or refused without touching
// memory outside a buffer, and the object must satisfy its invariants either way.
#include <sys/mman.h>
#include <unistd.h>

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

void checkFilled(const BmpImage& image) {
    const std::int32_t bits = image.getBitCount();
    check(bits == 8 || bits == 16 || bits == 24 || bits == 32);
    check(image.getWidth() >= 0 && image.getHeight() >= 0);
    check(std::int64_t{image.getWidth()} * image.getHeight() * bits / 8 == image.getDataSize());
    check(image.getPixels() != nullptr && image.getRawPixels() != nullptr);
    check(image.getErrorMessage() == "No error.");
    const std::uint8_t* raw = image.getRawPixels();
    const std::uint8_t* pixels = image.getPixels();
    const std::int32_t step = bits / 8;
    // Every byte of both arrays is read, so that a short array shows up under ASan.
    for (std::int32_t i = 0; i < image.getDataSize(); ++i) {
        const std::int32_t inPixel = i % step;
        const std::int32_t mirrored =
            step >= 3 && inPixel != 1 && inPixel != 3 ? 2 - inPixel : inPixel;
        check(pixels[i] == raw[i - inPixel + mirrored]);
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
        checkFilled(image);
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
