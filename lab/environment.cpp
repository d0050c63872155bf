#include "lab/environment.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "glext/gl_api.h"
#include "lab/catalogue.h"

#ifndef READBACK_VERSION
#define READBACK_VERSION "unknown"
#endif
#ifndef READBACK_REVISION
#define READBACK_REVISION "unknown"
#endif

namespace {

std::string glString(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text != nullptr ? text : "";
}

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

std::string cpuModel() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) == 0) {
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                const std::size_t start = line.find_first_not_of(' ', colon + 1);
                return start == std::string::npos ? "unknown" : line.substr(start);
            }
        }
    }
    return "unknown";
}

Environment describeEnvironment(const ExtensionRegistry& registry, bool swapControlUsed) {
    Environment e;
    e.glVendor = glString(GL_VENDOR);
    e.glRenderer = glString(GL_RENDERER);
    e.glVersion = glString(GL_VERSION);
    std::vector<std::string> names = {std::string(FRAMEBUFFER_EXTENSION),
                                      std::string(TIMER_EXTENSION)};
    for (const StrategyInfo& info : strategyCatalogue()) {
        for (const std::string_view need : info.needs.extensions) {
            if (std::find(names.begin(), names.end(), need) == names.end()) {
                names.emplace_back(need);
            }
        }
    }
    for (const std::string& name : names) {
        e.extensions.emplace_back(name, registry.isSupported(name));
    }
    e.cpuModel = cpuModel();
    e.cpuCores = static_cast<int>(std::thread::hardware_concurrency());
    cpu_set_t usable;
    CPU_ZERO(&usable);
    e.cpusUsable =
        sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : e.cpuCores;
    e.lpNumThreads = variable("LP_NUM_THREADS");
    e.vblankMode = variable("vblank_mode");
    e.swapControlAvailable = registry.isSupported("GLX_EXT_swap_control");
    e.swapControlUsed = swapControlUsed;
    e.version = READBACK_VERSION;
    e.revision = READBACK_REVISION;
    e.persistentMapping = "coherent (GL_MAP_COHERENT_BIT, no barrier)";
    return e;
}
