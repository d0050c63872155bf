// The readback strategies the lab knows, in the order it runs and reports them. One row per
// strategy carries everything about it: its name (as on the command line and in the results),
// what it does in a line, what it needs from the driver, the strategy whose bytes its check is
// compared with, and the factory that makes it. Adding a strategy is adding its row (in
// lab/strategies.cpp, beside the classes the factories make: a row names its class and the
// class's arguments, and the functions it calls and its ring come from the class); the lab's
// support check, its "missing" text, --list, --help and the environment's extension list all
// follow from the rows.
// Listing and finding rows touches no GL; only calling a factory does.
//     for (const StrategyInfo& info : strategyCatalogue()) { ... info.name ... }
//     std::unique_ptr<ReadbackStrategy> s = findStrategy("pbo-2")->make(entryPoints);
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

class ReadbackStrategy;
struct LabEntryPoints;

inline constexpr std::string_view GL_API = "gl";
inline constexpr std::string_view VULKAN_API = "vulkan";

// An OpenGL version, {0, 0} for "any".
struct GlVersion {
    int major = 0;
    int minor = 0;
    friend auto operator<=>(const GlVersion&, const GlVersion&) = default;
};

// What a strategy needs beyond framebuffer objects, which every strategy needs: all of it.
struct StrategyNeeds {
    GlVersion version;                             // the context's version at least
    std::span<const std::string_view> extensions;  // listed by the registry
    std::span<const std::string_view> functions;   // found, once version and extensions hold
    // Anything else, asked of the context once the rest holds: what is missing, empty if
    // nothing. Null when there is nothing else.
    std::string (*condition)(const LabEntryPoints& entryPoints) = nullptr;
};

struct StrategyInfo {
    std::string_view name;
    std::string_view summary;
    StrategyNeeds needs;
    // The direct read of the image this one delivers: "direct" for colour, DEPTH_READ for
    // depth. The check's reference is an image of that kind.
    std::string_view reference;
    std::unique_ptr<ReadbackStrategy> (*make)(const LabEntryPoints& entryPoints);
    // The read is a command queued into a buffer object, so GL_TIMESTAMP queries around it
    // times the copy itself on the GPU. Reads into client memory are copied by the driver on the
    // CPU inside the call, where such a query sees nothing, and are not GPU-timed. A Vulkan
    // row's copy is timed by its device's timestamps, where they are real.
    bool gpuTimed = false;
    // Frames from a read to the delivery of its image at most, on a driver that keeps up: the
    // ring's length. A run of fewer frames (warm-up and measured) is too short for the strategy
    // to deliver, which says nothing of its correctness.
    int firstImage = 1;
    // The interface it reads through: "gl" or "vulkan" (the Vulkan back end's own image, beside
    // the GL context, lab/vulkan/vulkan_lab.h).
    std::string_view api = GL_API;
};

std::span<const StrategyInfo> strategyCatalogue();

// The row of that exact name, or null.
const StrategyInfo* findStrategy(std::string_view name);

// The longest name in the catalogue, for tables that line the names up.
std::size_t longestStrategyName();

// The direct depth read, the reference kind of the strategies that deliver depth.
inline constexpr std::string_view DEPTH_READ = "depth-float";

// What every strategy needs: the off-screen framebuffer.
inline constexpr std::string_view FRAMEBUFFER_EXTENSION = "GL_ARB_framebuffer_object";
// Optional: the GPU time of each read, where the driver has it.
inline constexpr std::string_view TIMER_EXTENSION = "GL_ARB_timer_query";
