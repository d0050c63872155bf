// The random-access file on Windows (random_access_file.h): handles and ReadFile at offsets. Names
// are taken in the ANSI code page, as the narrow Win32 calls take them, and used through the wide
// calls, as the writer does (file/safe_file_detail.h).
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "file/random_access_file.h"
#include "file/safe_file_detail.h"

RandomAccessFile::~RandomAccessFile() {
    if (handle != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(handle));
    }
}

bool RandomAccessFile::open(const char* fileName) {
    const std::wstring name = safe_file::detail::widenName(fileName);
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

std::int64_t RandomAccessFile::readAt(std::int64_t offset, std::uint8_t* bytes, std::int64_t size) {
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
            errno = safe_file::detail::errnoOfWindowsError(GetLastError());
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    return done;
}
