#include <io.h>
#include <windows.h>

#include <bitset>
#include <cstdio>

#include "lab/system.h"

std::string cpuModel() {
    char name[256] = {};
    DWORD size = sizeof name;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                     "ProcessorNameString", RRF_RT_REG_SZ, nullptr, name, &size) != ERROR_SUCCESS) {
        return "unknown";
    }
    std::string model(name);
    // Some systems pad the name with spaces.
    const std::size_t start = model.find_first_not_of(' ');
    const std::size_t end = model.find_last_not_of(' ');
    return start == std::string::npos ? "unknown" : model.substr(start, end - start + 1);
}

int usableCpuCount(int fallback) {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) {
        return fallback;
    }
    return static_cast<int>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
}

bool standardErrorIsTerminal() {
    return _isatty(_fileno(stderr)) != 0;
}
