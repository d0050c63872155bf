// Test support: captures what code writes to std::cout while the capture lives.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

namespace readback::test {

class StdoutCapture {
  public:
    StdoutCapture() : previous(std::cout.rdbuf(buffer.rdbuf())) {}
    ~StdoutCapture() { std::cout.rdbuf(previous); }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    std::string text() const { return buffer.str(); }

  private:
    std::ostringstream buffer;
    std::streambuf* previous;
};

}  // namespace readback::test
