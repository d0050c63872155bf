// The writer's primitives on Windows (safe_file_detail.h): handles, FlushFileBuffers and
// MoveFileExW. Names are taken in the ANSI code page, as the narrow Win32 calls take them, and
// used through the wide calls.
#include <windows.h>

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

}  // namespace

NameInfo inspect(const std::string& path) {
    NameInfo info;
    const std::wstring name = widenName(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return info;  // a new file; a path that cannot be reached fails when it is made
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        info.kind = Kind::Link;  // Windows has no sticky directories: the system follows it
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        info.kind = Kind::Directory;
    } else {
        // Devices (NUL, CON) answer with attributes too: only a disk file is replaced.
        const HANDLE file = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
        const DWORD type = file == INVALID_HANDLE_VALUE ? FILE_TYPE_DISK : GetFileType(file);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
        }
        info.kind = type == FILE_TYPE_DISK ? Kind::Regular : Kind::Other;
        // Windows' own tools treat a read-only file as protected even for an administrator.
        info.notWritable = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? EACCES : 0;
    }
    return info;
}

int createExclusive(const std::string& path, const std::string& like, Handle& handle) {
    (void)like;  // a new file inherits the directory's permissions, as the old one did
    // CREATE_NEW fails on any existing name, a link included. Deleting stays allowed while it
    // is open, so that an ending process can remove it.
    return open(path, FILE_SHARE_DELETE, CREATE_NEW, handle);
}

int openInPlace(const std::string& path, Handle& handle) {
    const int error = open(path, FILE_SHARE_READ, TRUNCATE_EXISTING, handle);
    // Devices cannot be truncated; a dangling link makes its file.
    return error == 0 ? 0 : open(path, FILE_SHARE_READ, OPEN_ALWAYS, handle);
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

int replace(const std::string& from, const std::string& to) {
    // Write-through: the move itself is on disk when the call returns.
    const bool moved = MoveFileExW(widenName(from).c_str(), widenName(to).c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    return moved ? 0 : lastError();
}

void syncDirectory(const std::string& path) {
    (void)path;  // replace moved with write-through
}

void removeFile(const std::string& path) {
    DeleteFileW(widenName(path).c_str());
}

}  // namespace safe_file::detail
