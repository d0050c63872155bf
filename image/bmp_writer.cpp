// BmpImage::save: the BMP writer. The whole file is assembled in memory and written with one
// call; a regular file is replaced by renaming a finished temporary file over it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "image/bmp_detail.h"
#include "image/bmp_image.h"
#include "image/pixel_helpers.h"

using bmp::detail::composeMessage;
using bmp::detail::Message;

namespace {

constexpr std::int32_t PIXELS_PER_METRE = 2835;  // 72 dots per inch
constexpr int TEMPORARY_NAME_ATTEMPTS = 100;

void putLe16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void putLe32(std::uint8_t* at, std::uint32_t value) {
    putLe16(at, value & 0xFFFF);
    putLe16(at + 2, value >> 16);
}

struct Outcome {
    Message message;
    int errorNumber;
};

// Where the bytes go. A regular file (or a link to one) or a new name is replaced through a
// temporary file beside it; anything else that exists (a device such as /dev/full, a pipe, a
// directory, a dangling link) is opened in place, as renaming over it would replace the device
// or the link itself rather than write to it.
struct Target {
    std::string path;
    bool replace = false;
    bool existed = false;
    struct stat info = {};
};

Target resolveTarget(const char* fileName) {
    Target target;
    target.path = fileName;
    struct stat info = {};
    if (*fileName == '\0') {
        return target;  // no name: the open fails, and no temporary appears in the directory
    }
    if (lstat(fileName, &info) != 0) {
        target.replace = true;  // a new file; a path that cannot be reached fails at the open
        return target;
    }
    if (S_ISLNK(info.st_mode)) {
        // A buffer of the size realpath requires, rather than one it allocates, so that the
        // fortified build checks the call.
        char real[PATH_MAX];
        if (realpath(fileName, real) != nullptr) {
            target.path = real;
            if (stat(target.path.c_str(), &info) != 0) {
                target.path = fileName;
                return target;
            }
        }
    }
    if (S_ISREG(info.st_mode)) {
        target.replace = true;
        target.existed = true;
        target.info = info;
    } else {
        target.path = fileName;
    }
    return target;
}

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t size) {
    constexpr std::size_t CHUNK = std::size_t{1} << 30;  // write() takes at most about 2 GiB
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size < CHUNK ? size : CHUNK);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (written == 0) {
            errno = EIO;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

Outcome failure(Message message) {
    return {message, errno};
}

Outcome writeInPlace(const Target& target, const std::uint8_t* bytes, std::size_t size) {
    // Non-blocking only for the open, so that a pipe without a reader fails instead of hanging.
    const int fd =
        ::open(target.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        return failure(Message::SaveOpenFailed);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    if (!writeAll(fd, bytes, size)) {
        const Outcome outcome = failure(Message::SaveWriteFailed);
        ::close(fd);
        return outcome;
    }
    if (::close(fd) != 0) {
        return failure(Message::SaveCloseFailed);
    }
    return {Message::NoError, 0};
}

std::string temporaryName(const std::string& path, int attempt) {
    const std::size_t slash = path.rfind('/');
    const std::size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, baseStart) + "." + path.substr(baseStart) + "." +
           std::to_string(::getpid()) + "." + std::to_string(attempt) + ".tmp";
}

Outcome writeReplacing(const Target& target, const std::uint8_t* bytes, std::size_t size) {
    if (target.existed) {
        // Renaming over a file needs only a writable directory; replace the file only when it
        // could have been opened for writing itself, so a write-protected file stays.
        const int probe = ::open(target.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (probe < 0) {
            return failure(Message::SaveOpenFailed);
        }
        ::close(probe);
    }
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS && fd < 0; ++attempt) {
        temporary = temporaryName(target.path, attempt);
        // 0666 under the umask, as a plain create would give a new file.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        return failure(Message::SaveOpenFailed);
    }
    if (target.existed) {
        // The replacement keeps the old file's permissions and, where allowed, its owner.
        if (::fchmod(fd, target.info.st_mode & 07777) != 0 ||
            ::fchown(fd, target.info.st_uid, target.info.st_gid) != 0) {
            // Not worth failing the save for: the picture is what matters.
        }
    }
    // The data must be on disk before the rename, or a crash could leave an empty file where
    // the previous one was; fsync also reports write errors that write() did not.
    if (!writeAll(fd, bytes, size) || ::fsync(fd) != 0) {
        const Outcome outcome = failure(Message::SaveWriteFailed);
        ::close(fd);
        ::unlink(temporary.c_str());
        return outcome;
    }
    if (::close(fd) != 0) {
        const Outcome outcome = failure(Message::SaveCloseFailed);
        ::unlink(temporary.c_str());
        return outcome;
    }
    if (std::rename(temporary.c_str(), target.path.c_str()) != 0) {
        const Outcome outcome = failure(Message::SaveReplaceFailed);
        ::unlink(temporary.c_str());
        return outcome;
    }
    return {Message::NoError, 0};
}

// Everything of save but the message: checks, assembly of the file, the write.
Outcome writeBmp(const char* fileName, std::int32_t width, std::int32_t height,
                 std::int32_t channelCount, const std::uint8_t* data) {
    namespace detail = bmp::detail;
    if (fileName == nullptr || data == nullptr) {
        return {Message::SaveNullArgument, 0};
    }
    if (width == 0 || height == 0) {
        return {Message::SaveZeroSize, 0};
    }
    if (channelCount < 1 || channelCount > 4) {
        return {Message::SaveChannelCount, 0};
    }
    if (width < 0) {
        return {Message::SaveNegativeWidth, 0};
    }
    const std::int64_t rowCount = height < 0 ? -std::int64_t{height} : std::int64_t{height};
    const std::int64_t offBits =
        detail::HEADER_BYTES + (channelCount == 1 ? detail::GREY_TABLE_BYTES : 0);
    detail::RowLayout layout{};
    if (!detail::computeRowLayout(width, rowCount, 8 * std::int64_t{channelCount},
                                  detail::MAX_FILE_BYTES - offBits, layout)) {
        return {Message::SaveTooLarge, 0};
    }

    const auto fileBytes = static_cast<std::size_t>(offBits + layout.paddedBytes);
    std::unique_ptr<std::uint8_t[]> file(new (std::nothrow) std::uint8_t[fileBytes]);
    if (!file) {
        return {Message::OutOfMemory, 0};
    }
    std::uint8_t* header = file.get();
    header[0] = 'B';
    header[1] = 'M';
    putLe32(header + 2, static_cast<std::uint32_t>(fileBytes));
    putLe16(header + 6, 0);
    putLe16(header + 8, 0);
    putLe32(header + 10, static_cast<std::uint32_t>(offBits));
    putLe32(header + 14, 40);
    putLe32(header + 18, static_cast<std::uint32_t>(width));
    putLe32(header + 22, static_cast<std::uint32_t>(height));
    putLe16(header + 26, 1);
    putLe16(header + 28, static_cast<std::uint32_t>(8 * channelCount));
    putLe32(header + 30, 0);  // BI_RGB
    putLe32(header + 34, static_cast<std::uint32_t>(layout.paddedBytes));
    putLe32(header + 38, PIXELS_PER_METRE);
    putLe32(header + 42, PIXELS_PER_METRE);
    putLe32(header + 46, channelCount == 1 ? 256 : 0);
    putLe32(header + 50, 0);
    if (channelCount == 1) {
        fillGreyPalette(header + detail::HEADER_BYTES,
                        static_cast<std::int32_t>(detail::GREY_TABLE_BYTES));
    }

    // Rows go in the caller's order; only the byte order within a pixel changes.
    const auto rowBytes = static_cast<std::size_t>(layout.rowBytes);
    const auto padding = static_cast<std::size_t>(layout.padding);
    std::uint8_t* row = file.get() + offBits;
    for (std::int64_t i = 0; i < rowCount; ++i) {
        std::memcpy(row, data + static_cast<std::size_t>(i) * rowBytes, rowBytes);
        if (channelCount >= 3) {
            detail::exchangeRedBlue(row, static_cast<std::size_t>(width),
                                    static_cast<std::size_t>(channelCount));
        }
        std::memset(row + rowBytes, 0, padding);
        row += rowBytes + padding;
    }

    const Target target = resolveTarget(fileName);
    return target.replace ? writeReplacing(target, file.get(), fileBytes)
                          : writeInPlace(target, file.get(), fileBytes);
}

}  // namespace

bool BmpImage::save(const char* fileName, std::int32_t imageWidth, std::int32_t imageHeight,
                    std::int32_t channelCount, const std::uint8_t* data) {
    const Outcome outcome = writeBmp(fileName, imageWidth, imageHeight, channelCount, data);
    errorMessage = composeMessage(outcome.message, outcome.errorNumber);
    return outcome.message == Message::NoError;
}
