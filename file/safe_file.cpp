// The writer's policy (safe_file.h), once for every platform, over the primitives of
// safe_file_detail.h.
#include "file/safe_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>

#include "file/safe_file_detail.h"

namespace safe_file {

namespace {

using namespace detail;

constexpr int MAX_LINK_HOPS = 40;  // as many as the kernel follows before ELOOP
// A pipe or a device may take its bytes slowly or never; a write waits this long at most.
constexpr auto IN_PLACE_WAIT = std::chrono::seconds(1);
constexpr int TEMPORARY_NAME_ATTEMPTS = 100;

// Held while a temporary file is made and registered, and while it is renamed or removed, so
// that abandonWrites neither misses a temporary nor races a rename.
std::timed_mutex pendingLock;
std::string pendingTemporary;

// The name's own kind, or why it may not be written, once the links it leads through are checked.
Kind plan(const char* path, Result& refusal) {
    if (path == nullptr || *path == '\0') {
        refusal = {Failure::Open, ENOENT};
        return Kind::Missing;
    }
    NameInfo info = inspect(path);
    const Kind kind = info.kind;
    for (int hop = 0; info.linkAllowed && info.kind == Kind::Link && !info.destination.empty();
         ++hop) {
        if (hop == MAX_LINK_HOPS) {
            refusal = {Failure::Open, ELOOP};
            return kind;
        }
        info = inspect(info.destination);
    }
    if (!info.linkAllowed) {
        refusal = {Failure::LinkRefused, 0};
    } else if (info.kind == Kind::Directory) {
        refusal = {Failure::Open, EISDIR};
    } else if (info.notWritable != 0) {
        refusal = {Failure::Open, info.notWritable};
    }
    return kind;
}

Result writeInPlace(const char* path, const std::uint8_t* bytes, std::size_t size) {
    Handle handle = NO_HANDLE;
    if (const int error = openInPlace(path, handle)) {
        return error == NO_READER ? Result{Failure::NoReader, 0} : Result{Failure::Open, error};
    }
    const int error =
        writeAll(handle, bytes, size, std::chrono::steady_clock::now() + IN_PLACE_WAIT);
    const int closeError = closeHandle(handle);
    if (error != 0) {
        return {error == ETIMEDOUT ? Failure::Stalled : Failure::Write, error};
    }
    return {closeError != 0 ? Failure::Close : Failure::None, closeError};
}

// Makes and registers a temporary file beside path, under a name that no other process and no
// earlier write uses, and that nobody can guess to plant a link at it in advance.
Result createTemporary(const std::string& path, bool existed, std::string& temporary,
                       Handle& handle) {
    static const unsigned salt = std::random_device{}();
    static unsigned count = 0;
    const std::size_t base = path.find_last_of("/\\") + 1;  // 0 without a directory
    const std::lock_guard lock(pendingLock);
    int error = EEXIST;  // a name taken, by a file or a planted link: try another
    for (int attempt = 0; error == EEXIST && attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
        temporary = path.substr(0, base) + "." + path.substr(base) + "." + std::to_string(salt) +
                    "." + std::to_string(++count) + ".tmp";
        error = createExclusive(temporary, existed ? path : std::string(), handle);
    }
    if (error == 0) {
        pendingTemporary = temporary;
    }
    return {error == 0 ? Failure::None : Failure::Open, error};
}

// Gives the temporary the name when the write went well, and removes it otherwise.
Result settle(const std::string& temporary, const std::string& path, Result result) {
    const std::lock_guard lock(pendingLock);
    if (const int error = result.ok() ? replace(temporary, path) : 0) {
        result = {Failure::Replace, error};
    }
    if (!result.ok()) {
        removeFile(temporary);
    }
    pendingTemporary.clear();
    return result;
}

Result writeReplacing(const char* path, bool existed, const std::uint8_t* bytes, std::size_t size) {
    std::string temporary;
    Handle handle = NO_HANDLE;
    if (const Result failure = createTemporary(path, existed, temporary, handle); !failure.ok()) {
        return failure;
    }
    // The data must be on disk before the rename, or a crash could leave an empty file where
    // the previous one was; the flush also reports errors that the writes did not.
    int error = writeAll(handle, bytes, size, std::chrono::steady_clock::time_point::max());
    error = error != 0 ? error : flushToDisk(handle);
    const int closeError = closeHandle(handle);
    const Result result =
        settle(temporary, path,
               error != 0 ? Result{Failure::Write, error}
                          : Result{closeError != 0 ? Failure::Close : Failure::None, closeError});
    if (result.ok()) {
        syncDirectory(path);
    }
    return result;
}

}  // namespace

Result writeFile(const char* path, const void* bytes, std::size_t size) {
    Result refusal;
    const Kind kind = plan(path, refusal);
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    if (!refusal.ok()) {
        return refusal;
    }
    if (kind == Kind::Missing || kind == Kind::Regular) {
        return writeReplacing(path, kind == Kind::Regular, data, size);
    }
    return writeInPlace(path, data, size);
}

Result checkWritable(const char* path) {
    Result refusal;
    const Kind kind = plan(path, refusal);
    // Opening a FIFO only to try it would end its reader's input: in-place names are not tried.
    if (!refusal.ok() || (kind != Kind::Missing && kind != Kind::Regular)) {
        return refusal;
    }
    std::string temporary;
    Handle handle = NO_HANDLE;
    const Result failure = createTemporary(path, false, temporary, handle);
    if (failure.ok()) {
        closeHandle(handle);
        settle(temporary, path, {Failure::Open, 0});
    }
    return failure;
}

std::string describe(const Result& result) {
    switch (result.failure) {
        case Failure::LinkRefused:
            return "it is a symbolic link that another user owns in a sticky, world-writable "
                   "directory";
        case Failure::NoReader:
            return "no process reads the pipe";
        case Failure::Stalled:
            return "it did not take the data within a second";
        default:
            return std::strerror(result.errorNumber);
    }
}

void abandonWrites(std::chrono::milliseconds wait) {
    // A step that hangs in the file system holds the lock: then nothing can be done safely.
    if (pendingLock.try_lock_for(wait)) {
        if (!pendingTemporary.empty()) {
            removeFile(pendingTemporary);
        }
        // The lock stays taken: no write gives a temporary its name after this.
    }
}

}  // namespace safe_file
