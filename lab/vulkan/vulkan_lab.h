// The lab's Vulkan back end: the one place of the lab that calls Vulkan. The loader is opened
// at run time (libvulkan.so.1, vulkan-1.dll on Windows: vulkan_system.h), never linked, so the
// lab runs where there is none and names what is missing. Headless: no surface, one device
// chosen by index, one graphics queue. Nothing here includes Vulkan's headers, so the rest of
// the lab builds where they are absent.
//     VulkanOpened opened = openVulkan(0);
//     if (!opened.backEnd) { ... opened.missing ... }
//     auto image = opened.backEnd->session(512, 2, STAMP_BITS, VulkanMemory::cached, error);
//     image->draw(7, false); const std::uint64_t done = image->copy(1);
//     image->wait(done); image->contents(1);
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Where the readback buffers' memory comes from: host-cached memory where the device has it
// (else host-visible and coherent), coherent memory that is not cached, or the application's
// own allocation imported with VK_EXT_external_memory_host, so that the copy lands in it; or,
// in place of buffers, linear-tiled images in the cached memory, copied into and mapped directly;
// or cached buffers copied into on a second queue, after the draw on the graphics queue.
enum class VulkanMemory { cached, uncached, imported, linear, transferQueue };

// A device the loader lists, in its order.
struct VulkanDeviceDescription {
    int index = 0;
    std::string name;        // "llvmpipe (LLVM 15.0.6, 256 bits)"
    std::string type;        // "cpu", "integrated", "discrete", "virtual", "other"
    std::string apiVersion;  // "1.3.230"
};

// The workload's image at one size, rendered by the back end's own small pipeline, and a ring of
// readback buffers in host-visible memory. Drawing and copying are recorded and submitted to the
// graphics queue at once (the copies of a transferQueue session to the second queue, each waiting
// on the submission before it), each submission signalling the session's timeline semaphore with
// the next value.
class VulkanImageSession {
  public:
    virtual ~VulkanImageSession() = default;
    // Stamps `number` into the image's stamp columns (white a set bit, black a clear one), over
    // the background drawn when the session was made; with `whole`, draws every pixel, the
    // background and the stamp (the frame workload's own draw). The image after it is the same.
    virtual void draw(int number, bool whole) = 0;
    // Copies the image into readback buffer `slot`, which must not be in flight (its last
    // copy's value waited for); the value the copy signals.
    virtual std::uint64_t copy(int slot) = 0;
    // Waits on the host until the timeline reaches `value`.
    virtual void wait(std::uint64_t value) = 0;
    // Buffer `slot`'s bytes (size rows of size RGBA8 pixels, rowPitch() bytes apart, persistently
    // mapped), made visible to the host (invalidated where the memory is not coherent). Valid
    // once its copy's value is waited for.
    virtual const std::uint8_t* contents(int slot) = 0;
    // The bytes from one row's start to the next in contents: size * 4, or more where the
    // device pads a linear image's rows.
    virtual std::size_t rowPitch() const = 0;

    // The device's time of copies, taken in frames of their own after the measured ones (a
    // timestamp written each side of a copy changes how the device runs it). Makes the queries
    // of `copies` timed copies; false where the copying queue's timestamps are not real
    // (timestampValidBits 0) or the device refuses the queries.
    virtual bool timeCopies(int copies) = 0;
    // As copy, bracketed by timed copy `index`'s two timestamps (after the work before it).
    virtual std::uint64_t timedCopy(int slot, int index) = 0;
    // The device's clock now, in nanoseconds: a timestamp written by a submission of its own
    // and waited for. NaN where there are no timestamps.
    virtual double deviceClockNs() = 0;
    // Each timed copy's start and end on the device's clock in nanoseconds (the device's
    // period applied), waiting for them; NaN for a copy not made.
    virtual std::vector<std::pair<double, double>> copyTimesNs() = 0;
};

class VulkanBackEnd {
  public:
    virtual ~VulkanBackEnd() = default;
    // "llvmpipe (LLVM 15.0.6, 256 bits), Vulkan 1.3.230, cpu, device 0"
    virtual std::string deviceText() const = 0;
    // "host-visible, coherent, cached": the readback buffers' memory.
    virtual std::string readbackMemoryText() const = 0;
    // Whether the Khronos validation layer was asked for (VK_INSTANCE_LAYERS) and found.
    virtual bool validated() const = 0;
    // Whether the graphics queue's timestamps are real (timestampValidBits above 0).
    virtual bool timestamps() const = 0;
    // What the device lacks for readback buffers in that memory, in a line; empty when it has
    // it. Uncached memory needs a second kind beside the cached one; a transfer queue, a second
    // queue able to copy.
    virtual std::string memoryMissing(VulkanMemory memory) const = 0;
    // Null with `error` set when the device refuses (out of memory).
    virtual std::unique_ptr<VulkanImageSession> session(int size, int slots, int stampColumns,
                                                        VulkanMemory memory,
                                                        std::string& error) = 0;
    // Image `number` rendered again on its own image and read once the device is idle: the
    // check's reference, outside any strategy's code. False with `error` set on failure.
    virtual bool reference(int size, int number, int stampColumns, std::uint8_t* output,
                           std::string& error) = 0;
    // The validation layer's messages and the back end's own failures since the last call, one
    // a line; empty when there were none.
    virtual std::string takeMessages() = 0;
};

struct VulkanOpened {
    std::unique_ptr<VulkanBackEnd> backEnd;
    // Why there is none, in a line: "no Vulkan loader (libvulkan.so.1: ...)", "no Vulkan
    // device", "Vulkan device 3 (the loader lists 1)", "Vulkan 1.3 (device 0 has 1.1)", ...
    std::string missing;
    std::vector<VulkanDeviceDescription> devices;  // every device the loader lists
};

// Opens the loader, an instance and device `deviceIndex`.
VulkanOpened openVulkan(int deviceIndex);
