// BmpImage: one image's size and pixel bytes, with the BMP writer (save) and the BMP reader
// (read). The reader parses files from outside the program: it accepts 8, 16, 24 and 32 bits
// per pixel, BI_RGB, BI_RLE8 (placed row by row; pixels no code writes are 0) and BI_BITFIELDS
// data (masks where the header size puts them; 32-bit channels from the bytes the masks name),
// top-down and bottom-up rows, and refuses anything else, zero sizes, sizes past its caps and
// uncompressed rows cut short, leaving the object empty. It never applies a colour table: 8-bit
// images yield palette indices. The writer replaces its target only once the whole file is
// written, so a failed save leaves an earlier file intact. Neither prints nor throws; the
// outcome is the boolean result and errorMessage. A name that is a symbolic link is followed
// only where the kernel's protected_symlinks rule would follow it; a pipe or device gets at
// most about a second.
//   BmpImage image;
//   if (!image.save("shot.bmp", 512, 512, 4, rgba)) { report(image.getErrorMessage()); }
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class BmpImage {
  public:
    BmpImage();
    // Copies the sizes, the message and each array that is not null (its first dataSize
    // bytes). Should memory run out, the copy is left empty with a message saying so.
    BmpImage(const BmpImage& other);
    BmpImage& operator=(const BmpImage& other);
    ~BmpImage() = default;

    // Back to the empty state: sizes 0, arrays released, message "No error.".
    void reset();

    // Writes the width, height, bit count and data size block to standard output.
    void printInfo() const;

    // Loads a BMP file. True when the object now holds the image, rows top to bottom; on false
    // the object is empty and errorMessage says why.
    bool read(const char* fileName);

    // Writes imageHeight rows of imageWidth x channelCount bytes (1 to 4 channels: grey index, two
    // raw bytes, RGB or RGBA) as an uncompressed BMP. A positive height is written bottom-up, a
    // negative one top-down, the rows in the caller's order either way. Changes only
    // errorMessage; data is read, never changed.
    bool save(const char* fileName, std::int32_t imageWidth, std::int32_t imageHeight,
              std::int32_t channelCount, const std::uint8_t* data);

    std::int32_t getWidth() const { return width; }
    std::int32_t getHeight() const { return height; }
    std::int32_t getBitCount() const { return bitCount; }
    std::int32_t getDataSize() const { return dataSize; }
    // Rows top first, padding removed, in the file's byte order (BGR(A) for 24 and 32 bits).
    const std::uint8_t* getRawPixels() const { return rawPixels.get(); }
    // dataSize bytes: the same rows with 24- and 32-bit pixels in RGB(A) order (32-bit bit
    // fields: each channel from the byte its mask names, alpha from the byte left over).
    const std::uint8_t* getPixels() const { return pixels.get(); }
    const std::string& getErrorMessage() const { return errorMessage; }

  private:
    std::int32_t width;
    std::int32_t height;
    std::int32_t bitCount;
    std::int32_t dataSize;
    std::unique_ptr<std::uint8_t[]> rawPixels;
    std::unique_ptr<std::uint8_t[]> pixels;
    std::string errorMessage;
};
