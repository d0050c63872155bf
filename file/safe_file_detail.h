// The per-platform primitives under safe_file.h's policy (safe_file.cpp), one file per platform:
// safe_file_posix.cpp and safe_file_win32.cpp. Each returns 0 or the failure as an errno value.
// Not for other subsystems; the tests of the Windows build look at them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace safe_file::detail {

// What a name is, the name itself and not what a link leads to.
enum class Kind { Missing, Regular, Directory, Link, Other };

// The kind, and for a link that may be followed its destination (made relative to the link's
// directory where needed; empty when the link cannot be read further, such as /proc's links to
// pipes, which the system opens all the same). linkAllowed is false for a link that the
// protected-symlinks rule would not follow. notWritable is why a regular file may not be
// replaced (no write permission bit or attribute, even for root or an administrator, or none
// for this user), or 0.
struct NameInfo {
    Kind kind = Kind::Missing;
    bool linkAllowed = true;
    std::string destination;
    int notWritable = 0;
};
NameInfo inspect(const std::string& path);

using Handle = std::intptr_t;
inline constexpr Handle NO_HANDLE = -1;

// Creates path exclusively (failing with EEXIST when anything, a link included, has the name),
// for writing; with the permissions and, where allowed, the owner of `like` when it is not
// empty, otherwise those a plain new file gets.
int createExclusive(const std::string& path, const std::string& like, Handle& handle);

// openInPlace's failure for a FIFO that no process reads.
inline constexpr int NO_READER = -1;

// Opens a name for writing in place, as the system opens it: links followed (a dangling one
// makes its file), a regular file truncated, a FIFO without blocking.
int openInPlace(const std::string& path, Handle& handle);

// Writes everything, waiting for a pipe or device no later than the deadline (ETIMEDOUT).
int writeAll(Handle handle, const std::uint8_t* bytes, std::size_t size,
             std::chrono::steady_clock::time_point deadline);

int flushToDisk(Handle handle);
int closeHandle(Handle handle);

// Gives `from` the name `to`, replacing what has it, in one step.
int replace(const std::string& from, const std::string& to);

// Makes the last replace in path's directory durable; does nothing where replace already is.
void syncDirectory(const std::string& path);

void removeFile(const std::string& path);

#ifdef _WIN32
// Shared with the BMP reader's Windows file layer: a Win32 error code as the errno value whose
// words say the same, and a name in the ANSI code page as a wide string (empty when it does not
// convert, which no file has).
int errnoOfWindowsError(unsigned long error);
std::wstring widenName(const std::string& name);
#endif

}  // namespace safe_file::detail
