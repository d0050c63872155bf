// The one way this project writes an output file: the program's screenshot and every file of
// readback-lab. What the name is decides how:
// - a regular file, or a name that does not exist yet, is replaced whole: the bytes go to a new
//   temporary file in the same directory (made exclusively under an unpredictable name, never
//   through a link, and never readable by anyone the file's final permissions keep out),
//   flushed to disk, which then takes the name, and the directory is synced; on any failure,
//   or if the process ends meanwhile, the previous file stays as it was and no temporary
//   remains. A link to a regular file replaces that file in its own directory, the link kept;
// - a directory, or a file without write permission, is refused (Windows' read-only attribute
//   and POSIX permission bits alike, even for root and administrators);
// - anything else (a device, a FIFO, a terminal, a name of an open descriptor such as
//   /dev/stdout) is written in place and never truncated: a descriptor's file, standard output
//   redirected to a file or appended to a log, gets the bytes at its end. A pipe whose reader
//   stops reading fails after a second.
// The name is followed one component at a time, each link read once, relative to the
// directories already reached: renaming a directory or swapping a link meanwhile changes
// nothing that was checked. A link is followed only where the kernel's protected-symlinks rule
// allows it, whatever the system's setting: in a sticky, world-writable directory (/tmp) only a
// link of this user or of the directory's owner, checked for every link of the chain.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace safe_file {

// The step that failed; None when the write succeeded.
enum class Failure {
    None,
    Open,         // the name cannot be written (the reason in errorNumber)
    LinkRefused,  // a link another user owns in a sticky, world-writable directory
    NoReader,     // a FIFO that no process reads
    Write,        // writing or flushing to disk (the reason in errorNumber)
    Stalled,      // a pipe or device that did not take the bytes within a second
    Close,        // closing the file (the reason in errorNumber)
    Replace,      // giving the temporary the name (the reason in errorNumber)
};

struct Result {
    Failure failure = Failure::None;
    int errorNumber = 0;  // an errno value; Windows' codes are turned into the nearest one
    bool ok() const { return failure == Failure::None; }
};

// Writes size bytes as the file path, as described above.
Result writeFile(const char* path, const void* bytes, std::size_t size);

struct Output {
    const char* path;
    const void* bytes;
    std::size_t size;
};

// Writes a set of outputs that belong together: the files replaced whole take their names all
// together once every one of them is written, or none does (a failure of any, or the process
// ending meanwhile, keeps every previous file). Then the outputs written in place (devices,
// FIFOs, descriptors) are written, which cannot be taken back: their failure leaves the files
// written. The result is the first failure; `failed` is the index of its output.
Result writeFiles(const Output* outputs, std::size_t count, std::size_t& failed);

// What writeFile would refuse before writing a byte, found without changing anything that
// exists: for checking outputs before a long run.
Result checkWritable(const char* path);

// The reason in plain words, for messages such as "cannot write out.json: <reason>".
std::string describe(const Result& result);

// For a process about to end: waits at most `wait` for a write under way to finish its current
// step, removes its temporary files, and keeps every later write from giving a temporary its
// name, so that the process may end at any moment with the previous file intact and nothing
// left behind. Callable from any thread but the writing one; never returns the writer to use.
void abandonWrites(std::chrono::milliseconds wait);

}  // namespace safe_file
