// Test support: captures what code writes to std::cout while the capture lives, and counts
// the flushes, for the lines the program must flush at once.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

namespace readback::test {

class StdoutCapture {
  public:
    StdoutCapture() : previous(std::cout.rdbuf(&buffer)) {}
    ~StdoutCapture() { std::cout.rdbuf(previous); }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    std::string text() const { return buffer.str(); }
    int flushes() const { return buffer.syncs; }

  private:
    struct Buffer : std::stringbuf {
        int syncs = 0;
        int sync() override {
            ++syncs;
            return std::stringbuf::sync();
        }
    };
    Buffer buffer;
    std::streambuf* previous;
};

}  // namespace readback::test
