#include "lab/environment.h"

#include <sched.h>
#include <sys/utsname.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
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

// "family F model M stepping S" from /proc/cpuinfo's first processor; empty when absent.
std::string cpuIdentity() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    std::string family;
    std::string model;
    std::string stepping;
    auto valueOf = [](const std::string& text) {
        const std::size_t colon = text.find(':');
        const std::size_t start =
            colon == std::string::npos ? std::string::npos : text.find_first_not_of(' ', colon + 1);
        return start == std::string::npos ? std::string() : text.substr(start);
    };
    while (std::getline(in, line) && !line.empty()) {
        if (line.rfind("cpu family", 0) == 0) {
            family = valueOf(line);
        } else if (line.rfind("model\t", 0) == 0 || line.rfind("model ", 0) == 0) {
            if (line.rfind("model name", 0) != 0) {
                model = valueOf(line);
            }
        } else if (line.rfind("stepping", 0) == 0) {
            stepping = valueOf(line);
        }
    }
    if (family.empty() && model.empty()) {
        return "";
    }
    return "family " + family + " model " + model + " stepping " + stepping;
}

long long memoryTotal() {
    std::ifstream in("/proc/meminfo");
    std::string name;
    long long kilobytes = 0;
    while (in >> name >> kilobytes) {
        if (name == "MemTotal:") {
            return kilobytes * 1024;
        }
        in.ignore(1 << 10, '\n');
    }
    return 0;
}

std::string kernelName() {
    utsname name{};
    if (uname(&name) != 0) {
        return "unknown";
    }
    return std::string(name.sysname) + " " + name.release + " " + name.version + " " + name.machine;
}

std::string utcNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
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
    e.timestampUtc = utcNow();
    e.kernel = kernelName();
    e.cpuId = cpuIdentity();
    e.memoryBytes = memoryTotal();
    for (const std::string& name : driverVariableNames()) {
        if (const char* value = std::getenv(name.c_str()); value != nullptr) {
            e.driverVariables.emplace_back(name, value);
        }
    }
    return e;
}
