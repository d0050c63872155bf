#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>

#include "lab/system.h"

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

int usableCpuCount(int fallback) {
    cpu_set_t usable;
    CPU_ZERO(&usable);
    // Pid 0 asks about the calling thread. The call fails when the kernel's mask does not fit in
    // cpu_set_t, and fallback is returned then.
    return sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : fallback;
}

bool standardErrorIsTerminal() {
    return isatty(STDERR_FILENO) != 0;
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
    // The blank line after the first processor's block ends the loop; without that stop, later
    // processors would overwrite the values.
    while (std::getline(in, line) && !line.empty()) {
        if (line.rfind("cpu family", 0) == 0) {
            family = valueOf(line);
        } else if (line.rfind("model\t", 0) == 0 || line.rfind("model ", 0) == 0) {
            // "model name" also begins with "model " and would put the processor's name in place
            // of the number; "model\t\t: 85" gives "85".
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

long long memoryTotalBytes() {
    std::ifstream in("/proc/meminfo");
    std::string name;
    long long kilobytes = 0;
    // Reads a label and a number, then drops the rest of the line with its unit: "MemTotal: 2048
    // kB" returns 2048 * 1024 = 2097152.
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

std::string utcTimestamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

namespace {

double millisOf(const timeval& time) {
    return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) / 1e3;
}

}  // namespace

ProcessCounters processCounters() {
    ProcessCounters counters{NAN, NAN, NAN, NAN};
    rusage process{};
    if (getrusage(RUSAGE_SELF, &process) == 0) {
        counters.cpuMs = millisOf(process.ru_utime) + millisOf(process.ru_stime);
        counters.pageFaults = static_cast<double>(process.ru_minflt + process.ru_majflt);
        counters.contextSwitches = static_cast<double>(process.ru_nvcsw + process.ru_nivcsw);
    }
#ifdef RUSAGE_THREAD
    rusage thread{};
    if (getrusage(RUSAGE_THREAD, &thread) == 0) {
        counters.threadCpuMs = millisOf(thread.ru_utime) + millisOf(thread.ru_stime);
    }
#endif
    return counters;
}

bool loadAverages(double (&averages)[3]) {
    if (getloadavg(averages, 3) == 3) {
        return true;
    }
    averages[0] = averages[1] = averages[2] = NAN;
    return false;
}

std::string cpuGovernor() {
    std::ifstream in("/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor");
    std::string governor;
    std::getline(in, governor);
    return governor;
}
