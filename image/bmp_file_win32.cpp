// The BMP file layer on Windows (bmp_file.h): handles, ReadFile at offsets, FlushFileBuffers and
// MoveFileExW. Names are taken in the ANSI code page, as the narrow Win32 calls take them, and
// used through the wide calls.
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>

#include "image/bmp_detail.h"
#include "image/bmp_file.h"

namespace bmp::detail {

namespace {

constexpr int TEMPORARY_NAME_ATTEMPTS = 100;
constexpr Outcome SUCCESS = {Message::NoError, 0};

// The reason of a failed Win32 call as the errno value whose words say the same, so that a
// failure reads as it does on POSIX systems.
int errnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_PARAMETER:
        case ERROR_DIRECTORY:
            return EINVAL;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_NO_DATA:
        case ERROR_BROKEN_PIPE:
            return EPIPE;
        default:
            return EIO;
    }
}

Outcome failure(Message message) {
    return {message, errnoOf(GetLastError())};
}

// The name as a wide string; false (with the reason set) when it does not convert.
bool widen(const char* name, std::wstring& wide) {
    const int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
    if (length <= 0) {
        return false;
    }
    wide.assign(static_cast<std::size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, wide.data(), length) <= 0) {
        return false;
    }
    wide.resize(static_cast<std::size_t>(length - 1));
    return true;
}

class Handle {
  public:
    explicit Handle(HANDLE opened) : handle(opened) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle; }
    bool valid() const { return handle != INVALID_HANDLE_VALUE; }
    void reset(HANDLE opened) {
        close();
        handle = opened;
    }
    bool close() {
        const bool closed = !valid() || CloseHandle(handle) != 0;
        handle = INVALID_HANDLE_VALUE;
        return closed;
    }

  private:
    HANDLE handle;
};

bool writeAll(HANDLE file, const std::uint8_t* bytes, std::size_t size) {
    constexpr std::size_t CHUNK = std::size_t{1} << 30;  // WriteFile takes a 32-bit count
    while (size > 0) {
        DWORD written = 0;
        const auto count = static_cast<DWORD>(size < CHUNK ? size : CHUNK);
        if (WriteFile(file, bytes, count, &written, nullptr) == 0) {
            return false;
        }
        if (written == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        bytes += written;
        size -= written;
    }
    return true;
}

// Where the bytes go: a regular file or a new name is replaced through a temporary file beside
// it; anything else that exists (a device such as NUL, a directory) is opened in place, as
// moving a file over it would not write to it. A link is followed to the file it names, which
// is what gets replaced.
struct Target {
    std::wstring path;
    bool replace = false;
    bool existed = false;
};

Target resolveTarget(const std::wstring& name) {
    Target target;
    target.path = name;
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // A new file; a path that cannot be reached fails at the open. An empty name gets
        // there too, and no temporary is made for it.
        target.replace = !name.empty();
        return target;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        Handle file(CreateFileW(name.c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        wchar_t final[MAX_PATH * 4] = {};
        if (file.valid() &&
            GetFinalPathNameByHandleW(file.get(), final, MAX_PATH * 4, FILE_NAME_NORMALIZED) > 0) {
            target.path = final;
        }
    }
    const DWORD type = GetFileAttributesW(target.path.c_str());
    if (type != INVALID_FILE_ATTRIBUTES && (type & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        (type & FILE_ATTRIBUTE_DEVICE) == 0) {
        target.replace = true;
        target.existed = true;
    }
    return target;
}

Outcome writeInPlace(const Target& target, const std::uint8_t* bytes, std::size_t size) {
    Handle file(CreateFileW(target.path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return failure(Message::SaveOpenFailed);
    }
    if (!writeAll(file.get(), bytes, size)) {
        return failure(Message::SaveWriteFailed);
    }
    if (!file.close()) {
        return failure(Message::SaveCloseFailed);
    }
    return SUCCESS;
}

std::wstring temporaryName(const std::wstring& path, int attempt) {
    const std::size_t slash = path.find_last_of(L"\\/");
    const std::size_t baseStart = slash == std::wstring::npos ? 0 : slash + 1;
    return path.substr(0, baseStart) + L"." + path.substr(baseStart) + L"." +
           std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(attempt) + L".tmp";
}

// The temporary file of the write under way, for removePendingTemporary, which a console
// control handler on another thread may call: the name is complete before the flag says so.
wchar_t pendingName[MAX_PATH * 4];
std::atomic<bool> pendingNameSet{false};
static_assert(std::atomic<bool>::is_always_lock_free, "used from a control handler");

void setPendingTemporary(const std::wstring& name) {
    if (name.size() < sizeof pendingName / sizeof pendingName[0]) {
        name.copy(pendingName, name.size());
        pendingName[name.size()] = L'\0';
        pendingNameSet.store(true, std::memory_order_release);
    }
}

void clearPendingTemporary() {
    pendingNameSet.store(false, std::memory_order_release);
}

Outcome writeReplacing(const Target& target, const std::uint8_t* bytes, std::size_t size) {
    if (target.existed) {
        // Moving over a file needs only the directory; replace the file only when it could have
        // been opened for writing itself, so a read-only file stays. The attribute is asked
        // for first: an administrator may open a read-only file for writing (and under Wine
        // root may), but Windows' own copy and move tools still treat it as protected.
        const DWORD attributes = GetFileAttributesW(target.path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return failure(Message::SaveOpenFailed);
        }
        Handle probe(CreateFileW(target.path.c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!probe.valid()) {
            return failure(Message::SaveOpenFailed);
        }
    }
    std::wstring temporary;
    Handle file(INVALID_HANDLE_VALUE);
    for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS && !file.valid(); ++attempt) {
        temporary = temporaryName(target.path, attempt);
        HANDLE created = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
                break;
            }
            continue;
        }
        file.reset(created);
    }
    if (!file.valid()) {
        return failure(Message::SaveOpenFailed);
    }
    setPendingTemporary(temporary);
    const auto discard = [&](Message message) {
        const Outcome outcome = failure(message);
        clearPendingTemporary();
        file.close();
        DeleteFileW(temporary.c_str());
        return outcome;
    };
    // The data must be on disk before the move, or a crash could leave an empty file where the
    // previous one was; the flush also reports write errors that WriteFile did not.
    if (!writeAll(file.get(), bytes, size) || FlushFileBuffers(file.get()) == 0) {
        return discard(Message::SaveWriteFailed);
    }
    if (!file.close()) {
        return discard(Message::SaveCloseFailed);
    }
    // Write-through: the move itself is on disk when the call returns. A control handler that
    // removed the temporary meanwhile makes the move fail: the previous file stays.
    if (MoveFileExW(temporary.c_str(), target.path.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        return discard(Message::SaveReplaceFailed);
    }
    clearPendingTemporary();
    return SUCCESS;
}

}  // namespace

Outcome writeFile(const char* fileName, const std::uint8_t* bytes, std::size_t size) {
    std::wstring name;
    if (!widen(fileName, name)) {
        return failure(Message::SaveOpenFailed);
    }
    const Target target = resolveTarget(name);
    return target.replace ? writeReplacing(target, bytes, size) : writeInPlace(target, bytes, size);
}

void removePendingTemporary() {
    if (pendingNameSet.exchange(false, std::memory_order_acquire)) {
        DeleteFileW(pendingName);
    }
}

InputFile::~InputFile() {
    if (handle != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(handle));
    }
}

bool InputFile::open(const char* fileName) {
    std::wstring name;
    if (!widen(fileName, name)) {
        return false;
    }
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    handle = reinterpret_cast<std::intptr_t>(file);
    // Only disk files have a length to check the header against.
    LARGE_INTEGER size{};
    if (GetFileType(file) != FILE_TYPE_DISK || GetFileSizeEx(file, &size) == 0) {
        return false;
    }
    fileLength = size.QuadPart;
    return true;
}

std::int64_t InputFile::readAt(std::int64_t offset, std::uint8_t* bytes, std::int64_t size) {
    constexpr std::int64_t CHUNK = std::int64_t{1} << 30;  // ReadFile takes a 32-bit count
    HANDLE file = reinterpret_cast<HANDLE>(handle);
    std::int64_t done = 0;
    while (done < size) {
        OVERLAPPED at{};
        const std::int64_t position = offset + done;
        at.Offset = static_cast<DWORD>(position & 0xFFFFFFFF);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD got = 0;
        const auto count = static_cast<DWORD>(size - done < CHUNK ? size - done : CHUNK);
        if (ReadFile(file, bytes + done, count, &got, &at) == 0) {
            if (GetLastError() == ERROR_HANDLE_EOF) {
                break;
            }
            errno = errnoOf(GetLastError());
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
