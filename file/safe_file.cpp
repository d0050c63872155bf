// The writer's policy (safe_file.h), once for every platform, over the primitives of
// safe_file_detail.h.
#include "file/safe_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <list>
#include <mutex>
#include <vector>

#include "file/safe_file_detail.h"

namespace safe_file {

namespace {

using namespace detail;

// A pipe or a device may take its bytes slowly or never; a write waits this long at most.
constexpr auto IN_PLACE_WAIT = std::chrono::seconds(1);
constexpr int TEMPORARY_NAME_ATTEMPTS = 100;
// A name that changes while it is looked at is looked at again, this many times at most.
constexpr int RESOLVE_ATTEMPTS = 8;
// The temporary's name: a dot, at most this much of the target's name, a dot, random letters
// and ".tmp": short enough for any directory whatever the target's length, and telling whose.
constexpr std::size_t TEMPORARY_STEM = 24;
constexpr std::size_t RANDOM_LETTERS = 13;  // 65 bits

// Held while temporaries are made and registered, and while they are renamed or removed, so
// that abandonWrites neither misses a temporary nor races a rename.
std::timed_mutex pendingLock;

struct Pending {
    const Target* target;
    std::string temporary;
};
std::list<Pending> pending;

Result failureOf(int error) {
    if (error == LINK_REFUSED) {
        return {Failure::LinkRefused, 0};
    }
    return {Failure::Open, error};
}

int resolveSettled(const char* path, Target& target) {
    int error = CHANGED;
    for (int attempt = 0; error == CHANGED && attempt < RESOLVE_ATTEMPTS; ++attempt) {
        error = resolve(path == nullptr ? std::string() : std::string(path), target);
    }
    return error == CHANGED ? EAGAIN : error;
}

std::string temporaryName(const std::string& target) {
    static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyz234567";
    std::uint8_t random[RANDOM_LETTERS] = {};
    if (randomBytes(random, sizeof random) != 0) {
        return {};
    }
    std::string name(1, '.');
    name.append(target, 0, TEMPORARY_STEM).push_back('.');
    for (const std::uint8_t byte : random) {
        name += LETTERS[byte & 31];
    }
    name.append(".tmp");
    return name;
}

// One output of a set, on its way.
struct Step {
    Target target;
    std::list<Pending>::iterator registered = pending.end();
    bool temporary = false;
};

// Makes and registers a temporary file in the target's directory, under a name that no other
// process and no earlier write uses, and that nobody can guess to plant something at it.
int createRegistered(Step& step, Handle& handle) {
    const std::lock_guard lock(pendingLock);
    int error = EEXIST;  // a name taken, by a file or a planted link: try another
    std::string name;
    for (int attempt = 0; error == EEXIST && attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
        name = temporaryName(step.target.name);
        error = name.empty() ? EIO : createTemporary(step.target, name, handle);
    }
    if (error == 0) {
        step.registered = pending.insert(pending.end(), {&step.target, name});
        step.temporary = true;
    }
    return error;
}

Result writeTemporary(Step& step, const std::uint8_t* bytes, std::size_t size) {
    Handle handle = NO_HANDLE;
    if (const int error = createRegistered(step, handle)) {
        return {Failure::Open, error};
    }
    // The data must be on disk before the rename, or a crash could leave an empty file where
    // the previous one was; the flush also reports errors that the writes did not.
    int error = writeAll(handle, bytes, size, std::chrono::steady_clock::time_point::max());
    error = error != 0 ? error : flushToDisk(handle);
    const int closeError = closeHandle(handle);
    if (error != 0) {
        return {Failure::Write, error};
    }
    return {closeError != 0 ? Failure::Close : Failure::None, closeError};
}

Result writeInPlace(const Target& target, const std::uint8_t* bytes, std::size_t size) {
    Handle handle = NO_HANDLE;
    if (const int error = openInPlace(target, handle)) {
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

// Gives every temporary its name when all went well, and removes them otherwise; then lets go
// of the directories.
Result settle(std::vector<Step>& steps, Result result, std::size_t& failed) {
    {
        const std::lock_guard lock(pendingLock);
        for (std::size_t i = 0; i < steps.size(); ++i) {
            Step& step = steps[i];
            if (!step.temporary) {
                continue;
            }
            if (const int error =
                    result.ok() ? replace(step.target, step.registered->temporary) : 0) {
                result = {Failure::Replace, error};
                failed = i;
            }
            if (!result.ok()) {
                removeTemporary(step.target, step.registered->temporary);
            }
            pending.erase(step.registered);
            step.temporary = false;
        }
    }
    for (Step& step : steps) {
        if (result.ok() && step.target.kind != Kind::Other) {
            syncDirectory(step.target);
        }
        release(step.target);
    }
    return result;
}

}  // namespace

Result writeFiles(const Output* outputs, std::size_t count, std::size_t& failed) {
    std::vector<Step> steps(count);
    failed = 0;
    // Every file replaced whole is written before any takes its name: a failure of one keeps
    // every previous file.
    for (std::size_t i = 0; i < count; ++i) {
        Step& step = steps[i];
        Result result;
        if (const int error = resolveSettled(outputs[i].path, step.target)) {
            result = failureOf(error);
        } else if (step.target.kind != Kind::Other) {
            result = writeTemporary(step, static_cast<const std::uint8_t*>(outputs[i].bytes),
                                    outputs[i].size);
        }
        if (!result.ok()) {
            failed = i;
            return settle(steps, result, failed);
        }
    }
    std::vector<Target> inPlace;
    for (Step& step : steps) {
        inPlace.push_back(step.target.kind == Kind::Other ? step.target : Target{});
        if (step.target.kind == Kind::Other) {
            step.target.directory = NO_HANDLE;  // kept open for the writes below
        }
    }
    Result result = settle(steps, Result{}, failed);
    // What is written in place cannot be taken back: it comes last, and its failure (a full
    // device, a pipe nobody reads) leaves the files written.
    for (std::size_t i = 0; i < count; ++i) {
        if (inPlace[i].kind == Kind::Other) {
            const Result written = writeInPlace(
                inPlace[i], static_cast<const std::uint8_t*>(outputs[i].bytes), outputs[i].size);
            if (result.ok() && !written.ok()) {
                result = written;
                failed = i;
            }
        }
        release(inPlace[i]);
    }
    return result;
}

Result writeFile(const char* path, const void* bytes, std::size_t size) {
    std::size_t failed = 0;
    const Output output = {path, bytes, size};
    return writeFiles(&output, 1, failed);
}

Result checkWritable(const char* path) {
    Target target;
    const int error = resolveSettled(path, target);
    // Opening a FIFO only to try it would end its reader's input: in-place names are not tried.
    if (error != 0 || target.kind == Kind::Other) {
        release(target);
        return error != 0 ? failureOf(error) : Result{};
    }
    std::vector<Step> steps(1);
    steps[0].target = target;
    Handle handle = NO_HANDLE;
    const int created = createRegistered(steps[0], handle);
    if (created == 0) {
        closeHandle(handle);
    }
    std::size_t failed = 0;
    settle(steps, {Failure::Open, 0}, failed);
    return created == 0 ? Result{} : Result{Failure::Open, created};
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
        for (const Pending& entry : pending) {
            removeTemporary(*entry.target, entry.temporary);
        }
        // The lock stays taken: no write gives a temporary its name after this.
    }
}

}  // namespace safe_file
