// The per-platform primitives under safe_file.h's policy (safe_file.cpp), one file per platform:
// safe_file_posix.cpp and safe_file_win32.cpp. Each returns 0 or the failure as an errno value.
// Not for other subsystems; the tests of the writer look at them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace safe_file::detail {

using Handle = std::intptr_t;
inline constexpr Handle NO_HANDLE = -1;

// What the final entry of a name is, once its links are followed.
enum class Kind { Missing, Regular, Other };

// Where a name leads: the directory that holds its final entry, held open so that nothing done
// to the path afterwards (a directory renamed, a link swapped) changes which entry is written,
// and the entry's own name in it. A link to a regular file leads to that file's directory.
struct Target {
    Kind kind = Kind::Missing;
    Handle directory = NO_HANDLE;  // POSIX: a descriptor of the directory; Windows: unused
    std::string directoryPath;     // Windows: the directory, ending in a separator, or empty
    std::string name;              // the entry in that directory
    bool descriptor = false;       // a name of an open descriptor (/dev/stdout): appended to
    // A regular file's permissions and owner, which its replacement takes.
    unsigned mode = 0;
    long long owner = -1;
    long long group = -1;
};

// resolve's failure for a link that the protected-symlinks rule would not follow: in a sticky,
// world-writable directory, one that neither this user nor the directory's owner owns.
inline constexpr int LINK_REFUSED = -2;
// A name that changed while it was looked at: resolving again decides.
inline constexpr int CHANGED = -3;

// Follows path's links one component at a time, each looked at once and never by name again.
// Refuses a directory (EISDIR), a link the rule above forbids, and a regular file that may not
// be replaced (no write permission bit or attribute, even for root or an administrator, or
// none for this user: EACCES).
int resolve(const std::string& path, Target& target);
void release(Target& target);

// Fills bytes from the system's unpredictable source.
int randomBytes(void* bytes, std::size_t size);

// Creates `name` exclusively in the target's directory (failing with EEXIST when anything, a
// link included, has the name), for writing; never readable by anyone the target's final
// permissions and owner would not let read it.
int createTemporary(const Target& target, const std::string& name, Handle& handle);

// openInPlace's failure for a FIFO that no process reads.
inline constexpr int NO_READER = -1;

// Opens the target (not Missing or Regular) for writing in place, never truncating it: a
// device or FIFO as it is (a FIFO without blocking), a descriptor's file at its end.
int openInPlace(const Target& target, Handle& handle);

// Writes everything, waiting for a pipe or device no later than the deadline (ETIMEDOUT).
int writeAll(Handle handle, const std::uint8_t* bytes, std::size_t size,
             std::chrono::steady_clock::time_point deadline);

int flushToDisk(Handle handle);
int closeHandle(Handle handle);

// Gives the temporary `from` of the target's directory the target's name, in one step.
int replace(const Target& target, const std::string& from);

// Makes the last replace in the target's directory durable; nothing where replace already is.
void syncDirectory(const Target& target);

void removeTemporary(const Target& target, const std::string& name);

#ifdef _WIN32
// Shared with the BMP reader's Windows file layer: a Win32 error code as the errno value whose
// words say the same, and a name in the ANSI code page as a wide string (empty when it does not
// convert, which no file has).
int errnoOfWindowsError(unsigned long error);
std::wstring widenName(const std::string& name);
#endif

}  // namespace safe_file::detail
