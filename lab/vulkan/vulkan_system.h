// The Vulkan back end's questions to the operating system, one file per platform: opening the
// loader at run time (libvulkan.so.1, or vulkan-1.dll on Windows) and the page-aligned memory
// that vk-import hands to the device. Nothing here includes Vulkan's headers.
//     VulkanLoader loader;
//     if (!openVulkanLoader(loader, missing)) { ... "no Vulkan loader (vulkan-1.dll: ...)" }
//     auto get = reinterpret_cast<PFN_vkGetInstanceProcAddr>(loader.getInstanceProcAddr);
#pragma once

#include <cstddef>
#include <string>

// The loader's file name on this system, as the missing-loader line names it.
extern const char* const VULKAN_LOADER_NAME;

struct VulkanLoader {
    void* library = nullptr;                  // the system's handle, null when not open
    void (*getInstanceProcAddr)() = nullptr;  // vkGetInstanceProcAddr, to be cast to its type
};

// Opens the loader and finds vkGetInstanceProcAddr in it. False with `missing` set to one line
// ("no Vulkan loader (vulkan-1.dll: <the system's reason>)") when either fails, the library
// then closed again.
bool openVulkanLoader(VulkanLoader& loader, std::string& missing);
// Closes an open loader; nothing when it is not open. Only once nothing made through it is
// alive: drivers and layers keep threads and state past their instance's end.
void closeVulkanLoader(VulkanLoader& loader);

// `bytes` of whole pages aligned to `alignment` (a power of two), or null. Memory the device
// imports must be the application's own and aligned to the device's import alignment.
void* allocateAlignedPages(std::size_t bytes, std::size_t alignment);
// Frees what allocateAlignedPages returned (null is nothing).
void freeAlignedPages(void* pages);
