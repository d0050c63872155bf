// The writer's primitives on POSIX systems (safe_file_detail.h): descriptors, fsync and rename.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "file/safe_file_detail.h"

namespace safe_file::detail {

namespace {

namespace fs = std::filesystem;

std::string directoryOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? "." : parent.string();
}

// The kernel's protected-symlinks rule: in a sticky, world-writable directory a link is
// followed only when it belongs to this user or to the directory's owner. Otherwise another
// user could point the name at a file of ours.
bool mayFollow(const std::string& link, const struct stat& linkInfo) {
    struct stat directory = {};
    if (::stat(directoryOf(link).c_str(), &directory) != 0) {
        return false;
    }
    const bool shared = (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & S_IWOTH) != 0;
    return !shared || linkInfo.st_uid == ::geteuid() || linkInfo.st_uid == directory.st_uid;
}

int errorOf(int result) {
    return result == 0 ? 0 : errno;
}

}  // namespace

NameInfo inspect(const std::string& path) {
    NameInfo info;
    struct stat status = {};
    if (::lstat(path.c_str(), &status) != 0) {
        return info;  // a new file; a path that cannot be reached fails when it is made
    }
    if (S_ISREG(status.st_mode)) {
        info.kind = Kind::Regular;
        // No write permission for anyone protects a file even from root, as Windows'
        // read-only attribute does from an administrator.
        info.notWritable = (status.st_mode & 0222) == 0                                 ? EACCES
                           : ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 ? errno
                                                                                        : 0;
    } else if (S_ISDIR(status.st_mode)) {
        info.kind = Kind::Directory;
    } else if (S_ISLNK(status.st_mode)) {
        info.kind = Kind::Link;
        info.linkAllowed = mayFollow(path, status);
        std::error_code error;
        const fs::path destination = fs::path(path).parent_path() / fs::read_symlink(path, error);
        // /proc's links to pipes name no file; the system opens them all the same.
        if (!error && fs::exists(fs::symlink_status(destination, error))) {
            info.destination = destination.string();
        }
    } else {
        info.kind = Kind::Other;
    }
    return info;
}

int createExclusive(const std::string& path, const std::string& like, Handle& handle) {
    // 0666 under the umask, as a plain create gives a new file; O_EXCL never follows a link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return errno;
    }
    handle = fd;
    // The replacement keeps the old file's permissions and, where allowed, its owner; not
    // worth failing the write for.
    struct stat original = {};
    if (!like.empty() && ::stat(like.c_str(), &original) == 0) {
        if (::fchown(fd, original.st_uid, original.st_gid) != 0) {
        }
        if (::fchmod(fd, original.st_mode & 07777) != 0) {
        }
    }
    return 0;
}

int openInPlace(const std::string& path, Handle& handle) {
    // Non-blocking, so that a FIFO without a reader fails at the open and one whose reader
    // stops reading fails after the bounded wait; O_CREAT makes the file a dangling link names.
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    struct stat status = {};
    if (fd < 0) {
        const int error = errno;
        const bool fifo = ::stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
        return error == ENXIO && fifo ? NO_READER : error;
    }
    handle = fd;
    return 0;
}

int writeAll(Handle handle, const std::uint8_t* bytes, std::size_t size,
             std::chrono::steady_clock::time_point deadline) {
    const int fd = static_cast<int>(handle);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, std::min<std::size_t>(size, INT_MAX));
        if (written > 0) {
            bytes += written;
            size -= static_cast<std::size_t>(written);
            continue;
        }
        if (written == 0 || (errno != EINTR && errno != EAGAIN)) {
            return written == 0 ? EIO : errno;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            return ETIMEDOUT;
        }
        pollfd room = {fd, POLLOUT, 0};
        ::poll(&room, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
    }
    return 0;
}

int flushToDisk(Handle handle) {
    return errorOf(::fsync(static_cast<int>(handle)));
}

int closeHandle(Handle handle) {
    return errorOf(::close(static_cast<int>(handle)));
}

int replace(const std::string& from, const std::string& to) {
    return errorOf(std::rename(from.c_str(), to.c_str()));
}

void syncDirectory(const std::string& path) {
    // The rename is durable once the directory is; a file system that cannot sync a directory
    // has nothing to add, so this does not fail the write.
    const int fd = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void removeFile(const std::string& path) {
    ::unlink(path.c_str());
}

}  // namespace safe_file::detail
