// Process-wide defences against a hostile start, set up first thing in main: standard
// descriptors that were closed are opened on /dev/null (otherwise the X connection or a file
// would take descriptor 1 or 2 and the program's lines would go into it), SIGPIPE is ignored
// (a pipe whose reader went away fails the write instead of killing the program), and
// SIGINT, SIGTERM and SIGHUP end the program in an orderly way: the handler only removes a
// screenshot's pending temporary file and notes the signal; the event loop then flushes
// standard output and ends the process with that signal (endIfSignalled). On platforms without
// POSIX signals and descriptors these do nothing.
#pragma once

// Call before anything opens a file or a connection.
void guardProcess();

// Called from the event loop: returns at once unless a terminating signal arrived; then
// flushes standard output and ends the process with that signal's default action, so that the
// parent sees the conventional status. The exit handlers do not run.
void endIfSignalled();
