#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <bitset>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <sstream>

#include "lab/system.h"

namespace {

// A string value under HKEY_LOCAL_MACHINE, or empty.
std::string machineValue(const char* key, const char* value) {
    // Room for 255 characters and the NUL. A longer value, or one that is not a plain string,
    // makes the lookup fail and gives an empty string, not a cut one.
    char text[256] = {};
    DWORD size = sizeof text;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_SZ, nullptr, text, &size) !=
        ERROR_SUCCESS) {
        return "";
    }
    return text;
}

constexpr const char* PROCESSOR_KEY = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";

}  // namespace

std::string cpuModel() {
    const std::string model = machineValue(PROCESSOR_KEY, "ProcessorNameString");
    // Some systems pad the name with spaces.
    const std::size_t start = model.find_first_not_of(' ');
    const std::size_t end = model.find_last_not_of(' ');
    // An empty or all-space name has no start, so end is not used then. For "  AB " start is 2 and
    // end is 3, which keeps 2 characters.
    return start == std::string::npos ? "unknown" : model.substr(start, end - start + 1);
}

int usableCpuCount(int fallback) {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    // The call can succeed with a zero mask when the process spans several processor groups;
    // fallback is better than reporting no CPUs.
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) {
        return fallback;
    }
    // One bit per usable CPU: a mask of binary 1011 gives 3.
    return static_cast<int>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
}

bool standardErrorIsTerminal() {
    return _isatty(_fileno(stderr)) != 0;
}

std::string cpuIdentity() {
    // "Intel64 Family 6 Model 85 Stepping 7", "AMD64 Family 25 Model 1 Stepping 1".
    std::istringstream words(machineValue(PROCESSOR_KEY, "Identifier"));
    std::string word;
    std::string family;
    std::string model;
    std::string stepping;
    // Each label takes the word after it as its value; other words, such as the leading "Intel64",
    // are passed over.
    while (words >> word) {
        if (word == "Family") {
            words >> family;
        } else if (word == "Model") {
            words >> model;
        } else if (word == "Stepping") {
            words >> stepping;
        }
    }
    if (family.empty() && model.empty()) {
        return "";
    }
    return "family " + family + " model " + model + " stepping " + stepping;
}

long long memoryTotalBytes() {
    MEMORYSTATUSEX status{};
    // The call fails unless the structure's size is filled in first.
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? static_cast<long long>(status.ullTotalPhys) : 0;
}

std::string kernelName() {
    constexpr const char* VERSION_KEY = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    const std::string product = machineValue(VERSION_KEY, "ProductName");
    const std::string build = machineValue(VERSION_KEY, "CurrentBuildNumber");
    if (product.empty()) {
        return "unknown";
    }
    return product + (build.empty() ? "" : " build " + build) + " x86_64";
}

std::string utcTimestamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    // gmtime_s takes the result first and the time second, the reverse of gmtime_r.
    gmtime_s(&parts, &now);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

namespace {

double millisOf(const FILETIME& kernel, const FILETIME& user) {
    // FILETIME counts 100 ns.
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e4;
}

}  // namespace

ProcessCounters processCounters() {
    // Windows counts no context switches per process in its ordinary calls: not measured.
    ProcessCounters counters{NAN, NAN, NAN, NAN};
    FILETIME created{}, ended{}, kernel{}, user{};
    if (GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) {
        counters.cpuMs = millisOf(kernel, user);
    }
    if (GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) {
        counters.threadCpuMs = millisOf(kernel, user);
    }
    PROCESS_MEMORY_COUNTERS memory{};
    if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory)) {
        counters.pageFaults = static_cast<double>(memory.PageFaultCount);
    }
    return counters;
}

bool loadAverages(double (&averages)[3]) {
    // Windows keeps no load average.
    averages[0] = averages[1] = averages[2] = NAN;
    return false;
}

std::string cpuGovernor() {
    return "";
}
