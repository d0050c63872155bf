// The writer's primitives on POSIX systems (safe_file_detail.h): every step relative to a
// descriptor of the directory, links read one at a time, fsync and renameat.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>

#include "file/safe_file_detail.h"

namespace safe_file::detail {

namespace {

constexpr int MAX_LINK_HOPS = 40;  // as many as the kernel follows before ELOOP
constexpr long PROC_FILE_SYSTEM = 0x9fa0;

int errorOf(int result) {
    return result == 0 ? 0 : errno;
}

int openDirectory(int at, const char* name) {
    return ::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void appendComponents(std::deque<std::string>& components, const std::string& text) {
    std::deque<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        if (end > start && text.compare(start, end - start, ".") != 0) {
            parts.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    components.insert(components.begin(), parts.begin(), parts.end());
}

// The kernel's protected-symlinks rule: in a sticky, world-writable directory a link is
// followed only when it belongs to this user or to the directory's owner. Otherwise another
// user could point the name at a file of ours.
bool mayFollow(int directory, const struct stat& link) {
    struct stat status = {};
    if (::fstat(directory, &status) != 0) {
        return false;
    }
    const bool shared = (status.st_mode & S_ISVTX) != 0 && (status.st_mode & S_IWOTH) != 0;
    return !shared || link.st_uid == ::geteuid() || link.st_uid == status.st_uid;
}

bool inProc(int directory) {
    struct statfs system = {};
    return ::fstatfs(directory, &system) == 0 && system.f_type == PROC_FILE_SYSTEM;
}

// The walk's state: the directory reached so far, owned.
struct Walk {
    int directory = -1;
    ~Walk() {
        if (directory >= 0) {
            ::close(directory);
        }
    }
    void moveTo(int next) {
        ::close(directory);
        directory = next;
    }
};

}  // namespace

int resolve(const std::string& path, Target& target) {
    release(target);
    target = Target{};
    if (path.empty()) {
        return ENOENT;
    }
    Walk walk;
    walk.directory = openDirectory(AT_FDCWD, path.front() == '/' ? "/" : ".");
    if (walk.directory < 0) {
        return errno;
    }
    const bool wantsDirectory = path.back() == '/';
    std::deque<std::string> components;
    appendComponents(components, path);
    if (components.empty()) {
        return EISDIR;
    }
    for (int hops = 0;;) {
        const std::string name = components.front();
        components.pop_front();
        const bool last = components.empty();
        struct stat status = {};
        if (::fstatat(walk.directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || !last) {
                return errno;
            }
            if (wantsDirectory) {
                return EISDIR;
            }
            target.kind = Kind::Missing;
        } else if (S_ISLNK(status.st_mode)) {
            if (++hops > MAX_LINK_HOPS) {
                return ELOOP;
            }
            if (!mayFollow(walk.directory, status)) {
                return LINK_REFUSED;
            }
            if (inProc(walk.directory)) {
                // /proc's links (a descriptor's, a process's directory) name what they lead to
                // only by the kernel's own lookup: opened, not read.
                const int led = ::openat(walk.directory, name.c_str(), O_PATH | O_CLOEXEC);
                struct stat ledStatus = {};
                if (led < 0 || ::fstat(led, &ledStatus) != 0) {
                    const int error = errno;
                    if (led >= 0) {
                        ::close(led);
                    }
                    return error;
                }
                if (S_ISDIR(ledStatus.st_mode)) {
                    walk.moveTo(led);
                    if (last) {
                        return EISDIR;
                    }
                    continue;
                }
                ::close(led);
                if (!last) {
                    return ENOTDIR;
                }
                target.kind = Kind::Other;
                target.descriptor = true;
            } else {
                char text[PATH_MAX + 1];
                const ssize_t length =
                    ::readlinkat(walk.directory, name.c_str(), text, sizeof text - 1);
                if (length < 0) {
                    return errno == EINVAL ? CHANGED : errno;
                }
                const std::string destination(text, static_cast<std::size_t>(length));
                if (!destination.empty() && destination.front() == '/') {
                    const int root = openDirectory(AT_FDCWD, "/");
                    if (root < 0) {
                        return errno;
                    }
                    walk.moveTo(root);
                }
                const std::size_t before = components.size();
                appendComponents(components, destination);
                if (components.size() == before) {  // a link to "/" or "."
                    return EISDIR;
                }
                continue;
            }
        } else if (S_ISDIR(status.st_mode)) {
            if (last) {
                return EISDIR;
            }
            const int next = openDirectory(walk.directory, name.c_str());
            if (next < 0) {
                return errno == ELOOP || errno == ENOTDIR ? CHANGED : errno;
            }
            walk.moveTo(next);
            continue;
        } else if (!last || wantsDirectory) {
            return ENOTDIR;
        } else if (S_ISREG(status.st_mode)) {
            target.kind = Kind::Regular;
            // No write permission for anyone protects a file even from root, as Windows'
            // read-only attribute does from an administrator.
            if ((status.st_mode & 0222) == 0) {
                return EACCES;
            }
            if (::faccessat(walk.directory, name.c_str(), W_OK, AT_EACCESS) != 0) {
                return errno;
            }
            target.mode = status.st_mode & 07777;
            target.owner = status.st_uid;
            target.group = status.st_gid;
        } else {
            target.kind = Kind::Other;
        }
        target.name = name;
        target.directory = walk.directory;
        walk.directory = -1;
        return 0;
    }
}

void release(Target& target) {
    if (target.directory != NO_HANDLE) {
        ::close(static_cast<int>(target.directory));
        target.directory = NO_HANDLE;
    }
}

int randomBytes(void* bytes, std::size_t size) {
    auto* out = static_cast<std::uint8_t*>(bytes);
    while (size > 0) {
        const ssize_t got = ::getrandom(out, size, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        out += got;
        size -= static_cast<std::size_t>(got);
    }
    return 0;
}

int createTemporary(const Target& target, const std::string& name, Handle& handle) {
    // A new file gets what a plain create gives (0666 under the umask). A replacement is made
    // readable by its owner only, takes the old file's owner, and only then its permissions, so
    // that nobody the old file kept out can open the new one at any moment. O_EXCL never follows
    // a link.
    const bool replacing = target.kind == Kind::Regular;
    const int fd = ::openat(static_cast<int>(target.directory), name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            replacing ? (target.mode & 0600) : 0666);
    if (fd < 0) {
        return errno;
    }
    handle = fd;
    if (replacing) {
        // Where the owner cannot be given (not root), the file stays this user's; not worth
        // failing the write for.
        if (::fchown(fd, static_cast<uid_t>(target.owner), static_cast<gid_t>(target.group)) != 0) {
        }
        if (::fchmod(fd, static_cast<mode_t>(target.mode)) != 0) {
        }
    }
    return 0;
}

int openInPlace(const Target& target, Handle& handle) {
    // Non-blocking, so that a FIFO without a reader fails at the open and one whose reader
    // stops reading fails after the bounded wait. Never O_TRUNC: a descriptor's file (standard
    // output redirected to a file or appended to a log) keeps what it holds and gets the bytes
    // at its end.
    const int dir = static_cast<int>(target.directory);
    const int fd = ::openat(
        dir, target.name.c_str(),
        O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (target.descriptor ? O_APPEND : O_NOFOLLOW));
    if (fd < 0) {
        const int error = errno;
        struct stat status = {};
        const bool fifo =
            ::fstatat(dir, target.name.c_str(), &status, 0) == 0 && S_ISFIFO(status.st_mode);
        return error == ENXIO && fifo ? NO_READER : error == ELOOP ? CHANGED : error;
    }
    struct stat status = {};
    if (!target.descriptor && (::fstat(fd, &status) != 0 || S_ISREG(status.st_mode))) {
        ::close(fd);  // it became a regular file since it was looked at: that one is replaced
        return CHANGED;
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

int replace(const Target& target, const std::string& from) {
    const int dir = static_cast<int>(target.directory);
    return errorOf(::renameat(dir, from.c_str(), dir, target.name.c_str()));
}

void syncDirectory(const Target& target) {
    // The rename is durable once the directory is; a file system that cannot sync a directory
    // has nothing to add, so this does not fail the write.
    const int fd =
        ::openat(static_cast<int>(target.directory), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void removeTemporary(const Target& target, const std::string& name) {
    ::unlinkat(static_cast<int>(target.directory), name.c_str(), 0);
}

}  // namespace safe_file::detail
