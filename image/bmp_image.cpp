#include "image/bmp_image.h"

#include <cstring>
#include <iostream>
#include <locale>
#include <new>
#include <sstream>

#include "image/bmp_detail.h"

using bmp::detail::Message;
using bmp::detail::messageText;

namespace {

// A copy of the first size bytes of source, null for a null source; reports a failed allocation
// through ok rather than by throwing.
std::unique_ptr<std::uint8_t[]> copyBytes(const std::uint8_t* source, std::int32_t size, bool& ok) {
    if (source == nullptr) {
        return nullptr;
    }
    const auto count = static_cast<std::size_t>(size > 0 ? size : 0);
    std::unique_ptr<std::uint8_t[]> copy(new (std::nothrow) std::uint8_t[count]);
    if (!copy) {
        ok = false;
        return nullptr;
    }
    if (count > 0) {
        std::memcpy(copy.get(), source, count);
    }
    return copy;
}

}  // namespace

BmpImage::BmpImage()
    : width(0), height(0), bitCount(0), dataSize(0), errorMessage(messageText(Message::NoError)) {}

BmpImage::BmpImage(const BmpImage& other) : BmpImage() {
    *this = other;
}

BmpImage& BmpImage::operator=(const BmpImage& other) {
    if (this == &other) {
        return *this;
    }
    bool ok = true;
    std::unique_ptr<std::uint8_t[]> rawCopy = copyBytes(other.rawPixels.get(), other.dataSize, ok);
    std::unique_ptr<std::uint8_t[]> pixelCopy = copyBytes(other.pixels.get(), other.dataSize, ok);
    if (!ok) {
        // Half a copy would break the invariants; an empty image says plainly what happened.
        reset();
        errorMessage = messageText(Message::OutOfMemory);
        return *this;
    }
    width = other.width;
    height = other.height;
    bitCount = other.bitCount;
    dataSize = other.dataSize;
    rawPixels = std::move(rawCopy);
    pixels = std::move(pixelCopy);
    errorMessage = other.errorMessage;
    return *this;
}

void BmpImage::reset() {
    width = 0;
    height = 0;
    bitCount = 0;
    dataSize = 0;
    rawPixels.reset();
    pixels.reset();
    errorMessage = messageText(Message::NoError);
}

void BmpImage::printInfo() const {
    // Built apart from std::cout so that its number format, whatever it is now, plays no part.
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << "===== Bmp =====\n"
         << "Width: " << width << " pixels\n"
         << "Height: " << height << " pixels\n"
         << "Bit Count: " << bitCount << " bits\n"
         << "Data Size: " << dataSize << " bytes\n"
         << '\n';
    std::cout << text.str() << std::flush;
}
