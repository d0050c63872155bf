// What says which OpenGL driver a run is on: the current context's vendor, renderer and version
// strings, and the environment variables that choose or shape a driver (Mesa's loader and
// Gallium choices, llvmpipe's threads, the overrides, Vulkan's driver list for zink, and the
// scripts' own READBACK_DRIVER). readback-demo --info prints them; readback-lab's header too.
//     for (const auto& [name, value] : glext::driverVariablesInEffect()) { ... }
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace glext {

// The variables looked at, in the order they are reported.
const std::vector<std::string>& driverVariableNames();

// Those of driverVariableNames() that are set in this process (an empty value counts as set),
// in the same order, with their values.
std::vector<std::pair<std::string, std::string>> driverVariablesInEffect();

struct ContextStrings {
    std::string vendor;    // GL_VENDOR
    std::string renderer;  // GL_RENDERER
    std::string version;   // GL_VERSION
};

// The current context's strings; a string the driver does not give is "(none)". Needs a
// current context.
ContextStrings contextStrings();

}  // namespace glext
