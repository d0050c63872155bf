// Process-wide defences of the program and the lab, set up first thing in main:
// - standard descriptors that were closed are opened on /dev/null (otherwise the X connection
//   or a file would take descriptor 1 or 2 and lines would go into it); what is printed to a
//   standard output that was closed counts as lost (standardOutputWritten);
// - SIGPIPE is ignored (a pipe whose reader went away fails the write), and so is SIGXFSZ (a
//   write past the file-size limit fails with "File too large" instead of killing);
// - SIGINT, SIGTERM, SIGHUP and every other signal that would end it by default but the
//   faults' and the real-time ones (SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
//   SIGIO, SIGPWR), and on Windows the console's control events, end the process
//   within about a second whatever it is blocked in. A thread of its own takes them: where the
//   main thread still runs its loop, endIfSignalled flushes standard output and ends the
//   process with the signal; otherwise, after a short grace in which a save under way may
//   finish, the thread abandons the file writes (the previous file stays, no temporary
//   remains), flushes standard output if nothing holds it, and ends the process itself;
// - a signal that came while the process ends another way (a start-up path that returns) still
//   ends it as that signal.
// A signal ends the process with the signal's default action, so that the parent sees the
// conventional status; on Windows with STATUS_CONTROL_C_EXIT. The exit handlers do not run.
#pragma once

#include <string>

// Call before anything opens a file or a connection, or starts a thread.
void guardProcess();

// Called from the main thread's loops: returns at once unless a terminating signal arrived;
// then flushes standard output and ends the process with that signal.
void endIfSignalled();

// Flushes standard output. False, with the reason, when something printed to it was lost: a
// write failed (a full disk, /dev/full) or standard output was closed at the start.
bool standardOutputWritten(std::string& reason);
