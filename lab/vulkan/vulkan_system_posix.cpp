// The Vulkan back end's system questions on Linux and the other POSIX systems.
#include <dlfcn.h>

#include <cstdlib>

#include "lab/vulkan/vulkan_system.h"

const char* const VULKAN_LOADER_NAME = "libvulkan.so.1";

bool openVulkanLoader(VulkanLoader& loader, std::string& missing) {
    loader.library = dlopen(VULKAN_LOADER_NAME, RTLD_NOW | RTLD_LOCAL);
    if (loader.library == nullptr) {
        const char* why = dlerror();
        missing = std::string("no Vulkan loader (") + VULKAN_LOADER_NAME + ": " +
                  (why != nullptr ? why : "not found") + ")";
        return false;
    }
    // POSIX makes a function pointer out of dlsym's object pointer this way.
    loader.getInstanceProcAddr =
        reinterpret_cast<void (*)()>(dlsym(loader.library, "vkGetInstanceProcAddr"));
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
        dlclose(loader.library);
    }
    loader = VulkanLoader{};
}

void* allocateAlignedPages(std::size_t bytes, std::size_t alignment) {
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = (bytes + alignment - 1) / alignment * alignment;
    return rounded < bytes ? nullptr : std::aligned_alloc(alignment, rounded);
}

void freeAlignedPages(void* pages) {
    std::free(pages);
}
