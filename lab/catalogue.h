// The readback strategies the lab knows, in the order it runs and reports them: each one's
// name (as on the command line and in the results), what it does in a line, and the
// extensions it needs beyond framebuffer objects, which every strategy needs. GL-free.
//     for (const StrategyInfo& info : strategyCatalogue()) { ... info.name ... }
#pragma once

#include <span>
#include <string_view>

struct StrategyInfo {
    std::string_view name;
    std::string_view summary;
    std::span<const std::string_view> needs;
};

std::span<const StrategyInfo> strategyCatalogue();

// The entry of that exact name, or null.
const StrategyInfo* findStrategy(std::string_view name);

// What every strategy needs: the off-screen framebuffer.
inline constexpr std::string_view FRAMEBUFFER_EXTENSION = "GL_ARB_framebuffer_object";
// Optional: the GPU time of each read, where the driver has it.
inline constexpr std::string_view TIMER_EXTENSION = "GL_ARB_timer_query";
