// Reading an untrusted file at offsets, as the BMP reader does: opening it (regular files only)
// and reading at offsets, one file per platform (random_access_file_posix.cpp and
// random_access_file_win32.cpp). Writing goes through safe_file.h.
//     RandomAccessFile file;
//     if (file.open(name) && file.readAt(0, header, 54) == 54) { ... }
#pragma once

#include <cstddef>
#include <cstdint>

// A file opened for reading at offsets. Only regular files open; a pipe without a writer
// cannot make open hang.
class RandomAccessFile {
  public:
    RandomAccessFile() = default;
    ~RandomAccessFile();
    RandomAccessFile(const RandomAccessFile&) = delete;
    RandomAccessFile& operator=(const RandomAccessFile&) = delete;

    // False when the name cannot be opened or is not a regular file.
    bool open(const char* fileName);

    // The file's length in bytes when it was opened.
    std::int64_t length() const { return fileLength; }

    // Reads up to size bytes at offset: the count read, short only at the end of the file, or
    // -1 with the reason in errno.
    std::int64_t readAt(std::int64_t offset, std::uint8_t* bytes, std::int64_t size);

  private:
    std::intptr_t handle = -1;  // a descriptor, or a HANDLE; -1 when not open
    std::int64_t fileLength = 0;
};
