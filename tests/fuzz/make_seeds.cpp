// Writes the fuzzers' seed corpus: BMP files of every layout the reader accepts (made by the
// writer and by hand) into the first directory, BI_RLE8 inputs (two capacity bytes, then the
// stream) into the second.
//   make_seeds <bmp corpus dir> <rle8 corpus dir>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "image/bmp_image.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

bool writeFile(const std::string& path, const Bytes& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

void putLe32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// A 40-byte-header file with the given fields, followed by `extra` and `pixels`.
Bytes handMade(std::int32_t width, std::int32_t height, std::uint16_t bits,
               std::uint32_t compression, const Bytes& extra, const Bytes& pixels) {
    Bytes file(54, 0);
    file[0] = 'B';
    file[1] = 'M';
    putLe32(file, 2, static_cast<std::uint32_t>(54 + extra.size() + pixels.size()));
    putLe32(file, 10, static_cast<std::uint32_t>(54 + extra.size()));
    putLe32(file, 14, 40);
    putLe32(file, 18, static_cast<std::uint32_t>(width));
    putLe32(file, 22, static_cast<std::uint32_t>(height));
    file[26] = 1;
    file[28] = static_cast<std::uint8_t>(bits);
    file[29] = static_cast<std::uint8_t>(bits >> 8);
    putLe32(file, 30, compression);
    file.insert(file.end(), extra.begin(), extra.end());
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_seeds <bmp corpus dir> <rle8 corpus dir>\n");
        return 2;
    }
    const std::string bmpDir = argv[1];
    const std::string rleDir = argv[2];
    bool ok = true;

    Bytes pattern(5 * 3 * 4);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        pattern[i] = static_cast<std::uint8_t>(i * 29 + 7);
    }
    int count = 0;
    for (int channels = 1; channels <= 4; ++channels) {
        for (int height : {3, -3}) {
            BmpImage image;
            const std::string path = bmpDir + "/saved-" + std::to_string(count++) + ".bmp";
            ok = image.save(path.c_str(), 5, height, channels, pattern.data()) && ok;
        }
    }
    const Bytes rle = {0x03, 0x07, 0x00, 0x03, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00,
                       0x06, 0x09, 0x00, 0x02, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01};
    Bytes masks(16, 0);
    putLe32(masks, 0, 0x00FF0000);
    putLe32(masks, 4, 0x0000FF00);
    putLe32(masks, 8, 0x000000FF);
    putLe32(masks, 12, 0xFF000000);
    ok = writeFile(bmpDir + "/rle8.bmp", handMade(6, 2, 8, 1, Bytes(1024, 0x40), rle)) && ok;
    ok = writeFile(bmpDir + "/bitfields.bmp", handMade(2, -2, 32, 3, masks, Bytes(16, 0x5A))) && ok;
    ok = writeFile(bmpDir + "/rgb16.bmp", handMade(3, 2, 16, 0, {}, Bytes(16, 0x1F))) && ok;
    // Three masks after a 40-byte header, red and blue moved; and a V5 header holding four.
    Bytes threeMasks(masks.begin(), masks.begin() + 12);
    putLe32(threeMasks, 0, 0x000000FF);
    putLe32(threeMasks, 8, 0x00FF0000);
    ok = writeFile(bmpDir + "/bitfields-40.bmp",
                   handMade(2, 2, 32, 3, threeMasks, Bytes(16, 0xA5))) &&
         ok;
    Bytes v5 = handMade(2, 2, 32, 3, Bytes(124 - 40, 0), Bytes(16, 0x3C));
    putLe32(v5, 14, 124);
    std::copy(masks.begin(), masks.end(), v5.begin() + 54);
    ok = writeFile(bmpDir + "/bitfields-v5.bmp", v5) && ok;
    // Fields at other shifts and of other widths: green 0x00000FF0 after a 40-byte header, and
    // 5-5-5 with a 1-bit alpha in a V5 header.
    Bytes shifted(masks.begin(), masks.begin() + 12);
    putLe32(shifted, 4, 0x00000FF0);
    putLe32(shifted, 8, 0x0000000F);
    ok = writeFile(bmpDir + "/bitfields-shifted.bmp",
                   handMade(2, 2, 32, 3, shifted, Bytes(16, 0x96))) &&
         ok;
    Bytes narrow = v5;
    putLe32(narrow, 54, 0x7C00);
    putLe32(narrow, 58, 0x03E0);
    putLe32(narrow, 62, 0x001F);
    putLe32(narrow, 66, 0x8000);
    ok = writeFile(bmpDir + "/bitfields-555-v5.bmp", narrow) && ok;
    // RLE8 rows as ImageMagick writes odd widths (padded to four pixels), and a delta that
    // leaves rows unwritten.
    const Bytes paddedRows = {0x04, 0x01, 0x00, 0x00, 0x03, 0x02, 0x01, 0x00, 0x00,
                              0x00, 0x00, 0x02, 0x01, 0x01, 0x02, 0x05, 0x00, 0x01};
    ok = writeFile(bmpDir + "/rle8-rows.bmp", handMade(3, 4, 8, 1, Bytes(64, 0x20), paddedRows)) &&
         ok;
    // The same rows cut inside the last one: a stream that ends before its end-of-bitmap code.
    const Bytes cutRows(paddedRows.begin(), paddedRows.end() - 5);
    ok = writeFile(bmpDir + "/rle8-cut.bmp", handMade(3, 4, 8, 1, Bytes(64, 0x20), cutRows)) && ok;

    const Bytes streams[] = {
        rle,
        {0x00, 0x05, 0x01, 0x02, 0x03, 0x04, 0x05, 0x00, 0x00, 0x01},
        {0x00, 0x02, 0x04, 0x04, 0xFF, 0x11, 0x00, 0x00},
        {0x7F, 0x01, 0x00, 0xFF},
        paddedRows,
    };
    for (std::size_t i = 0; i < std::size(streams); ++i) {
        Bytes input = {static_cast<std::uint8_t>(12 + i * 40), 0};
        input.insert(input.end(), streams[i].begin(), streams[i].end());
        ok = writeFile(rleDir + "/stream-" + std::to_string(i), input) && ok;
    }
    if (!ok) {
        std::fprintf(stderr, "make_seeds: could not write the corpus\n");
        return 1;
    }
    return 0;
}
