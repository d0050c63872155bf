// The random-access file on POSIX systems (random_access_file.h): descriptors and pread.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "file/random_access_file.h"

RandomAccessFile::~RandomAccessFile() {
    if (handle >= 0) {
        ::close(static_cast<int>(handle));
    }
}

bool RandomAccessFile::open(const char* fileName) {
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

std::int64_t RandomAccessFile::readAt(std::int64_t offset, std::uint8_t* bytes, std::int64_t size) {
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
