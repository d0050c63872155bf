// The bounded input reader on Windows (input_file.h): CreateFileW, GetFileType, GetFileSizeEx
// and ReadFile.
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "file/input_file.h"
#include "file/safe_file_detail.h"

namespace {

std::string lastFault() {
    return std::strerror(safe_file::detail::errnoOfWindowsError(GetLastError()));
}

}  // namespace

bool readInputFile(const std::string& path, std::size_t limit, std::string& text,
                   std::string& fault) {
    text.clear();
    const std::wstring name = safe_file::detail::widenName(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        fault = "it is a directory";
        return false;
    }
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        fault = lastFault();
        return false;
    }
    LARGE_INTEGER size = {};
    bool ok = true;
    if (GetFileType(file) != FILE_TYPE_DISK) {
        fault = "it is not a regular file";
        ok = false;
    } else if (GetFileSizeEx(file, &size) == 0) {
        fault = lastFault();
        ok = false;
    } else if (static_cast<unsigned long long>(size.QuadPart) > limit) {
        fault = "larger than " + std::to_string(limit) + " bytes";
        ok = false;
    }
    if (ok) {
        // One byte more than the size: a file that grew meanwhile shows.
        text.resize(static_cast<std::size_t>(size.QuadPart) + 1);
        std::size_t have = 0;
        while (ok && have < text.size()) {
            DWORD got = 0;
            const DWORD want =
                static_cast<DWORD>(std::min<std::size_t>(text.size() - have, 1u << 30));
            ok = ReadFile(file, text.data() + have, want, &got, nullptr) != 0;
            if (!ok) {
                fault = lastFault();
            } else if (got == 0) {
                break;
            }
            have += got;
        }
        text.resize(have);
        if (ok && have > limit) {
            fault = "larger than " + std::to_string(limit) + " bytes";
            ok = false;
        }
    }
    CloseHandle(file);
    if (!ok) {
        text.clear();
    }
    return ok;
}
