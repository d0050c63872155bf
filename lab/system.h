// What the lab asks the operating system, one file per platform (system_posix.cpp,
// system_win32.cpp): the CPU's model, how many CPUs the process may run on, and whether the
// progress goes to a terminal.
#pragma once

#include <string>

// The processor's name ("model name" of /proc/cpuinfo, or Windows' ProcessorNameString), or
// "unknown".
std::string cpuModel();

// The CPUs the process may run on (its affinity), or fallback when the system does not say.
int usableCpuCount(int fallback);

// Whether standard error is a terminal (or a console), where progress redraws one line.
bool standardErrorIsTerminal();
