// The Vulkan back end over the loader opened at run time: the instance, the device, the
// workload's pipeline and images, the readback buffers and the timeline semaphore.
#include "lab/vulkan/vulkan_lab.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <string_view>

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include "lab/vulkan/vulkan_system.h"

// The fault tests' build of the back end (tests/lab) has the fault seam; the lab has none.
#ifdef READBACK_LAB_FAULT_INJECTION
#include "lab/fault_injection.h"
#define INJECTED(fault) (injectedFault == InjectedFault::fault)
#define STAND_IN(what) (vulkanStandIns.what)
#else
#define INJECTED(fault) false
#define STAND_IN(what) false
#endif

namespace {

// The shaders, compiled at build time (SPIR-V words).
constexpr std::uint32_t VERTEX_SHADER[] = {
#include "image.vert.inc"
};
constexpr std::uint32_t FRAGMENT_SHADER[] = {
#include "image.frag.inc"
};

constexpr std::string_view VALIDATION_LAYER = "VK_LAYER_KHRONOS_validation";
constexpr VkFormat IMAGE_FORMAT = VK_FORMAT_R8G8B8A8_UNORM;
constexpr std::uint64_t NO_TIMEOUT = UINT64_MAX;
constexpr VkMemoryPropertyFlags ALL_HOST_FLAGS = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                                 VK_MEMORY_PROPERTY_HOST_COHERENT_BIT |
                                                 VK_MEMORY_PROPERTY_HOST_CACHED_BIT;

// The functions the back end calls, looked up through the loader: instance-level ones first,
// device-level ones once the device exists.
#define READBACK_VK_INSTANCE_FUNCTIONS(X)       \
    X(vkDestroyInstance)                        \
    X(vkEnumeratePhysicalDevices)               \
    X(vkGetPhysicalDeviceProperties)            \
    X(vkGetPhysicalDeviceFeatures2)             \
    X(vkGetPhysicalDeviceQueueFamilyProperties) \
    X(vkGetPhysicalDeviceMemoryProperties)      \
    X(vkGetPhysicalDeviceFormatProperties)      \
    X(vkGetPhysicalDeviceProperties2)           \
    X(vkEnumerateDeviceExtensionProperties)     \
    X(vkCreateDevice)                           \
    X(vkGetDeviceProcAddr)

#define READBACK_VK_DEVICE_FUNCTIONS(X) \
    X(vkDestroyDevice)                  \
    X(vkGetDeviceQueue)                 \
    X(vkDeviceWaitIdle)                 \
    X(vkQueueSubmit2)                   \
    X(vkQueueWaitIdle)                  \
    X(vkCreateImage)                    \
    X(vkDestroyImage)                   \
    X(vkCreateImageView)                \
    X(vkDestroyImageView)               \
    X(vkCreateBuffer)                   \
    X(vkDestroyBuffer)                  \
    X(vkGetImageMemoryRequirements)     \
    X(vkGetBufferMemoryRequirements)    \
    X(vkAllocateMemory)                 \
    X(vkFreeMemory)                     \
    X(vkBindImageMemory)                \
    X(vkBindBufferMemory)               \
    X(vkMapMemory)                      \
    X(vkUnmapMemory)                    \
    X(vkInvalidateMappedMemoryRanges)   \
    X(vkCreateShaderModule)             \
    X(vkDestroyShaderModule)            \
    X(vkCreatePipelineLayout)           \
    X(vkDestroyPipelineLayout)          \
    X(vkCreateGraphicsPipelines)        \
    X(vkDestroyPipeline)                \
    X(vkCreateCommandPool)              \
    X(vkDestroyCommandPool)             \
    X(vkAllocateCommandBuffers)         \
    X(vkBeginCommandBuffer)             \
    X(vkEndCommandBuffer)               \
    X(vkResetCommandBuffer)             \
    X(vkCmdPipelineBarrier2)            \
    X(vkCmdBeginRendering)              \
    X(vkCmdEndRendering)                \
    X(vkCmdBindPipeline)                \
    X(vkCmdSetViewport)                 \
    X(vkCmdSetScissor)                  \
    X(vkCmdPushConstants)               \
    X(vkCmdDraw)                        \
    X(vkCmdCopyImageToBuffer)           \
    X(vkCmdCopyImage)                   \
    X(vkGetImageSubresourceLayout)      \
    X(vkCreateSemaphore)                \
    X(vkDestroySemaphore)               \
    X(vkWaitSemaphores)                 \
    X(vkCreateQueryPool)                \
    X(vkDestroyQueryPool)               \
    X(vkCmdResetQueryPool)              \
    X(vkCmdWriteTimestamp2)             \
    X(vkGetQueryPoolResults)

struct Functions {
#define READBACK_VK_MEMBER(name) PFN_##name name = nullptr;
    READBACK_VK_INSTANCE_FUNCTIONS(READBACK_VK_MEMBER)
    READBACK_VK_DEVICE_FUNCTIONS(READBACK_VK_MEMBER)
#undef READBACK_VK_MEMBER
};

// A Vulkan structure of that type, every other member zero.
template <typename T>
T structure(VkStructureType type) {
    T value{};
    value.sType = type;
    return value;
}

std::string versionText(std::uint32_t version) {
    return std::to_string(VK_API_VERSION_MAJOR(version)) + "." +
           std::to_string(VK_API_VERSION_MINOR(version)) + "." +
           std::to_string(VK_API_VERSION_PATCH(version));
}

std::string typeText(VkPhysicalDeviceType type) {
    switch (type) {
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
            return "integrated";
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
            return "discrete";
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
            return "virtual";
        case VK_PHYSICAL_DEVICE_TYPE_CPU:
            return "cpu";
        default:
            return "other";
    }
}

std::string resultText(VkResult result) {
    switch (result) {
        case VK_ERROR_OUT_OF_HOST_MEMORY:
            return "out of host memory";
        case VK_ERROR_OUT_OF_DEVICE_MEMORY:
            return "out of device memory";
        case VK_ERROR_DEVICE_LOST:
            return "device lost";
        case VK_ERROR_INITIALIZATION_FAILED:
            return "initialisation failed";
        case VK_ERROR_EXTENSION_NOT_PRESENT:
            return "extension not present";
        case VK_ERROR_FEATURE_NOT_PRESENT:
            return "feature not present";
        case VK_ERROR_INCOMPATIBLE_DRIVER:
            return "incompatible driver";
        case VK_TIMEOUT:
            return "timeout";
        default:
            return "VkResult " + std::to_string(static_cast<int>(result));
    }
}

// Whether the user asked the loader for the validation layer.
bool validationAsked() {
    const char* layers = std::getenv("VK_INSTANCE_LAYERS");
    return layers != nullptr &&
           std::string_view(layers).find(VALIDATION_LAYER) != std::string::npos;
}

class Device;

// An image or a buffer with its own memory.
struct ImageMemory {
    VkImage image = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
};
struct BufferMemory {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    const std::uint8_t* mapped = nullptr;
    void* host = nullptr;             // the application's allocation the memory imports, if it does
    VkImage linear = VK_NULL_HANDLE;  // in place of the buffer, a linear image, if it is one
};

class Session final : public VulkanImageSession {
  public:
    // A reference session (the check's) keeps every fault out.
    bool reference = false;
    VkMemoryPropertyFlags flags = 0;  // of the readback buffers' memory
    bool imported = false;            // the buffers' memory the application's own
    bool linear = false;              // linear images in place of the buffers
    // The copies on a queue of their own (copyQueue), each submission waiting on the one
    // before it: the draw's semaphore for a copy, the copy's for the next draw.
    bool transfer = false;
    VkQueue copyQueue = VK_NULL_HANDLE;
    std::uint32_t copyFamily = 0;
    std::uint32_t copyTimestampBits = 0;  // the copying queue's timestampValidBits
    Session(Device& owner, int imageSize, int stampColumns)
        : device(owner), size(imageSize), columns(stampColumns) {}
    ~Session() override;
    bool create(int slots, std::string& error);
    void draw(int number, bool whole) override;
    std::uint64_t copy(int slot) override;
    void wait(std::uint64_t value) override;
    const std::uint8_t* contents(int slot) override;
    std::size_t rowPitch() const override { return pitch; }
    bool timeCopies(int copies) override;
    std::uint64_t timedCopy(int slot, int index) override;
    double deviceClockNs() override;
    std::vector<std::pair<double, double>> copyTimesNs() override;

  private:
    void recordDraw(VkCommandBuffer commands, int number, bool whole, bool first);
    // The application's own allocation as buffer b's memory (VK_EXT_external_memory_host).
    bool importInto(BufferMemory& b, const VkMemoryRequirements& needs, std::string& error);
    // A linear image the size of the image as slot b, bound to host-visible memory, mapped.
    bool makeLinear(BufferMemory& b, std::string& error);
    // Memory of exactly the session's kind (flags) for b's buffer, or its linear image where it
    // has one, bound to it and mapped whole into b.mapped.
    bool bindMapped(BufferMemory& b, const VkMemoryRequirements& needs, std::string& error);
    // The image copied into linear image `target` and made visible to the host's reads.
    void recordLinearCopy(VkCommandBuffer commands, VkImage target);
    // Slot `slot`'s copy and its barriers, into commands being recorded.
    void recordCopy(VkCommandBuffer commands, int slot);
    // Submits to `queue` and signals the timeline with the next value, which it returns (0 on
    // failure). In a transfer session, first waits on the device (at stage `waitStage`) for
    // the submission before it, with `afterPrevious`.
    std::uint64_t submit(VkCommandBuffer commands, VkQueue queue, bool afterPrevious,
                         VkPipelineStageFlags2 waitStage);
    std::uint64_t submit(VkCommandBuffer commands);
    // A copy's submission: to the copying queue, after the draw, in a transfer session.
    std::uint64_t submitCopy(VkCommandBuffer commands);
    // The copying queue's valid timestamp bits.
    std::uint64_t timestampMask() const {
        return copyTimestampBits >= 64 ? ~std::uint64_t{0}
                                       : (std::uint64_t{1} << copyTimestampBits) - 1;
    }

    Device& device;
    int size;
    int columns;
    ImageMemory image;
    std::vector<BufferMemory> buffers;
    VkCommandPool pool = VK_NULL_HANDLE;
    // The copies' command buffers' pool, on the copying queue's family: `pool` itself unless
    // the session is a transfer one.
    VkCommandPool copyPool = VK_NULL_HANDLE;
    std::size_t pitch = 0;  // the bytes from a row's start to the next in a slot's contents
    // The timed copies: two timestamps each and, after them, the clock's; a command buffer each,
    // recorded when it is made (a copy of the slot it is made for), and whether it was.
    VkQueryPool queries = VK_NULL_HANDLE;
    std::vector<VkCommandBuffer> timedCommands;
    std::vector<bool> timedMade;
    VkCommandBuffer clockCommands = VK_NULL_HANDLE;
    // The draws' command buffers, re-recorded a frame, one more than the slots so that a draw
    // never waits for the one before it; each with the value its last submission signals.
    std::vector<VkCommandBuffer> drawCommands;
    std::vector<std::uint64_t> drawValues;
    std::size_t nextDraw = 0;
    std::vector<VkCommandBuffer> copyCommands;  // one a slot, recorded once
    VkSemaphore timeline = VK_NULL_HANDLE;
    std::uint64_t submitted = 0;  // the timeline's last value signalled
    // A transfer session's order between its queues: binary semaphores, signalled in turn by
    // one submission and waited on by the next (the validation layer's synchronisation checks
    // follow binary semaphores from queue to queue; timeline ones it does not), and how many
    // submissions signalled one.
    VkSemaphore links[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
    std::uint64_t chained = 0;
    friend class Device;
};

class Device final : public VulkanBackEnd {
  public:
    ~Device() override {
        if (device != VK_NULL_HANDLE) {
            fn.vkDeviceWaitIdle(device);
            referenceSessions.clear();
            if (pipeline != VK_NULL_HANDLE) {
                fn.vkDestroyPipeline(device, pipeline, nullptr);
            }
            if (layout != VK_NULL_HANDLE) {
                fn.vkDestroyPipelineLayout(device, layout, nullptr);
            }
            fn.vkDestroyDevice(device, nullptr);
        }
        if (messenger != VK_NULL_HANDLE) {
            destroyMessenger(instance, messenger, nullptr);
        }
        if (instance != VK_NULL_HANDLE) {
            fn.vkDestroyInstance(instance, nullptr);
        }
        // The loader stays loaded: drivers and layers keep threads and state past the
        // instance's end (lavapipe's, LLVM's), which an unmapped library would take with it.
    }

    std::string open(int deviceIndex, std::vector<VulkanDeviceDescription>& devices);

    std::string deviceText() const override {
        return description.name + ", Vulkan " + description.apiVersion + ", " + description.type +
               ", device " + std::to_string(description.index);
    }
    std::string readbackMemoryText() const override { return readbackMemory; }
    bool validated() const override { return validation; }
    bool timestamps() const override { return timestampBits > 0; }

    std::string memoryMissing(VulkanMemory kind) const override {
        const std::string which = "device " + std::to_string(description.index);
        switch (kind) {
            case VulkanMemory::uncached:
                return uncachedFlags != 0 ? ""
                                          : "Vulkan host-visible memory that is not cached (" +
                                                which + " offers " + readbackMemory + " only)";
            case VulkanMemory::linear:
                return linearCopies ? ""
                                    : "Vulkan linear-tiled RGBA8 images as copy destinations (" +
                                          which + " lacks them)";
            case VulkanMemory::imported:
                return getHostPointerProperties != nullptr
                           ? ""
                           : std::string(VK_EXT_EXTERNAL_MEMORY_HOST_EXTENSION_NAME) + " (" +
                                 which + " lacks it)";
            case VulkanMemory::transferQueue:
                return transferQueue != VK_NULL_HANDLE || STAND_IN(secondQueueIsFirst)
                           ? ""
                           : "a second Vulkan queue (" + which + " has " + queuesText + ")";
            default:
                return "";
        }
    }

    std::unique_ptr<VulkanImageSession> session(int size, int slots, int stampColumns,
                                                VulkanMemory kind, std::string& error) override {
        auto made = std::make_unique<Session>(*this, size, stampColumns);
        made->flags = kind == VulkanMemory::uncached ? uncachedFlags : readbackFlags;
        made->imported = kind == VulkanMemory::imported;
        made->linear = kind == VulkanMemory::linear;
        made->copyQueue = queue;
        made->copyFamily = queueFamily;
        made->copyTimestampBits = timestampBits;
        if (kind == VulkanMemory::transferQueue) {
            made->transfer = true;
            if (!STAND_IN(secondQueueIsFirst)) {
                made->copyQueue = transferQueue;
                made->copyFamily = transferFamily;
                made->copyTimestampBits = transferTimestampBits;
            }
        }
        if (STAND_IN(noTimestamps)) {
            made->copyTimestampBits = 0;
        }
        if (!made->create(slots, error)) {
            note("the image and its readback buffers at " + std::to_string(size) + ": " + error);
            return nullptr;
        }
        return made;
    }

    bool reference(int size, int number, int stampColumns, std::uint8_t* output,
                   std::string& error) override {
        std::unique_ptr<Session>& made = referenceSessions[{size, stampColumns}];
        if (!made) {
            made = std::make_unique<Session>(*this, size, stampColumns);
            made->reference = true;
            made->flags = readbackFlags;
            made->copyQueue = queue;
            made->copyFamily = queueFamily;
            if (!made->create(1, error)) {
                made.reset();
                return false;
            }
        }
        made->draw(number, true);
        made->copy(0);
        if (const VkResult result = fn.vkDeviceWaitIdle(device); result != VK_SUCCESS) {
            error = "vkDeviceWaitIdle: " + resultText(result);
            return false;
        }
        std::memcpy(output, made->contents(0), static_cast<std::size_t>(size) * size * 4);
        return true;
    }

    std::string takeMessages() override {
        const std::lock_guard lock(messagesMutex);
        std::string taken;
        taken.swap(messages);
        return taken;
    }

    void fail(const std::string& what, VkResult result) { note(what + ": " + resultText(result)); }
    void note(const std::string& line) {
        const std::lock_guard lock(messagesMutex);
        // Bounded: a fault that repeats every frame says so once per frame at most.
        if (messages.size() < 64 * 1024) {
            messages += line + "\n";
        }
    }

    // The first memory type allowed with every flag wanted and none of the unwanted ones.
    std::uint32_t memoryType(std::uint32_t allowed, VkMemoryPropertyFlags wanted,
                             VkMemoryPropertyFlags unwanted = 0) const {
        for (std::uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
            const VkMemoryPropertyFlags has = memory.memoryTypes[i].propertyFlags;
            if ((allowed & (1u << i)) != 0 && (has & wanted) == wanted && (has & unwanted) == 0) {
                return i;
            }
        }
        return UINT32_MAX;
    }

    Functions fn;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    std::uint32_t queueFamily = 0;
    VkPhysicalDeviceMemoryProperties memory{};
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkMemoryPropertyFlags readbackFlags = 0;
    // Host-visible and coherent but not cached, where the device also has that: 0 where not.
    VkMemoryPropertyFlags uncachedFlags = 0;
    // VK_EXT_external_memory_host, where the device has it: null where not.
    PFN_vkGetMemoryHostPointerPropertiesEXT getHostPointerProperties = nullptr;
    VkDeviceSize importAlignment = 0;
    // Whether linear RGBA8 images can be copied into.
    bool linearCopies = false;
    std::uint32_t timestampBits = 0;  // the graphics queue's timestampValidBits
    double timestampPeriod = 1.0;     // nanoseconds a timestamp tick
    // A second queue able to copy, where the device has one: another family's, else the
    // graphics family's second. Null where there is none, and queuesText says what there is.
    VkQueue transferQueue = VK_NULL_HANDLE;
    std::uint32_t transferFamily = 0;
    std::uint32_t transferTimestampBits = 0;
    std::string queuesText;

  private:
    static VKAPI_ATTR VkBool32 VKAPI_CALL onMessage(
        VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT types,
        const VkDebugUtilsMessengerCallbackDataEXT* data, void* self) {
        (void)types;
        (void)severity;
        static_cast<Device*>(self)->note(
            std::string("validation: ") +
            (data != nullptr && data->pMessage != nullptr ? data->pMessage : "(no text)"));
        return VK_FALSE;
    }
    bool makePipeline(std::string& error);

    VulkanLoader loader;
    VkInstance instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    PFN_vkDestroyDebugUtilsMessengerEXT destroyMessenger = nullptr;
    VulkanDeviceDescription description;
    std::string readbackMemory;
    bool validation = false;
    std::mutex messagesMutex;
    std::string messages;
    std::map<std::pair<int, int>, std::unique_ptr<Session>> referenceSessions;
};

std::string Device::open(int deviceIndex, std::vector<VulkanDeviceDescription>& devices) {
    if (std::string missing; !openVulkanLoader(loader, missing)) {
        return missing;
    }
    auto getInstanceProcAddr =
        reinterpret_cast<PFN_vkGetInstanceProcAddr>(loader.getInstanceProcAddr);
    auto createInstance = reinterpret_cast<PFN_vkCreateInstance>(
        getInstanceProcAddr(VK_NULL_HANDLE, "vkCreateInstance"));
    auto enumerateExtensions = reinterpret_cast<PFN_vkEnumerateInstanceExtensionProperties>(
        getInstanceProcAddr(VK_NULL_HANDLE, "vkEnumerateInstanceExtensionProperties"));
    auto enumerateLayers = reinterpret_cast<PFN_vkEnumerateInstanceLayerProperties>(
        getInstanceProcAddr(VK_NULL_HANDLE, "vkEnumerateInstanceLayerProperties"));
    if (createInstance == nullptr || enumerateExtensions == nullptr || enumerateLayers == nullptr) {
        return "no Vulkan loader (its global functions are missing)";
    }
    // The messages of the layer come through VK_EXT_debug_utils, where the loader has it.
    std::uint32_t count = 0;
    enumerateExtensions(nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> extensions(count);
    enumerateExtensions(nullptr, &count, extensions.data());
    const bool debugUtils = std::any_of(extensions.begin(), extensions.end(), [](const auto& e) {
        return std::string_view(e.extensionName) == VK_EXT_DEBUG_UTILS_EXTENSION_NAME;
    });
    count = 0;
    enumerateLayers(&count, nullptr);
    std::vector<VkLayerProperties> layers(count);
    enumerateLayers(&count, layers.data());
    validation = validationAsked() && std::any_of(layers.begin(), layers.end(), [](const auto& l) {
                     return std::string_view(l.layerName) == VALIDATION_LAYER;
                 });

    auto application = structure<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
    application.pApplicationName = "readback-lab";
    application.apiVersion = VK_API_VERSION_1_3;
    auto messengerInfo = structure<VkDebugUtilsMessengerCreateInfoEXT>(
        VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT);
    messengerInfo.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                                    VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    messengerInfo.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
    messengerInfo.pfnUserCallback = onMessage;
    messengerInfo.pUserData = this;
    const char* debugName = VK_EXT_DEBUG_UTILS_EXTENSION_NAME;
    auto instanceInfo = structure<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    instanceInfo.pApplicationInfo = &application;
    if (debugUtils) {
        instanceInfo.enabledExtensionCount = 1;
        instanceInfo.ppEnabledExtensionNames = &debugName;
        // Also the instance's own making and ending.
        instanceInfo.pNext = &messengerInfo;
    }
    if (const VkResult result = createInstance(&instanceInfo, nullptr, &instance);
        result != VK_SUCCESS) {
        instance = VK_NULL_HANDLE;
        return result == VK_ERROR_INCOMPATIBLE_DRIVER
                   ? "no Vulkan device (the loader found no driver)"
                   : "no Vulkan instance (" + resultText(result) + ")";
    }
#define READBACK_VK_LOAD(name)                                                    \
    fn.name = reinterpret_cast<PFN_##name>(getInstanceProcAddr(instance, #name)); \
    if (fn.name == nullptr) {                                                     \
        return "no Vulkan loader function " #name;                                \
    }
    READBACK_VK_INSTANCE_FUNCTIONS(READBACK_VK_LOAD)
#undef READBACK_VK_LOAD
    if (debugUtils) {
        auto createMessenger = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            getInstanceProcAddr(instance, "vkCreateDebugUtilsMessengerEXT"));
        destroyMessenger = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            getInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
        if (createMessenger != nullptr && destroyMessenger != nullptr &&
            createMessenger(instance, &messengerInfo, nullptr, &messenger) != VK_SUCCESS) {
            messenger = VK_NULL_HANDLE;
        }
    }

    count = 0;
    fn.vkEnumeratePhysicalDevices(instance, &count, nullptr);
    std::vector<VkPhysicalDevice> physical(count);
    fn.vkEnumeratePhysicalDevices(instance, &count, physical.data());
    physical.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        VkPhysicalDeviceProperties properties;
        fn.vkGetPhysicalDeviceProperties(physical[i], &properties);
        devices.push_back({static_cast<int>(i), properties.deviceName,
                           typeText(properties.deviceType), versionText(properties.apiVersion)});
    }
    if (physical.empty()) {
        return "no Vulkan device (the loader lists none)";
    }
    if (deviceIndex < 0 || static_cast<std::size_t>(deviceIndex) >= physical.size()) {
        return "Vulkan device " + std::to_string(deviceIndex) + " (the loader lists " +
               std::to_string(physical.size()) + (physical.size() == 1 ? " device" : " devices") +
               ")";
    }
    description = devices[static_cast<std::size_t>(deviceIndex)];
    VkPhysicalDevice chosen = physical[static_cast<std::size_t>(deviceIndex)];
    VkPhysicalDeviceProperties properties;
    fn.vkGetPhysicalDeviceProperties(chosen, &properties);
    if (properties.apiVersion < VK_API_VERSION_1_3) {
        return "Vulkan 1.3 (device " + std::to_string(deviceIndex) + " has " +
               versionText(properties.apiVersion) + ")";
    }
    auto features13 = structure<VkPhysicalDeviceVulkan13Features>(
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
    auto features12 = structure<VkPhysicalDeviceVulkan12Features>(
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
    features12.pNext = &features13;
    auto features =
        structure<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
    features.pNext = &features12;
    fn.vkGetPhysicalDeviceFeatures2(chosen, &features);
    std::string lacking;
    for (const auto& [has, name] : {std::pair{features12.timelineSemaphore, "timelineSemaphore"},
                                    std::pair{features13.synchronization2, "synchronization2"},
                                    std::pair{features13.dynamicRendering, "dynamicRendering"}}) {
        if (has != VK_TRUE) {
            lacking += std::string(lacking.empty() ? "" : " ") + "Vulkan feature " + name;
        }
    }
    if (!lacking.empty()) {
        return lacking;
    }
    count = 0;
    fn.vkGetPhysicalDeviceQueueFamilyProperties(chosen, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    fn.vkGetPhysicalDeviceQueueFamilyProperties(chosen, &count, families.data());
    queueFamily = UINT32_MAX;
    for (std::uint32_t i = 0; i < count; ++i) {
        if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0) {
            queueFamily = i;
            break;
        }
    }
    if (queueFamily == UINT32_MAX) {
        return "a Vulkan graphics queue (device " + std::to_string(deviceIndex) + " has none)";
    }
    timestampBits = families[queueFamily].timestampValidBits;
    timestampPeriod = static_cast<double>(properties.limits.timestampPeriod);
    // A second queue that can copy: a family of its own (a transfer-only one first; graphics
    // and compute queues copy too), else a second queue of the graphics family.
    constexpr VkQueueFlags COPYING =
        VK_QUEUE_TRANSFER_BIT | VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
    std::uint32_t secondFamily = UINT32_MAX;
    for (std::uint32_t i = 0; i < count; ++i) {
        const VkQueueFlags flags = families[i].queueFlags;
        if (i == queueFamily || families[i].queueCount == 0 || (flags & COPYING) == 0) {
            continue;
        }
        const bool transferOnly = (flags & (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT)) == 0;
        if (secondFamily == UINT32_MAX || transferOnly) {
            secondFamily = i;
        }
        if (transferOnly) {
            break;
        }
    }
    if (secondFamily == UINT32_MAX && families[queueFamily].queueCount >= 2) {
        secondFamily = queueFamily;
    }
    const auto queueCountText = [](std::uint32_t n) {
        return n == 1 ? std::string("one queue") : std::to_string(n) + " queues";
    };
    queuesText = count == 1
                     ? "one queue family with " + queueCountText(families[queueFamily].queueCount)
                     : std::to_string(count) +
                           " queue families, none but the graphics one able to copy, "
                           "and it with " +
                           queueCountText(families[queueFamily].queueCount);
    fn.vkGetPhysicalDeviceMemoryProperties(chosen, &memory);
    VkFormatProperties formatProperties{};
    fn.vkGetPhysicalDeviceFormatProperties(chosen, IMAGE_FORMAT, &formatProperties);
    linearCopies =
        (formatProperties.linearTilingFeatures & VK_FORMAT_FEATURE_TRANSFER_DST_BIT) != 0;

    const float priorities[2] = {1.0f, 1.0f};
    std::array<VkDeviceQueueCreateInfo, 2> queueInfos{};
    for (VkDeviceQueueCreateInfo& info : queueInfos) {
        info = structure<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
        info.queueCount = 1;
        info.pQueuePriorities = priorities;
    }
    queueInfos[0].queueFamilyIndex = queueFamily;
    queueInfos[1].queueFamilyIndex = secondFamily;
    std::uint32_t queueInfoCount = 1;
    if (secondFamily == queueFamily) {
        queueInfos[0].queueCount = 2;
    } else if (secondFamily != UINT32_MAX) {
        queueInfoCount = 2;
    }
    auto enable13 = structure<VkPhysicalDeviceVulkan13Features>(
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
    enable13.synchronization2 = VK_TRUE;
    enable13.dynamicRendering = VK_TRUE;
    auto enable12 = structure<VkPhysicalDeviceVulkan12Features>(
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
    enable12.timelineSemaphore = VK_TRUE;
    enable12.pNext = &enable13;
    auto deviceInfo = structure<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
    deviceInfo.pNext = &enable12;
    deviceInfo.queueCreateInfoCount = queueInfoCount;
    deviceInfo.pQueueCreateInfos = queueInfos.data();
    // The application's own memory as a readback buffer, where the device can import it.
    count = 0;
    fn.vkEnumerateDeviceExtensionProperties(chosen, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> deviceExtensions(count);
    fn.vkEnumerateDeviceExtensionProperties(chosen, nullptr, &count, deviceExtensions.data());
    const char* hostMemoryName = VK_EXT_EXTERNAL_MEMORY_HOST_EXTENSION_NAME;
    const bool hostMemory = std::any_of(
        deviceExtensions.begin(), deviceExtensions.end(),
        [&](const auto& e) { return std::string_view(e.extensionName) == hostMemoryName; });
    if (hostMemory) {
        auto hostProperties = structure<VkPhysicalDeviceExternalMemoryHostPropertiesEXT>(
            VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_MEMORY_HOST_PROPERTIES_EXT);
        auto properties2 =
            structure<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2);
        properties2.pNext = &hostProperties;
        fn.vkGetPhysicalDeviceProperties2(chosen, &properties2);
        importAlignment = hostProperties.minImportedHostPointerAlignment;
        deviceInfo.enabledExtensionCount = 1;
        deviceInfo.ppEnabledExtensionNames = &hostMemoryName;
    }
    if (const VkResult result = fn.vkCreateDevice(chosen, &deviceInfo, nullptr, &device);
        result != VK_SUCCESS) {
        device = VK_NULL_HANDLE;
        return "a Vulkan device of device " + std::to_string(deviceIndex) + " (" +
               resultText(result) + ")";
    }
#define READBACK_VK_LOAD(name)                                                     \
    fn.name = reinterpret_cast<PFN_##name>(fn.vkGetDeviceProcAddr(device, #name)); \
    if (fn.name == nullptr) {                                                      \
        return "Vulkan device function " #name;                                    \
    }
    READBACK_VK_DEVICE_FUNCTIONS(READBACK_VK_LOAD)
#undef READBACK_VK_LOAD
    fn.vkGetDeviceQueue(device, queueFamily, 0, &queue);
    if (secondFamily != UINT32_MAX) {
        transferFamily = secondFamily;
        fn.vkGetDeviceQueue(device, secondFamily, secondFamily == queueFamily ? 1 : 0,
                            &transferQueue);
        transferTimestampBits = families[secondFamily].timestampValidBits;
    }
    if (hostMemory && importAlignment > 0) {
        getHostPointerProperties = reinterpret_cast<PFN_vkGetMemoryHostPointerPropertiesEXT>(
            fn.vkGetDeviceProcAddr(device, "vkGetMemoryHostPointerPropertiesEXT"));
    }

    // The readback buffers: host-cached where the device has it (reading uncached memory is
    // slow), else any host-visible and coherent memory.
    const std::uint32_t anyType = (1u << memory.memoryTypeCount) - 1;
    for (const VkMemoryPropertyFlags wanted :
         {VkMemoryPropertyFlags{VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                VK_MEMORY_PROPERTY_HOST_CACHED_BIT},
          VkMemoryPropertyFlags{VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                VK_MEMORY_PROPERTY_HOST_COHERENT_BIT}}) {
        const std::uint32_t type = memoryType(anyType, wanted);
        if (type != UINT32_MAX) {
            readbackFlags = memory.memoryTypes[type].propertyFlags;
            break;
        }
    }
    if (readbackFlags == 0) {
        return "host-visible Vulkan memory (device " + std::to_string(deviceIndex) + ")";
    }
    if ((readbackFlags & VK_MEMORY_PROPERTY_HOST_CACHED_BIT) != 0) {
        const std::uint32_t type = memoryType(
            anyType, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
            VK_MEMORY_PROPERTY_HOST_CACHED_BIT);
        uncachedFlags = type != UINT32_MAX ? memory.memoryTypes[type].propertyFlags : 0;
    }
    readbackMemory = "host-visible";
    if ((readbackFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0) {
        readbackMemory += ", coherent";
    }
    if ((readbackFlags & VK_MEMORY_PROPERTY_HOST_CACHED_BIT) != 0) {
        readbackMemory += ", cached";
    }
    if ((readbackFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) != 0) {
        readbackMemory += ", device-local";
    }
    std::string error;
    if (!makePipeline(error)) {
        return error;
    }
    return "";
}

bool Device::makePipeline(std::string& error) {
    VkShaderModule modules[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
    const std::pair<const std::uint32_t*, std::size_t> code[2] = {
        {VERTEX_SHADER, sizeof(VERTEX_SHADER)}, {FRAGMENT_SHADER, sizeof(FRAGMENT_SHADER)}};
    for (int i = 0; i < 2; ++i) {
        auto info =
            structure<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
        info.codeSize = code[i].second;
        info.pCode = code[i].first;
        if (const VkResult result = fn.vkCreateShaderModule(device, &info, nullptr, &modules[i]);
            result != VK_SUCCESS) {
            error = "a Vulkan shader module (" + resultText(result) + ")";
            return false;
        }
    }
    VkPushConstantRange range{VK_SHADER_STAGE_FRAGMENT_BIT, 0, 2 * sizeof(std::int32_t)};
    auto layoutInfo =
        structure<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    layoutInfo.pushConstantRangeCount = 1;
    layoutInfo.pPushConstantRanges = &range;
    VkResult result = fn.vkCreatePipelineLayout(device, &layoutInfo, nullptr, &layout);
    if (result == VK_SUCCESS) {
        VkPipelineShaderStageCreateInfo stages[2]{};
        for (int i = 0; i < 2; ++i) {
            stages[i].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
            stages[i].stage = i == 0 ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
            stages[i].module = modules[i];
            stages[i].pName = "main";
        }
        auto vertexInput = structure<VkPipelineVertexInputStateCreateInfo>(
            VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
        auto assembly = structure<VkPipelineInputAssemblyStateCreateInfo>(
            VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
        assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
        auto viewport = structure<VkPipelineViewportStateCreateInfo>(
            VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
        viewport.viewportCount = 1;
        viewport.scissorCount = 1;
        auto raster = structure<VkPipelineRasterizationStateCreateInfo>(
            VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
        raster.polygonMode = VK_POLYGON_MODE_FILL;
        raster.cullMode = VK_CULL_MODE_NONE;
        raster.lineWidth = 1.0f;
        auto multisample = structure<VkPipelineMultisampleStateCreateInfo>(
            VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
        multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
        VkPipelineColorBlendAttachmentState attachment{};
        attachment.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                                    VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
        auto blend = structure<VkPipelineColorBlendStateCreateInfo>(
            VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
        blend.attachmentCount = 1;
        blend.pAttachments = &attachment;
        const VkDynamicState dynamic[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
        auto dynamicInfo = structure<VkPipelineDynamicStateCreateInfo>(
            VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
        dynamicInfo.dynamicStateCount = 2;
        dynamicInfo.pDynamicStates = dynamic;
        auto rendering = structure<VkPipelineRenderingCreateInfo>(
            VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO);
        rendering.colorAttachmentCount = 1;
        rendering.pColorAttachmentFormats = &IMAGE_FORMAT;
        auto info = structure<VkGraphicsPipelineCreateInfo>(
            VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
        info.pNext = &rendering;
        info.stageCount = 2;
        info.pStages = stages;
        info.pVertexInputState = &vertexInput;
        info.pInputAssemblyState = &assembly;
        info.pViewportState = &viewport;
        info.pRasterizationState = &raster;
        info.pMultisampleState = &multisample;
        info.pColorBlendState = &blend;
        info.pDynamicState = &dynamicInfo;
        info.layout = layout;
        result = fn.vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
    }
    for (VkShaderModule module : modules) {
        fn.vkDestroyShaderModule(device, module, nullptr);
    }
    if (result != VK_SUCCESS) {
        pipeline = VK_NULL_HANDLE;
        error = "a Vulkan graphics pipeline (" + resultText(result) + ")";
        return false;
    }
    return true;
}

Session::~Session() {
    const Functions& fn = device.fn;
    fn.vkDeviceWaitIdle(device.device);
    if (copyPool != VK_NULL_HANDLE && copyPool != pool) {
        fn.vkDestroyCommandPool(device.device, copyPool, nullptr);
    }
    if (pool != VK_NULL_HANDLE) {
        fn.vkDestroyCommandPool(device.device, pool, nullptr);
    }
    if (queries != VK_NULL_HANDLE) {
        fn.vkDestroyQueryPool(device.device, queries, nullptr);
    }
    if (timeline != VK_NULL_HANDLE) {
        fn.vkDestroySemaphore(device.device, timeline, nullptr);
    }
    for (VkSemaphore link : links) {
        if (link != VK_NULL_HANDLE) {
            fn.vkDestroySemaphore(device.device, link, nullptr);
        }
    }
    for (BufferMemory& b : buffers) {
        if (b.mapped != nullptr && b.host == nullptr) {
            fn.vkUnmapMemory(device.device, b.memory);
        }
        fn.vkDestroyBuffer(device.device, b.buffer, nullptr);
        fn.vkDestroyImage(device.device, b.linear, nullptr);
        fn.vkFreeMemory(device.device, b.memory, nullptr);
        freeAlignedPages(b.host);  // only once the device's memory that imported it is gone
    }
    if (image.view != VK_NULL_HANDLE) {
        fn.vkDestroyImageView(device.device, image.view, nullptr);
    }
    fn.vkDestroyImage(device.device, image.image, nullptr);
    fn.vkFreeMemory(device.device, image.memory, nullptr);
}

bool Session::create(int slots, std::string& error) {
    const Functions& fn = device.fn;
    const VkDevice d = device.device;
    const auto check = [&](VkResult result, const char* what) {
        if (result != VK_SUCCESS && error.empty()) {
            error = std::string(what) + ": " + resultText(result);
        }
        return result == VK_SUCCESS;
    };
    auto imageInfo = structure<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    imageInfo.imageType = VK_IMAGE_TYPE_2D;
    imageInfo.format = IMAGE_FORMAT;
    imageInfo.extent = {static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(size), 1};
    imageInfo.mipLevels = 1;
    imageInfo.arrayLayers = 1;
    imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
    imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
    imageInfo.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    // Drawn on one queue family and copied on another: shared by both, with no ownership to
    // hand over.
    const std::uint32_t sharingFamilies[2] = {device.queueFamily, copyFamily};
    if (copyFamily != device.queueFamily) {
        imageInfo.sharingMode = VK_SHARING_MODE_CONCURRENT;
        imageInfo.queueFamilyIndexCount = 2;
        imageInfo.pQueueFamilyIndices = sharingFamilies;
    }
    if (!check(fn.vkCreateImage(d, &imageInfo, nullptr, &image.image), "vkCreateImage")) {
        return false;
    }
    VkMemoryRequirements needs;
    fn.vkGetImageMemoryRequirements(d, image.image, &needs);
    std::uint32_t type =
        device.memoryType(needs.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (type == UINT32_MAX) {
        type = device.memoryType(needs.memoryTypeBits, 0);
    }
    auto allocation = structure<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    allocation.allocationSize = needs.size;
    allocation.memoryTypeIndex = type;
    if (!check(fn.vkAllocateMemory(d, &allocation, nullptr, &image.memory), "the image's memory") ||
        !check(fn.vkBindImageMemory(d, image.image, image.memory, 0), "vkBindImageMemory")) {
        return false;
    }
    auto viewInfo = structure<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    viewInfo.image = image.image;
    viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
    viewInfo.format = IMAGE_FORMAT;
    viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (!check(fn.vkCreateImageView(d, &viewInfo, nullptr, &image.view), "vkCreateImageView")) {
        return false;
    }

    const auto bytes = static_cast<VkDeviceSize>(size) * static_cast<VkDeviceSize>(size) * 4;
    pitch = static_cast<std::size_t>(size) * 4;
    buffers.resize(static_cast<std::size_t>(slots));
    for (BufferMemory& b : buffers) {
        if (linear) {
            if (!makeLinear(b, error)) {
                return false;
            }
            continue;
        }
        auto bufferInfo = structure<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
        bufferInfo.size = bytes;
        bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        auto external = structure<VkExternalMemoryBufferCreateInfo>(
            VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_BUFFER_CREATE_INFO);
        external.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;
        if (imported) {
            bufferInfo.pNext = &external;
        }
        if (!check(fn.vkCreateBuffer(d, &bufferInfo, nullptr, &b.buffer), "vkCreateBuffer")) {
            return false;
        }
        fn.vkGetBufferMemoryRequirements(d, b.buffer, &needs);
        if (imported) {
            if (!importInto(b, needs, error)) {
                return false;
            }
            continue;
        }
        if (!bindMapped(b, needs, error)) {
            return false;
        }
    }

    auto timelineType =
        structure<VkSemaphoreTypeCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO);
    timelineType.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
    auto semaphoreInfo = structure<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    semaphoreInfo.pNext = &timelineType;
    if (!check(fn.vkCreateSemaphore(d, &semaphoreInfo, nullptr, &timeline), "vkCreateSemaphore")) {
        return false;
    }
    for (VkSemaphore& link : links) {
        const auto binary =
            structure<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
        if (transfer &&
            !check(fn.vkCreateSemaphore(d, &binary, nullptr, &link), "vkCreateSemaphore")) {
            return false;
        }
    }
    auto poolInfo = structure<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = device.queueFamily;
    if (!check(fn.vkCreateCommandPool(d, &poolInfo, nullptr, &pool), "vkCreateCommandPool")) {
        return false;
    }
    copyPool = pool;
    if (copyFamily != device.queueFamily || transfer) {
        // The copies' own pool even on the graphics family's queue: recorded and submitted
        // apart from the draws, as on a queue of their own.
        poolInfo.queueFamilyIndex = copyFamily;
        if (!check(fn.vkCreateCommandPool(d, &poolInfo, nullptr, &copyPool),
                   "vkCreateCommandPool")) {
            copyPool = VK_NULL_HANDLE;
            return false;
        }
    }
    drawCommands.resize(static_cast<std::size_t>(slots) + 1);
    drawValues.assign(drawCommands.size(), 0);
    copyCommands.resize(static_cast<std::size_t>(slots));
    auto commandInfo =
        structure<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    commandInfo.commandPool = pool;
    commandInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    commandInfo.commandBufferCount = static_cast<std::uint32_t>(drawCommands.size());
    if (!check(fn.vkAllocateCommandBuffers(d, &commandInfo, drawCommands.data()),
               "vkAllocateCommandBuffers")) {
        return false;
    }
    commandInfo.commandBufferCount = static_cast<std::uint32_t>(slots);
    commandInfo.commandPool = copyPool;
    if (!check(fn.vkAllocateCommandBuffers(d, &commandInfo, copyCommands.data()),
               "vkAllocateCommandBuffers")) {
        return false;
    }
    // Each slot's copy, recorded once.
    for (int slot = 0; slot < slots; ++slot) {
        VkCommandBuffer commands = copyCommands[static_cast<std::size_t>(slot)];
        auto begin =
            structure<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
        fn.vkBeginCommandBuffer(commands, &begin);
        recordCopy(commands, slot);
        if (!check(fn.vkEndCommandBuffer(commands), "vkEndCommandBuffer")) {
            return false;
        }
    }
    // The background, once, and the image left ready for its first copy.
    recordDraw(drawCommands[0], 0, true, true);
    if (submit(drawCommands[0]) == 0 ||
        !check(fn.vkQueueWaitIdle(device.queue), "vkQueueWaitIdle")) {
        if (error.empty()) {
            error = "the first drawing of the image";
        }
        return false;
    }
    return true;
}

bool Session::importInto(BufferMemory& b, const VkMemoryRequirements& needs, std::string& error) {
    const Functions& fn = device.fn;
    // The application's allocation, whole pages of the device's import alignment.
    const VkDeviceSize alignment = std::max(device.importAlignment, needs.alignment);
    const VkDeviceSize rounded = (needs.size + alignment - 1) / alignment * alignment;
    b.host = allocateAlignedPages(rounded, alignment);
    if (b.host == nullptr) {
        error = "the application's memory for an imported readback buffer";
        return false;
    }
    auto pointer = structure<VkMemoryHostPointerPropertiesEXT>(
        VK_STRUCTURE_TYPE_MEMORY_HOST_POINTER_PROPERTIES_EXT);
    if (const VkResult result = device.getHostPointerProperties(
            device.device, VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT, b.host,
            &pointer);
        result != VK_SUCCESS) {
        error = "vkGetMemoryHostPointerPropertiesEXT: " + resultText(result);
        return false;
    }
    // Coherent, so that the host reads what the copy wrote once its value is waited for.
    const std::uint32_t type = device.memoryType(
        needs.memoryTypeBits & pointer.memoryTypeBits,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    if (type == UINT32_MAX) {
        error = "a coherent memory type for imported host memory";
        return false;
    }
    flags = device.memory.memoryTypes[type].propertyFlags;
    auto import = structure<VkImportMemoryHostPointerInfoEXT>(
        VK_STRUCTURE_TYPE_IMPORT_MEMORY_HOST_POINTER_INFO_EXT);
    import.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;
    import.pHostPointer = b.host;
    auto allocation = structure<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    allocation.pNext = &import;
    allocation.allocationSize = rounded;
    allocation.memoryTypeIndex = type;
    if (const VkResult result = fn.vkAllocateMemory(device.device, &allocation, nullptr, &b.memory);
        result != VK_SUCCESS) {
        error = "importing the application's memory: " + resultText(result);
        return false;
    }
    if (const VkResult result = fn.vkBindBufferMemory(device.device, b.buffer, b.memory, 0);
        result != VK_SUCCESS) {
        error = "vkBindBufferMemory: " + resultText(result);
        return false;
    }
    b.mapped = static_cast<const std::uint8_t*>(b.host);
    return true;
}

bool Session::makeLinear(BufferMemory& b, std::string& error) {
    const Functions& fn = device.fn;
    const VkDevice d = device.device;
    auto info = structure<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = IMAGE_FORMAT;
    info.extent = {static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(size), 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_LINEAR;
    info.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (const VkResult result = fn.vkCreateImage(d, &info, nullptr, &b.linear);
        result != VK_SUCCESS) {
        error = "a linear image: " + resultText(result);
        return false;
    }
    const VkImageSubresource whole{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
    VkSubresourceLayout layout{};
    fn.vkGetImageSubresourceLayout(d, b.linear, &whole, &layout);
    // The filter reads each row from where the layout puts it, padded or not; every slot's
    // image is made alike, so they share one pitch.
    const auto row = static_cast<VkDeviceSize>(size) * 4;
    VkMemoryRequirements needs;
    fn.vkGetImageMemoryRequirements(d, b.linear, &needs);
    if (layout.rowPitch < row ||
        layout.offset + layout.rowPitch * static_cast<VkDeviceSize>(size - 1) + row > needs.size) {
        error = "a linear image whose rows fit its memory (the device lays " +
                std::to_string(size) + " rows of " + std::to_string(row) + " bytes " +
                std::to_string(layout.rowPitch) + " apart from " + std::to_string(layout.offset) +
                " in " + std::to_string(needs.size) + ")";
        return false;
    }
    pitch = static_cast<std::size_t>(layout.rowPitch);
    if (!bindMapped(b, needs, error)) {
        return false;
    }
    b.mapped += layout.offset;
    return true;
}

bool Session::bindMapped(BufferMemory& b, const VkMemoryRequirements& needs, std::string& error) {
    const Functions& fn = device.fn;
    const VkDevice d = device.device;
    const bool linearImage = b.linear != VK_NULL_HANDLE;
    auto allocation = structure<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    allocation.allocationSize = needs.size;
    // Exactly the kind asked for: cached memory stands in for no other.
    allocation.memoryTypeIndex =
        device.memoryType(needs.memoryTypeBits, flags, ~flags & ALL_HOST_FLAGS);
    if (allocation.memoryTypeIndex == UINT32_MAX) {
        error = linearImage ? "host-visible memory for a linear image"
                            : "host-visible memory for a readback buffer";
        return false;
    }
    // A linear image names any of the three failures by its memory; a buffer by the call.
    const auto failed = [&](const char* call, VkResult result) {
        error =
            std::string(linearImage ? "a linear image's memory" : call) + ": " + resultText(result);
        return false;
    };
    if (const VkResult result = fn.vkAllocateMemory(d, &allocation, nullptr, &b.memory);
        result != VK_SUCCESS) {
        return failed("a readback buffer's memory", result);
    }
    if (const VkResult result = linearImage ? fn.vkBindImageMemory(d, b.linear, b.memory, 0)
                                            : fn.vkBindBufferMemory(d, b.buffer, b.memory, 0);
        result != VK_SUCCESS) {
        return failed("vkBindBufferMemory", result);
    }
    void* mapped = nullptr;
    if (const VkResult result = fn.vkMapMemory(d, b.memory, 0, VK_WHOLE_SIZE, 0, &mapped);
        result != VK_SUCCESS) {
        return failed("vkMapMemory", result);
    }
    b.mapped = static_cast<const std::uint8_t*>(mapped);
    return true;
}

void Session::recordLinearCopy(VkCommandBuffer commands, VkImage target) {
    const Functions& fn = device.fn;
    // Its old contents discarded: the copy writes every pixel. After the slot's last copy (the
    // host's wait on it is no dependency on the device), and after the host's reads, which came
    // before this submission and so are ordered by it.
    auto toCopy = structure<VkImageMemoryBarrier2>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2);
    toCopy.srcStageMask = VK_PIPELINE_STAGE_2_COPY_BIT;
    toCopy.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
    toCopy.dstStageMask = VK_PIPELINE_STAGE_2_COPY_BIT;
    toCopy.dstAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
    toCopy.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    toCopy.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    toCopy.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toCopy.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toCopy.image = target;
    toCopy.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    auto dependency = structure<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
    dependency.imageMemoryBarrierCount = 1;
    dependency.pImageMemoryBarriers = &toCopy;
    fn.vkCmdPipelineBarrier2(commands, &dependency);
    VkImageCopy region{};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstSubresource = region.srcSubresource;
    region.extent = {static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(size), 1};
    fn.vkCmdCopyImage(commands, image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target,
                      VK_IMAGE_LAYOUT_GENERAL, 1, &region);
    VkImageMemoryBarrier2 toHost = toCopy;
    toHost.srcStageMask = VK_PIPELINE_STAGE_2_COPY_BIT;
    toHost.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
    toHost.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
    toHost.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
    toHost.oldLayout = VK_IMAGE_LAYOUT_GENERAL;
    dependency.pImageMemoryBarriers = &toHost;
    fn.vkCmdPipelineBarrier2(commands, &dependency);
}

// The image (in the transfer layout its draw leaves it in) into the slot's buffer or linear
// image, made visible to the host's reads.
void Session::recordCopy(VkCommandBuffer commands, int slot) {
    const Functions& fn = device.fn;
    const BufferMemory& b = buffers[static_cast<std::size_t>(slot)];
    if (b.linear != VK_NULL_HANDLE) {
        recordLinearCopy(commands, b.linear);
        return;
    }
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(size), 1};
    fn.vkCmdCopyImageToBuffer(commands, image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, b.buffer,
                              1, &region);
    auto toHost = structure<VkBufferMemoryBarrier2>(VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2);
    toHost.srcStageMask = VK_PIPELINE_STAGE_2_COPY_BIT;
    toHost.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
    toHost.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
    toHost.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
    toHost.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toHost.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toHost.buffer = b.buffer;
    toHost.size = VK_WHOLE_SIZE;
    auto dependency = structure<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
    dependency.bufferMemoryBarrierCount = 1;
    dependency.pBufferMemoryBarriers = &toHost;
    fn.vkCmdPipelineBarrier2(commands, &dependency);
}

void Session::recordDraw(VkCommandBuffer commands, int number, bool whole, bool first) {
    const Functions& fn = device.fn;
    fn.vkResetCommandBuffer(commands, 0);
    auto begin = structure<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    fn.vkBeginCommandBuffer(commands, &begin);
    // Into the attachment layout once the last copy has read the image (the background's
    // drawing discards whatever was there).
    // A transfer session's copy ran on another queue: the submission's wait on its semaphore,
    // at this stage, orders it before the barrier.
    auto toDraw = structure<VkImageMemoryBarrier2>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2);
    toDraw.srcStageMask = first      ? VK_PIPELINE_STAGE_2_NONE
                          : transfer ? VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT
                                     : VK_PIPELINE_STAGE_2_COPY_BIT;
    toDraw.srcAccessMask = VK_ACCESS_2_NONE;
    toDraw.dstStageMask = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
    toDraw.dstAccessMask =
        VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT;
    toDraw.oldLayout = first ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    toDraw.newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    toDraw.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toDraw.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toDraw.image = image.image;
    toDraw.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    auto dependency = structure<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
    dependency.imageMemoryBarrierCount = 1;
    dependency.pImageMemoryBarriers = &toDraw;
    fn.vkCmdPipelineBarrier2(commands, &dependency);

    auto attachment =
        structure<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
    attachment.imageView = image.view;
    attachment.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    attachment.loadOp = whole ? VK_ATTACHMENT_LOAD_OP_DONT_CARE : VK_ATTACHMENT_LOAD_OP_LOAD;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    const auto side = static_cast<std::uint32_t>(size);
    // The stamp alone over the background: its columns, every row.
    const std::uint32_t width = whole ? side : static_cast<std::uint32_t>(columns);
    auto rendering = structure<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
    rendering.renderArea = {{0, 0}, {width, side}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &attachment;
    fn.vkCmdBeginRendering(commands, &rendering);
    fn.vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, device.pipeline);
    const VkViewport viewport{0.0f, 0.0f, static_cast<float>(side), static_cast<float>(side),
                              0.0f, 1.0f};
    fn.vkCmdSetViewport(commands, 0, 1, &viewport);
    const VkRect2D scissor{{0, 0}, {width, side}};
    fn.vkCmdSetScissor(commands, 0, 1, &scissor);
    const std::int32_t constants[2] = {number, columns};
    fn.vkCmdPushConstants(commands, device.layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                          sizeof(constants), constants);
    fn.vkCmdDraw(commands, 3, 1, 0, 0);
    fn.vkCmdEndRendering(commands);

    // Into the transfer layout, the drawing made visible to the copies that follow. On the copies'
    // own queue only the semaphore the submission signals orders them after it: the barrier
    // ends in a stage of the draw's own, which the signal covers (and the layer sees it cover;
    // a barrier ending in no stage it does not), and so orders no copy by itself, even on the
    // same queue.
    VkImageMemoryBarrier2 toCopy = toDraw;
    toCopy.srcStageMask = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
    toCopy.srcAccessMask = VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
    const bool missing = INJECTED(vulkanMissingBarrier) && !reference;
    toCopy.dstStageMask = missing    ? VK_PIPELINE_STAGE_2_NONE
                          : transfer ? VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT
                                     : VK_PIPELINE_STAGE_2_COPY_BIT;
    toCopy.dstAccessMask = missing || transfer ? VK_ACCESS_2_NONE : VK_ACCESS_2_TRANSFER_READ_BIT;
    toCopy.oldLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    toCopy.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    dependency.pImageMemoryBarriers = &toCopy;
    fn.vkCmdPipelineBarrier2(commands, &dependency);
    fn.vkEndCommandBuffer(commands);
}

std::uint64_t Session::submit(VkCommandBuffer commands, VkQueue queue, bool afterPrevious,
                              VkPipelineStageFlags2 waitStage) {
    const std::uint64_t signal = submitted + 1;
    auto commandInfo =
        structure<VkCommandBufferSubmitInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO);
    commandInfo.commandBuffer = commands;
    std::array<VkSemaphoreSubmitInfo, 2> signals{};
    for (VkSemaphoreSubmitInfo& info : signals) {
        info = structure<VkSemaphoreSubmitInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO);
        info.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    }
    signals[0].semaphore = timeline;
    signals[0].value = signal;
    auto submitInfo = structure<VkSubmitInfo2>(VK_STRUCTURE_TYPE_SUBMIT_INFO_2);
    submitInfo.commandBufferInfoCount = 1;
    submitInfo.pCommandBufferInfos = &commandInfo;
    submitInfo.signalSemaphoreInfoCount = 1;
    submitInfo.pSignalSemaphoreInfos = signals.data();
    auto waitInfo = structure<VkSemaphoreSubmitInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO);
    waitInfo.stageMask = waitStage;
    if (transfer) {
        // Each submission signals the next link of the chain, and waits on the one before's.
        signals[1].semaphore = links[chained % 2];
        submitInfo.signalSemaphoreInfoCount = 2;
        if (afterPrevious && chained > 0) {
            waitInfo.semaphore = links[(chained - 1) % 2];
            submitInfo.waitSemaphoreInfoCount = 1;
            submitInfo.pWaitSemaphoreInfos = &waitInfo;
        }
    }
    const VkResult result = device.fn.vkQueueSubmit2(queue, 1, &submitInfo, VK_NULL_HANDLE);
    if (result != VK_SUCCESS) {
        device.fail("vkQueueSubmit2", result);
        return 0;
    }
    chained += transfer ? 1 : 0;
    submitted = signal;
    return signal;
}

void Session::draw(int number, bool whole) {
    const std::size_t index = nextDraw;
    nextDraw = (nextDraw + 1) % drawCommands.size();
    // Its last submission is done long since, in every ring the lab runs: a wait here is
    // the queue's being that far behind.
    wait(drawValues[index]);
    recordDraw(drawCommands[index], number, whole, false);
    // After the last copy, which read the image this draw overwrites, on its own queue.
    drawValues[index] = transfer ? submit(drawCommands[index], device.queue, true,
                                          VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT)
                                 : submit(drawCommands[index]);
}

std::uint64_t Session::submit(VkCommandBuffer commands) {
    return submit(commands, device.queue, false, VK_PIPELINE_STAGE_2_NONE);
}

std::uint64_t Session::submitCopy(VkCommandBuffer commands) {
    if (!transfer) {
        return submit(commands);
    }
    // After the submission before it, the draw that made the image (the frame workload's copy
    // reads the image the previous frame drew, which the draw's value covers as well).
    const bool after = !(INJECTED(vulkanTransferNoWait) && !reference);
    return submit(commands, copyQueue, after, VK_PIPELINE_STAGE_2_COPY_BIT);
}

std::uint64_t Session::copy(int slot) {
    return submitCopy(copyCommands[static_cast<std::size_t>(slot)]);
}

bool Session::timeCopies(int copies) {
    const Functions& fn = device.fn;
    const VkDevice d = device.device;
    if (copyTimestampBits == 0 || copies <= 0 || queries != VK_NULL_HANDLE) {
        return false;
    }
    auto info = structure<VkQueryPoolCreateInfo>(VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO);
    info.queryType = VK_QUERY_TYPE_TIMESTAMP;
    info.queryCount = 2 * static_cast<std::uint32_t>(copies) + 1;
    if (const VkResult result = fn.vkCreateQueryPool(d, &info, nullptr, &queries);
        result != VK_SUCCESS) {
        queries = VK_NULL_HANDLE;
        device.fail("vkCreateQueryPool", result);
        return false;
    }
    timedCommands.resize(static_cast<std::size_t>(copies) + 1);
    timedMade.assign(static_cast<std::size_t>(copies), false);
    auto commandInfo =
        structure<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    commandInfo.commandPool = copyPool;
    commandInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    commandInfo.commandBufferCount = static_cast<std::uint32_t>(timedCommands.size());
    if (const VkResult result = fn.vkAllocateCommandBuffers(d, &commandInfo, timedCommands.data());
        result != VK_SUCCESS) {
        device.fail("vkAllocateCommandBuffers", result);
        timedCommands.clear();
        timedMade.clear();
        return false;
    }
    clockCommands = timedCommands.back();
    timedCommands.pop_back();
    return true;
}

std::uint64_t Session::timedCopy(int slot, int index) {
    const auto i = static_cast<std::size_t>(index);
    if (index < 0 || i >= timedCommands.size()) {
        return copy(slot);
    }
    const Functions& fn = device.fn;
    VkCommandBuffer commands = timedCommands[i];
    auto begin = structure<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    fn.vkBeginCommandBuffer(commands, &begin);
    const auto first = static_cast<std::uint32_t>(2 * i);
    fn.vkCmdResetQueryPool(commands, queries, first, 2);
    // Once the work before it is done (the draw), and once the copy is.
    fn.vkCmdWriteTimestamp2(commands, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, queries, first);
    recordCopy(commands, slot);
    fn.vkCmdWriteTimestamp2(commands, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, queries, first + 1);
    fn.vkEndCommandBuffer(commands);
    timedMade[i] = true;
    return submitCopy(commands);
}

double Session::deviceClockNs() {
    if (clockCommands == VK_NULL_HANDLE) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const Functions& fn = device.fn;
    const auto query = static_cast<std::uint32_t>(2 * timedCommands.size());
    fn.vkResetCommandBuffer(clockCommands, 0);
    auto begin = structure<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    fn.vkBeginCommandBuffer(clockCommands, &begin);
    fn.vkCmdResetQueryPool(clockCommands, queries, query, 1);
    fn.vkCmdWriteTimestamp2(clockCommands, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, queries, query);
    fn.vkEndCommandBuffer(clockCommands);
    wait(submitCopy(clockCommands));
    std::uint64_t value = 0;
    if (const VkResult result =
            fn.vkGetQueryPoolResults(device.device, queries, query, 1, sizeof(value), &value,
                                     sizeof(value), VK_QUERY_RESULT_64_BIT);
        result != VK_SUCCESS) {
        device.fail("vkGetQueryPoolResults", result);
        return std::numeric_limits<double>::quiet_NaN();
    }
    return static_cast<double>(value & timestampMask()) * device.timestampPeriod;
}

std::vector<std::pair<double, double>> Session::copyTimesNs() {
    const Functions& fn = device.fn;
    constexpr double NONE = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::pair<double, double>> times(timedMade.size(), {NONE, NONE});
    if (timedMade.empty()) {
        return times;
    }
    if (const VkResult result = fn.vkQueueWaitIdle(copyQueue); result != VK_SUCCESS) {
        device.fail("vkQueueWaitIdle", result);
        return times;
    }
    // Only the valid bits count: the difference is taken modulo their range.
    const std::uint64_t mask = timestampMask();
    for (std::size_t i = 0; i < timedMade.size(); ++i) {
        if (!timedMade[i]) {
            continue;
        }
        std::uint64_t values[2] = {};
        const auto first = static_cast<std::uint32_t>(2 * i);
        if (const VkResult result = fn.vkGetQueryPoolResults(
                device.device, queries, first, 2, sizeof(values), values, sizeof(values[0]),
                VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
            result != VK_SUCCESS) {
            device.fail("vkGetQueryPoolResults", result);
            break;
        }
        const double start = static_cast<double>(values[0] & mask) * device.timestampPeriod;
        const auto ticks = static_cast<double>((values[1] - values[0]) & mask);
        times[i] = {start, start + ticks * device.timestampPeriod};
    }
    return times;
}

void Session::wait(std::uint64_t value) {
    auto info = structure<VkSemaphoreWaitInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO);
    info.semaphoreCount = 1;
    info.pSemaphores = &timeline;
    info.pValues = &value;
    if (const VkResult result = device.fn.vkWaitSemaphores(device.device, &info, NO_TIMEOUT);
        result != VK_SUCCESS) {
        device.fail("vkWaitSemaphores", result);
    }
}

const std::uint8_t* Session::contents(int slot) {
    const BufferMemory& b = buffers[static_cast<std::size_t>(slot)];
    if ((flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) == 0) {
        auto range = structure<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
        range.memory = b.memory;
        range.size = VK_WHOLE_SIZE;
        device.fn.vkInvalidateMappedMemoryRanges(device.device, 1, &range);
    }
    return b.mapped;
}

}  // namespace

VulkanOpened openVulkan(int deviceIndex) {
    VulkanOpened opened;
    auto device = std::make_unique<Device>();
    opened.missing = device->open(deviceIndex, opened.devices);
    if (opened.missing.empty()) {
        opened.backEnd = std::move(device);
    }
    return opened;
}
