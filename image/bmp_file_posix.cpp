// The BMP file layer on POSIX systems (bmp_file.h): descriptors, pread, fsync and rename.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "image/bmp_detail.h"
#include "image/bmp_file.h"

namespace bmp::detail {

namespace {

constexpr int TEMPORARY_NAME_ATTEMPTS = 100;

Outcome failure(Message message) {
    return {message, errno};
}

constexpr Outcome SUCCESS = {Message::NoError, 0};

// Where the bytes go. A regular file (or a link to one) or a new name is replaced through a
// temporary file beside it; anything else that exists (a device such as /dev/full, a pipe, a
// directory, a socket) is opened in place, as renaming over it would replace the device rather
// than write to it.
struct Target {
    std::string path;
    bool replace = false;
    bool existed = false;
    struct stat info = {};
};

// As many links in a row as the kernel follows before it says ELOOP.
constexpr int MAX_LINK_HOPS = 40;

std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The kernel's protected_symlinks rule, applied whatever the sysctl says: in a sticky,
// world-writable directory (/tmp) a link is followed only when it belongs to this user or to
// the directory's owner. Otherwise another user could point the name at a file of ours and
// have the rename replace it.
bool mayFollowLink(const std::string& link, const struct stat& linkInfo) {
    struct stat directory = {};
    if (::stat(directoryOf(link).c_str(), &directory) != 0) {
        return false;
    }
    const bool stickyAndWorldWritable =
        (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & S_IWOTH) != 0;
    return !stickyAndWorldWritable || linkInfo.st_uid == ::geteuid() ||
           linkInfo.st_uid == directory.st_uid;
}

// Follows the name's own chain of links one at a time (the kernel checks the links inside the
// directories on its way), each by the rule above.
bool resolveTarget(const char* fileName, Target& target, Outcome& refusal) {
    target.path = fileName;
    if (*fileName == '\0') {
        return true;  // no name: the open fails, and no temporary appears in the directory
    }
    struct stat info = {};
    for (int hop = 0;; ++hop) {
        if (::lstat(target.path.c_str(), &info) != 0) {
            target.replace = true;  // a new file; a path that cannot be reached fails at the open
            return true;
        }
        if (!S_ISLNK(info.st_mode)) {
            break;
        }
        if (hop == MAX_LINK_HOPS) {
            errno = ELOOP;
            refusal = failure(Message::SaveOpenFailed);
            return false;
        }
        if (!mayFollowLink(target.path, info)) {
            refusal = {Message::SaveLinkRefused, 0};
            return false;
        }
        std::error_code linkError;
        const std::string destination = std::filesystem::read_symlink(target.path, linkError);
        if (linkError) {
            errno = linkError.value();
            refusal = failure(Message::SaveOpenFailed);
            return false;
        }
        target.path = destination.starts_with('/') || target.path.find('/') == std::string::npos
                          ? destination
                          : directoryOf(target.path) + "/" + destination;
    }
    if (S_ISREG(info.st_mode)) {
        target.replace = true;
        target.existed = true;
        target.info = info;
    }
    return true;
}

// A pipe or a device may take its bytes slowly or never; the program waits this long at most.
constexpr int IN_PLACE_WRITE_MILLIS = 1000;

// Writes everything to a descriptor that may be non-blocking, waiting for room until the
// deadline; on a timeout errno is ETIMEDOUT.
bool writeAll(int fd, const std::uint8_t* bytes, std::size_t size,
              std::chrono::steady_clock::time_point deadline) {
    constexpr std::size_t CHUNK = std::size_t{1} << 30;  // write() takes at most about 2 GiB
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size < CHUNK ? size : CHUNK);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                return false;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                errno = ETIMEDOUT;
                return false;
            }
            pollfd room = {fd, POLLOUT, 0};
            const auto wait = std::min<std::chrono::milliseconds::rep>(left.count(), INT_MAX);
            if (::poll(&room, 1, static_cast<int>(wait)) < 0 && errno != EINTR) {
                return false;
            }
            continue;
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

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t size) {
    return writeAll(fd, bytes, size, std::chrono::steady_clock::time_point::max());
}

Outcome writeInPlace(const Target& target, const std::uint8_t* bytes, std::size_t size) {
    // Non-blocking, so that a pipe without a reader fails at the open and one whose reader
    // stops reading fails after the bounded wait; regular files and most devices ignore it.
    // No link is followed here: the name was resolved above.
    const int fd = ::open(target.path.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0666);
    if (fd < 0) {
        struct stat info = {};
        const bool pipeWithoutReader =
            errno == ENXIO && ::stat(target.path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
        return pipeWithoutReader ? Outcome{Message::SaveNoReader, 0}
                                 : failure(Message::SaveOpenFailed);
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(IN_PLACE_WRITE_MILLIS);
    if (!writeAll(fd, bytes, size, deadline)) {
        const Outcome outcome = errno == ETIMEDOUT ? Outcome{Message::SaveWriteStalled, 0}
                                                   : failure(Message::SaveWriteFailed);
        ::close(fd);
        return outcome;
    }
    if (::close(fd) != 0) {
        return failure(Message::SaveCloseFailed);
    }
    return SUCCESS;
}

std::string temporaryName(const std::string& path, int attempt) {
    const std::size_t slash = path.rfind('/');
    const std::size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, baseStart) + "." + path.substr(baseStart) + "." +
           std::to_string(::getpid()) + "." + std::to_string(attempt) + ".tmp";
}

// The temporary file of the save under way, for removePendingBmpTemporary, which a signal
// handler on any thread may call: the name is complete before the flag says so.
char pendingName[PATH_MAX];
std::atomic<bool> pendingNameSet{false};
static_assert(std::atomic<bool>::is_always_lock_free, "used from a signal handler");

void setPendingTemporary(const std::string& name) {
    if (name.size() < sizeof pendingName) {
        std::memcpy(pendingName, name.c_str(), name.size() + 1);
        pendingNameSet.store(true, std::memory_order_release);
    }
}

void clearPendingTemporary() {
    pendingNameSet.store(false, std::memory_order_release);
}

Outcome writeReplacing(const Target& target, const std::uint8_t* bytes, std::size_t size) {
    if (target.existed) {
        // Renaming over a file needs only a writable directory; replace the file only when it
        // could have been opened for writing itself, so a write-protected file stays.
        const int probe =
            ::open(target.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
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
    setPendingTemporary(temporary);
    const auto discard = [&](Message message) {
        const Outcome outcome = failure(message);
        clearPendingTemporary();
        ::unlink(temporary.c_str());
        return outcome;
    };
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
        const int reason = errno;
        ::close(fd);
        errno = reason;
        return discard(Message::SaveWriteFailed);
    }
    if (::close(fd) != 0) {
        return discard(Message::SaveCloseFailed);
    }
    // A signal handler that removed the temporary meanwhile makes the rename fail: the save
    // is then reported as failed and the previous file stays.
    if (std::rename(temporary.c_str(), target.path.c_str()) != 0) {
        return discard(Message::SaveReplaceFailed);
    }
    clearPendingTemporary();
    return SUCCESS;
}

}  // namespace

Outcome writeFile(const char* fileName, const std::uint8_t* bytes, std::size_t size) {
    Target target;
    if (Outcome refusal{}; !resolveTarget(fileName, target, refusal)) {
        return refusal;
    }
    return target.replace ? writeReplacing(target, bytes, size) : writeInPlace(target, bytes, size);
}

void removePendingTemporary() {
    if (pendingNameSet.exchange(false, std::memory_order_acquire)) {
        ::unlink(pendingName);
    }
}

InputFile::~InputFile() {
    if (handle >= 0) {
        ::close(static_cast<int>(handle));
    }
}

bool InputFile::open(const char* fileName) {
    // Non-blocking so that a pipe without a writer cannot hang the open; only regular files
    // have a length to check the header against.
    const int fd = ::open(fileName, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    handle = fd;
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    fileLength = info.st_size;
    return true;
}

std::int64_t InputFile::readAt(std::int64_t offset, std::uint8_t* bytes, std::int64_t size) {
    const int fd = static_cast<int>(handle);
    std::int64_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, bytes + done, static_cast<std::size_t>(size - done),
                                    static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    return done;
}

}  // namespace bmp::detail
