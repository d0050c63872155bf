// The bounded input reader on POSIX systems (input_file.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "file/input_file.h"

bool readInputFile(const std::string& path, std::size_t limit, std::string& text,
                   std::string& fault) {
    text.clear();
    // Non-blocking, so that a FIFO without a writer is refused rather than waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        fault = std::strerror(errno);
        return false;
    }
    struct stat status = {};
    bool ok = ::fstat(fd, &status) == 0;
    if (!ok) {
        fault = std::strerror(errno);
    } else if (S_ISDIR(status.st_mode)) {
        fault = "it is a directory";
        ok = false;
    } else if (!S_ISREG(status.st_mode)) {
        fault = "it is not a regular file";
        ok = false;
    } else if (static_cast<unsigned long long>(status.st_size) > limit) {
        fault = "larger than " + std::to_string(limit) + " bytes";
        ok = false;
    }
    if (ok) {
        text.resize(static_cast<std::size_t>(status.st_size) + 1);
        std::size_t have = 0;
        for (;;) {
            if (have == text.size()) {
                if (have > limit) {
                    break;
                }
                text.resize(std::min(limit + 1, 2 * have));
            }
            const ssize_t got = ::read(fd, text.data() + have, text.size() - have);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                ok = got == 0;
                if (!ok) {
                    fault = std::strerror(errno);
                }
                break;
            }
            have += static_cast<std::size_t>(got);
        }
        text.resize(have);
        if (ok && have > limit) {
            fault = "larger than " + std::to_string(limit) + " bytes";
            ok = false;
        }
    }
    ::close(fd);
    if (!ok) {
        text.clear();
    }
    return ok;
}
