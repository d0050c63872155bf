// What the lab asks the operating system, one file per platform (system_posix.cpp,
// system_win32.cpp): the CPU, the memory, the system's name, the time, how many CPUs the process
// may run on, whether the progress goes to a terminal, the machine's load and the process's
// counters.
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

// What the process has used so far; NaN for what the system does not count (never 0 in its
// place), so that a result can say "not measured" by name.
struct ProcessCounters {
    double cpuMs;            // user and system time of every thread of the process
    double threadCpuMs;      // of the calling thread
    double pageFaults;       // minor and major
    double contextSwitches;  // voluntary and involuntary
};

// Cheap enough to take twice an iteration (one system call each on Linux).
ProcessCounters processCounters();

// The 1, 5 and 15 minute load averages; false where the system has none (then NaN).
bool loadAverages(double (&averages)[3]);

// The CPU frequency governor of the first CPU ("performance", "powersave", ...); empty where
// the system does not say.
std::string cpuGovernor();
