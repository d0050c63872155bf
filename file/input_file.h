// Reads an untrusted input file whole, bounded before a byte is read: only a regular file (a
// FIFO, a device or a directory is refused without waiting on it), no larger than the caller's
// limit, which its size is checked against first; the read itself stops at the limit too, so a
// file that grows meanwhile cannot take more. One file per platform (input_file_posix.cpp,
// input_file_win32.cpp).
//     std::string text, fault;
//     if (!readInputFile("a.json", 64 << 20, text, fault)) { ... "cannot read it: " + fault ... }
#pragma once

#include <cstddef>
#include <string>

// False with the reason in words ("it is not a regular file", "larger than ... bytes", or the
// system's).
bool readInputFile(const std::string& path, std::size_t limit, std::string& text,
                   std::string& fault);
