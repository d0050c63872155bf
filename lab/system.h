// What the lab asks the operating system, one file per platform (system_posix.cpp,
// system_win32.cpp): the CPU, the memory, the system's name, the time, how many CPUs the process
// may run on, and whether the progress goes to a terminal.
#pragma once

#include <string>

// The processor's name ("model name" of /proc/cpuinfo, or Windows' ProcessorNameString), or
// "unknown".
std::string cpuModel();

// The CPUs the process may run on (its affinity), or fallback when the system does not say.
int usableCpuCount(int fallback);

// Whether standard error is a terminal (or a console), where progress redraws one line.
bool standardErrorIsTerminal();

// "family F model M stepping S" of the first processor; empty when the system does not say.
std::string cpuIdentity();

// The machine's physical memory in bytes; 0 when unknown.
long long memoryTotalBytes();

// The system's name, release, version and machine (uname), or "unknown".
std::string kernelName();

// Now, in UTC, as ISO 8601: "2026-12-25T01:50:00Z".
std::string utcTimestamp();
