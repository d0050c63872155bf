/*
 * Gathers what a run reports about its surroundings from the current GL context, the extension
 * registry, the process environment and the system helpers. It builds the list of extension names
 * first and then asks the registry about each, so the record shows absent extensions as well as
 * present ones.
 */
#include "lab/environment.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "glext/gl_api.h"
#include "glext/platform.h"
#include "lab/catalogue.h"
#include "lab/system.h"

#ifndef READBACK_VERSION
// Stands in when the build does not pass the macro, so the record still gets a string.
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

Environment describeEnvironment(const ExtensionRegistry& registry, bool swapControlUsed) {
    Environment e;
    e.glVendor = glString(GL_VENDOR);
    e.glRenderer = glString(GL_RENDERER);
    e.glVersion = glString(GL_VERSION);
    // These two are listed whatever the catalogue says. The search before each insertion keeps a
    // name once, in the order first met, even when several rows need it.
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
    // The standard lets this be 0 when the count is unknown. It has to be set before the next
    // line, which passes it on.
    e.cpuCores = static_cast<int>(std::thread::hardware_concurrency());
    e.cpusUsable = usableCpuCount(e.cpuCores);
    e.lpNumThreads = variable("LP_NUM_THREADS");
    e.vblankMode = variable("vblank_mode");
    e.swapControlAvailable = registry.isSupported(glext::SWAP_CONTROL_EXTENSION);
    e.swapControlUsed = swapControlUsed;
    e.version = READBACK_VERSION;
    e.revision = READBACK_REVISION;
    e.persistentMapping = "coherent (GL_MAP_COHERENT_BIT, no barrier)";
    e.timestampUtc = utcTimestamp();
    e.kernel = kernelName();
    e.cpuId = cpuIdentity();
    e.memoryBytes = memoryTotalBytes();
    for (const std::string& name : driverVariableNames()) {
        // Unlike variable(), this tells unset from empty: an unset name is left out, while one set
        // to nothing is recorded with an empty value.
        if (const char* value = std::getenv(name.c_str()); value != nullptr) {
            e.driverVariables.emplace_back(name, value);
        }
    }
    return e;
}
