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

// As many links in a row as the kernel follows before it says ELOOP.
constexpr int MAX_LINK_HOPS = 40;
// A pipe or a device may take its bytes slowly or never; a write waits this long at most.
constexpr auto IN_PLACE_WAIT = std::chrono::seconds(1);
constexpr int TEMPORARY_NAME_ATTEMPTS = 100;

// Held while a temporary file is made and registered, and while it is renamed or removed, so
// that abandonWrites neither misses a temporary nor races a rename.
std::timed_mutex pendingLock;
std::string pendingTemporary;

// The way to write a name, or why not to: the name's own kind, after the links it leads
// through are checked.
struct Plan {
    Kind kind = Kind::Missing;
    Result refusal;
};

Plan planFor(const char* path) {
    Plan plan;
    if (path == nullptr || *path == '\0') {
        plan.refusal = {Failure::Open, ENOENT};
        return plan;
    }
    NameInfo info = inspect(path);
    plan.kind = info.kind;
    for (int hop = 0; info.kind == Kind::Link && !info.destination.empty(); ++hop) {
        if (!info.linkAllowed) {
            plan.refusal = {Failure::LinkRefused, 0};
            return plan;
        }
        if (hop == MAX_LINK_HOPS) {
            plan.refusal = {Failure::Open, ELOOP};
            return plan;
        }
        info = inspect(info.destination);
    }
    if (!info.linkAllowed) {
        plan.refusal = {Failure::LinkRefused, 0};
    } else if (info.kind == Kind::Directory) {
        plan.refusal = {Failure::Open, EISDIR};
    } else if (info.notWritable != 0) {
        plan.refusal = {Failure::Open, info.notWritable};
    }
    return plan;
}

// A random number per process and a count make a name that no other process and no earlier
// write uses; an unpredictable one, so that nobody can plant links at every name in advance.
std::string temporaryName(const std::string& path) {
    static const unsigned salt = std::random_device{}();
    static unsigned count = 0;
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, baseStart) + "." + path.substr(baseStart) + "." + std::to_string(salt) +
           "." + std::to_string(++count) + ".tmp";
}

Result writeInPlace(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
    Handle handle = NO_HANDLE;
    if (const int error = openInPlace(path, handle)) {
        return error == NO_READER ? Result{Failure::NoReader, 0} : Result{Failure::Open, error};
    }
    const auto deadline = std::chrono::steady_clock::now() + IN_PLACE_WAIT;
    if (const int error = writeAll(handle, bytes, size, deadline)) {
        closeHandle(handle);
        return {error == ETIMEDOUT ? Failure::Stalled : Failure::Write, error};
    }
    if (const int error = closeHandle(handle)) {
        return {Failure::Close, error};
    }
    return {};
}

// Makes and registers a temporary file beside path, or says why it could not.
Result createTemporary(const std::string& path, bool existed, std::string& temporary,
                       Handle& handle) {
    const std::lock_guard lock(pendingLock);
    for (int attempt = 1;; ++attempt) {
        temporary = temporaryName(path);
        const int error = createExclusive(temporary, existed ? path : std::string(), handle);
        if (error == 0) {
            pendingTemporary = temporary;
            return {};
        }
        // Another process's name, or a link planted there: try another name.
        if (error != EEXIST || attempt == TEMPORARY_NAME_ATTEMPTS) {
            return {Failure::Open, error};
        }
    }
}

Result discard(const std::string& temporary, Result failure) {
    const std::lock_guard lock(pendingLock);
    removeFile(temporary);
    pendingTemporary.clear();
    return failure;
}

Result writeReplacing(const std::string& path, bool existed, const std::uint8_t* bytes,
                      std::size_t size) {
    std::string temporary;
    Handle handle = NO_HANDLE;
    if (const Result failure = createTemporary(path, existed, temporary, handle); !failure.ok()) {
        return failure;
    }
    // The data must be on disk before the rename, or a crash could leave an empty file where
    // the previous one was; the flush also reports errors that the writes did not.
    int error = writeAll(handle, bytes, size, std::chrono::steady_clock::time_point::max());
    if (error == 0) {
        error = flushToDisk(handle);
    }
    if (error != 0) {
        closeHandle(handle);
        return discard(temporary, {Failure::Write, error});
    }
    if ((error = closeHandle(handle)) != 0) {
        return discard(temporary, {Failure::Close, error});
    }
    {
        const std::lock_guard lock(pendingLock);
        if ((error = replace(temporary, path)) != 0) {
            removeFile(temporary);
            pendingTemporary.clear();
            return {Failure::Replace, error};
        }
        pendingTemporary.clear();
    }
    syncDirectory(path);
    return {};
}

}  // namespace

Result writeFile(const char* path, const void* bytes, std::size_t size) {
    const Plan plan = planFor(path);
    if (!plan.refusal.ok()) {
        return plan.refusal;
    }
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    if (plan.kind == Kind::Missing || plan.kind == Kind::Regular) {
        return writeReplacing(path, plan.kind == Kind::Regular, data, size);
    }
    return writeInPlace(path, data, size);
}

Result checkWritable(const char* path) {
    const Plan plan = planFor(path);
    if (!plan.refusal.ok() || (plan.kind != Kind::Missing && plan.kind != Kind::Regular)) {
        // Opening a FIFO only to try it would end its reader's input.
        return plan.refusal;
    }
    std::string temporary;
    Handle handle = NO_HANDLE;
    const Result failure = createTemporary(path, false, temporary, handle);
    if (failure.ok()) {
        closeHandle(handle);
        discard(temporary, {});
    }
    return failure;
}

std::string describe(const Result& result) {
    switch (result.failure) {
        case Failure::None:
            return "no error";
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
