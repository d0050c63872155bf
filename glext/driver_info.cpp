#include "glext/driver_info.h"

#include <cstdlib>

#include "glext/gl_api.h"

namespace glext {

namespace {

std::string glString(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text != nullptr ? text : "(none)";
}

}  // namespace

const std::vector<std::string>& driverVariableNames() {
    static const std::vector<std::string> names = {
        "LIBGL_ALWAYS_SOFTWARE",    "GALLIUM_DRIVER",          "MESA_LOADER_DRIVER_OVERRIDE",
        "READBACK_DRIVER",          "LP_NUM_THREADS",          "vblank_mode",
        "MESA_GL_VERSION_OVERRIDE", "MESA_EXTENSION_OVERRIDE", "MESA_DEBUG",
        "VK_ICD_FILENAMES",
    };
    return names;
}

std::vector<std::pair<std::string, std::string>> driverVariablesInEffect() {
    std::vector<std::pair<std::string, std::string>> set;
    for (const std::string& name : driverVariableNames()) {
        if (const char* value = std::getenv(name.c_str())) {
            set.emplace_back(name, value);
        }
    }
    return set;
}

ContextStrings contextStrings() {
    return {glString(GL_VENDOR), glString(GL_RENDERER), glString(GL_VERSION)};
}

}  // namespace glext
