// The BMP module's file layer: every call the reader and the writer make into the file system.
// The codec (bmp_reader.cpp, bmp_writer.cpp) builds and parses bytes; this layer opens, reads
// at offsets, writes, flushes and replaces, with one file per platform and the same contract
// and messages: bmp_file_posix.cpp and bmp_file_win32.cpp. Not for other subsystems.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/bmp_detail.h"

namespace bmp::detail {

// Outcome (bmp_detail.h) is the result of every file operation.

// Writes size bytes as the file fileName. A regular file, or a new name, is replaced only once the
// whole file is on disk: the bytes go to a temporary file beside it, flushed to disk, which then
// takes the name, so on any failure the previous file stays as it was and no temporary remains.
// A file that may not be opened for writing is not replaced. Anything else that has the name (a
// device, a pipe) is written in place. Failures: SaveOpenFailed, SaveWriteFailed,
// SaveCloseFailed and SaveReplaceFailed with the system's reason, and the platform's refusals
// (POSIX: SaveLinkRefused, SaveNoReader, SaveWriteStalled).
Outcome writeFile(const char* fileName, const std::uint8_t* bytes, std::size_t size);

// Removes the temporary file of a write under way, if there is one; that write then fails.
// Async-signal-safe, callable from any thread.
void removePendingTemporary();

// A file opened for reading at offsets. Only regular files open; a pipe without a writer
// cannot make open hang.
class InputFile {
  public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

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

}  // namespace bmp::detail
