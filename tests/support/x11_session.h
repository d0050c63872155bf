// Test support for end-to-end tests: an X server of the test's own, and on a display, finding
// the program's window, capturing its pixels and sending real input through the XTEST
// extension.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <X11/Xlib.h>

namespace readback::test {

// An Xvfb of this process's own on a display number the server chooses itself (-displayfd), so
// that tests started side by side never share a screen, a pointer or a keyboard focus. It
// stops with this object, and with this thread if the process dies first. The screen is
// $XVFB_SCREEN or 1280x1024x24, as under tools/with-xvfb.sh.
class PrivateXServer {
  public:
    PrivateXServer();
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    bool running() const { return !displayName.empty(); }
    // ":N" once running.
    const std::string& display() const { return displayName; }
    // Why it did not start, with the server's own output.
    const std::string& failure() const { return why; }
    // The server's process, for a test that stops it answering (SIGSTOP); the destructor ends
    // it even then.
    pid_t pid() const { return serverPid; }

  private:
    pid_t serverPid = -1;
    std::string displayName;
    std::string why;
};

// An RGB capture, top row first as X delivers it.
struct Capture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // width * height * 3

    struct Pixel {
        int r, g, b;
        bool operator==(const Pixel&) const = default;
    };
    // x from the left, y from the top.
    Pixel at(int x, int y) const;
    // Writes a binary PPM, for looking at a failure.
    bool savePpm(const std::string& path) const;
};

class X11Session {
  public:
    X11Session();
    ~X11Session();
    X11Session(const X11Session&) = delete;
    X11Session& operator=(const X11Session&) = delete;

    bool connected() const { return display != nullptr; }
    Display* raw() const { return display; }

    // Waits for a mapped top-level window of the process (by _NET_WM_PID, else by title).
    Window findWindow(pid_t pid, const std::string& title, std::chrono::milliseconds timeout);
    bool windowGeometry(Window window, int* x, int* y, int* width, int* height);
    bool capture(Window window, Capture* out);

    // Real input through XTEST; the pointer is first moved over the window, since without a
    // window manager the focus follows the pointer.
    void movePointer(Window window, int x, int y);
    void pressKey(Window window, unsigned long keysym, bool shift = false);
    void pressButton(Window window, unsigned int button, bool down);
    void drag(Window window, unsigned int button, int fromX, int fromY, int toX, int toY,
              int steps);
    // The message a window manager sends when the user closes the window.
    void sendDeleteWindow(Window window);
    void resize(Window window, int width, int height);
    void sync();

  private:
    Display* display = nullptr;
};

}  // namespace readback::test
