// The Vulkan back end's system questions on Windows: the loader is vulkan-1.dll, which the
// Vulkan runtime installs in the system directory (and Wine provides as its own builtin).
#include <windows.h>

#include <string>

#include "lab/vulkan/vulkan_system.h"

const char* const VULKAN_LOADER_NAME = "vulkan-1.dll";

namespace {

// The system's text for an error code, in UTF-8 and on one line: "The specified module could
// not be found. (error 126)".
std::string systemMessage(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (length > 0 && text != nullptr) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr,
                                              0, nullptr, nullptr);
        if (bytes > 0) {
            message.resize(static_cast<std::size_t>(bytes));
            WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), message.data(), bytes,
                                nullptr, nullptr);
        }
    }
    LocalFree(text);
    for (char& c : message) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    const std::size_t end = message.find_last_not_of(' ');
    message.erase(end == std::string::npos ? 0 : end + 1);
    return (message.empty() ? "" : message + " ") + "(error " + std::to_string(code) + ")";
}

}  // namespace

bool openVulkanLoader(VulkanLoader& loader, std::string& missing) {
    // From the system directory only, never from the program's own or the current directory,
    // where anyone who can write there could plant a library of that name.
    HMODULE library = LoadLibraryExW(L"vulkan-1.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library == nullptr) {
        missing = std::string("no Vulkan loader (") + VULKAN_LOADER_NAME + ": " +
                  systemMessage(GetLastError()) + ")";
        return false;
    }
    loader.library = library;
    // FARPROC is the system's generic function pointer; the caller casts it to its type.
    loader.getInstanceProcAddr =
        reinterpret_cast<void (*)()>(GetProcAddress(library, "vkGetInstanceProcAddr"));
    if (loader.getInstanceProcAddr == nullptr) {
        missing = std::string("no Vulkan loader (") + VULKAN_LOADER_NAME +
                  " has no vkGetInstanceProcAddr)";
        closeVulkanLoader(loader);
        return false;
    }
    return true;
}

void closeVulkanLoader(VulkanLoader& loader) {
    if (loader.library != nullptr) {
        FreeLibrary(static_cast<HMODULE>(loader.library));
    }
    loader = VulkanLoader{};
}

void* allocateAlignedPages(std::size_t bytes, std::size_t alignment) {
    // VirtualAlloc hands out whole pages on the allocation granularity (64 KiB), which covers
    // every import alignment a device asks for up to that.
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    if (alignment > system.dwAllocationGranularity) {
        return nullptr;
    }
    return VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void freeAlignedPages(void* pages) {
    if (pages != nullptr) {
        VirtualFree(pages, 0, MEM_RELEASE);
    }
}
