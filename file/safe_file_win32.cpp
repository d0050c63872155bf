// The writer's primitives on Windows (safe_file_detail.h): handles, FlushFileBuffers,
// MoveFileExW and RtlGenRandom. Names are taken in the ANSI code page, as the narrow Win32 calls
// take them, and used through the wide calls.
#include <windows.h>
// After windows.h, which it needs.
#include <ntsecapi.h>

#include <cerrno>

#include "file/safe_file_detail.h"

namespace safe_file::detail {

int errnoOfWindowsError(unsigned long error) {
    // The errno values whose words say the same, so that a failure reads as on POSIX systems.
    constexpr struct {
        DWORD windows;
        int posix;
    } SAME[] = {
        {ERROR_FILE_NOT_FOUND, ENOENT},    {ERROR_PATH_NOT_FOUND, ENOENT},
        {ERROR_INVALID_DRIVE, ENOENT},     {ERROR_BAD_NETPATH, ENOENT},
        {ERROR_ACCESS_DENIED, EACCES},     {ERROR_SHARING_VIOLATION, EACCES},
        {ERROR_LOCK_VIOLATION, EACCES},    {ERROR_WRITE_PROTECT, EACCES},
        {ERROR_FILE_EXISTS, EEXIST},       {ERROR_ALREADY_EXISTS, EEXIST},
        {ERROR_DISK_FULL, ENOSPC},         {ERROR_HANDLE_DISK_FULL, ENOSPC},
        {ERROR_INVALID_NAME, EINVAL},      {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
        {ERROR_NOT_ENOUGH_MEMORY, ENOMEM}, {ERROR_NO_DATA, EPIPE},
        {ERROR_BROKEN_PIPE, EPIPE},
    };
    for (const auto& pair : SAME) {
        if (pair.windows == error) {
            return pair.posix;
        }
    }
    return EIO;
}

std::wstring widenName(const std::string& name) {
    const int length =
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 1), L'\0');
    if (length <= 0 || MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.c_str(), -1,
                                           wide.data(), length) <= 0) {
        return {};
    }
    wide.resize(wide.size() - 1);
    return wide;
}

namespace {

int lastError() {
    return errnoOfWindowsError(GetLastError());
}

HANDLE handleOf(Handle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

int open(const std::string& path, DWORD share, DWORD disposition, Handle& handle) {
    const HANDLE file = CreateFileW(widenName(path).c_str(), GENERIC_WRITE, share, nullptr,
                                    disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return lastError();
    }
    handle = reinterpret_cast<Handle>(file);
    return 0;
}

std::string parentOf(const std::string& path, std::string& name) {
    const std::size_t cut = path.find_last_of("/\\:") + 1;  // 0 without a directory
    name = path.substr(cut);
    return path.substr(0, cut);
}

// The file a reparse point leads to, as a path, or empty when it leads nowhere.
std::string finalPathOf(const std::wstring& name) {
    const HANDLE file =
        CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {};
    }
    wchar_t wide[MAX_PATH * 4] = {};
    const DWORD length = GetFinalPathNameByHandleW(file, wide, MAX_PATH * 4, FILE_NAME_NORMALIZED);
    CloseHandle(file);
    if (length == 0 || length >= MAX_PATH * 4) {
        return {};
    }
    char narrow[MAX_PATH * 8] = {};
    const int bytes =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, static_cast<int>(length), narrow,
                            sizeof narrow - 1, nullptr, nullptr);
    return bytes > 0 ? std::string(narrow, static_cast<std::size_t>(bytes)) : std::string();
}

}  // namespace

int resolve(const std::string& path, Target& target) {
    target = Target{};
    if (path.empty()) {
        return ENOENT;
    }
    std::string name = path;
    std::wstring wide = widenName(name);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // Windows has no sticky directories: the system follows a link, and a link to a file is
        // replaced in the file's own directory. One that leads nowhere is written in place.
        const std::string final = finalPathOf(wide);
        if (final.empty()) {
            target.kind = Kind::Other;
            target.directoryPath = parentOf(path, target.name);
            return 0;
        }
        name = final;
        wide = widenName(name);
        attributes = GetFileAttributesW(wide.c_str());
    }
    target.directoryPath = parentOf(name, target.name);
    if (target.name.empty()) {
        return EISDIR;
    }
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        target.kind = Kind::Missing;  // a path that cannot be reached fails when it is made
        return 0;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return EISDIR;
    }
    // Devices (NUL, CON) answer with attributes too: only a disk file is replaced.
    const HANDLE file = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    const DWORD type = file == INVALID_HANDLE_VALUE ? FILE_TYPE_DISK : GetFileType(file);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
    target.kind = type == FILE_TYPE_DISK ? Kind::Regular : Kind::Other;
    if (target.kind == Kind::Other) {
        target.directoryPath.clear();
        target.name = name;
    }
    // Windows' own tools treat a read-only file as protected even for an administrator.
    return target.kind == Kind::Regular && (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? EACCES : 0;
}

void release(Target& target) {
    (void)target;  // nothing is held open
}

int randomBytes(void* bytes, std::size_t size) {
    return RtlGenRandom(bytes, static_cast<ULONG>(size)) ? 0 : EIO;
}

int createTemporary(const Target& target, const std::string& name, Handle& handle) {
    // A new file inherits the directory's permissions, as the old one did. CREATE_NEW fails on
    // any existing name, a link included. Deleting stays allowed while it is open, so that an
    // ending process can remove it.
    return open(target.directoryPath + name, FILE_SHARE_DELETE, CREATE_NEW, handle);
}

int openInPlace(const Target& target, Handle& handle) {
    // Never truncated: a device takes the bytes as they come; a link that leads nowhere makes
    // its file.
    return open(target.directoryPath + target.name, FILE_SHARE_READ, OPEN_ALWAYS, handle);
}

int writeAll(Handle handle, const std::uint8_t* bytes, std::size_t size,
             std::chrono::steady_clock::time_point deadline) {
    (void)deadline;  // writes to Windows' pipes and devices are not bounded here
    while (size > 0) {
        DWORD written = 0;
        const auto count = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
        if (WriteFile(handleOf(handle), bytes, count, &written, nullptr) == 0) {
            return lastError();
        }
        if (written == 0) {
            return EIO;
        }
        bytes += written;
        size -= written;
    }
    return 0;
}

int flushToDisk(Handle handle) {
    return FlushFileBuffers(handleOf(handle)) != 0 ? 0 : lastError();
}

int closeHandle(Handle handle) {
    return CloseHandle(handleOf(handle)) != 0 ? 0 : lastError();
}

int replace(const Target& target, const std::string& from) {
    // Write-through: the move itself is on disk when the call returns.
    const bool moved = MoveFileExW(widenName(target.directoryPath + from).c_str(),
                                   widenName(target.directoryPath + target.name).c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    return moved ? 0 : lastError();
}

void syncDirectory(const Target& target) {
    (void)target;  // replace moved with write-through
}

void removeTemporary(const Target& target, const std::string& name) {
    DeleteFileW(widenName(target.directoryPath + name).c_str());
}

}  // namespace safe_file::detail
