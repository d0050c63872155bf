// The back end of a build without Vulkan's headers or shader compiler: every Vulkan row is
// unsupported, by name.
#include "lab/vulkan/vulkan_lab.h"

VulkanOpened openVulkan(int deviceIndex) {
    (void)deviceIndex;
    VulkanOpened opened;
    opened.missing = "no Vulkan loader (this build of the lab has no Vulkan back end)";
    return opened;
}
