// Test helpers for the image tests: BMP files built byte by byte in the test code, and a cap on
// the size of the files this process writes.
#pragma once

#include <stdlib.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <initializer_list>

#include <gtest/gtest.h>

#include "tests/support/files.h"

namespace readback::test {

inline void putLe16(Bytes& bytes, std::size_t at, std::uint32_t value) {
    bytes.at(at) = static_cast<std::uint8_t>(value);
    bytes.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}

inline void putLe32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    putLe16(bytes, at, value & 0xFFFF);
    putLe16(bytes, at + 2, value >> 16);
}

inline std::uint32_t le32(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes.at(at)) | std::uint32_t{bytes.at(at + 1)} << 8 |
           std::uint32_t{bytes.at(at + 2)} << 16 | std::uint32_t{bytes.at(at + 3)} << 24;
}

inline std::uint32_t le16(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes.at(at)) | std::uint32_t{bytes.at(at + 1)} << 8;
}

// The header fields a test chooses; the rest are what a plain writer would put there.
struct Header {
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::int32_t bitCount = 24;
    std::uint32_t compression = 0;
    std::uint32_t infoSize = 40;
    // -1: right after the info header and the extra bytes, where the pixels start.
    std::int64_t offBits = -1;
};

// "BM", the file header and the info header (infoSize bytes, at least 40), then `extra` (masks,
// a colour table) and `pixels`. bfOffBits points at `pixels` unless the header says otherwise.
inline Bytes makeBmp(const Header& header, const Bytes& extra, const Bytes& pixels) {
    Bytes file(14 + header.infoSize, 0);
    file[0] = 'B';
    file[1] = 'M';
    const std::size_t pixelStart = file.size() + extra.size();
    putLe32(file, 2, static_cast<std::uint32_t>(pixelStart + pixels.size()));
    putLe32(file, 10, static_cast<std::uint32_t>(header.offBits < 0 ? pixelStart : header.offBits));
    putLe32(file, 14, header.infoSize);
    putLe32(file, 18, static_cast<std::uint32_t>(header.width));
    putLe32(file, 22, static_cast<std::uint32_t>(header.height));
    putLe16(file, 26, 1);
    putLe16(file, 28, static_cast<std::uint32_t>(header.bitCount));
    putLe32(file, 30, header.compression);
    putLe32(file, 34, static_cast<std::uint32_t>(pixels.size()));
    file.insert(file.end(), extra.begin(), extra.end());
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

inline Bytes masks(std::uint32_t red, std::uint32_t green, std::uint32_t blue,
                   std::uint32_t alpha) {
    Bytes bytes(16, 0);
    putLe32(bytes, 0, red);
    putLe32(bytes, 4, green);
    putLe32(bytes, 8, blue);
    putLe32(bytes, 12, alpha);
    return bytes;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Caps the size of files this process writes while it lives; writes past it fail with EFBIG.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
        const rlimit limit = {bytes, previous.rlim_max};
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit previous = {};
    void (*previousHandler)(int) = SIG_DFL;
};

}  // namespace readback::test
