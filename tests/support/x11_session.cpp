/*
 * Starts an Xvfb server for the test and drives programs on a display through Xlib. PrivateXServer
 * forks the server, reads the display number from a pipe and keeps either that number or a failure
 * text. X11Session opens the display named by DISPLAY, so a private server has to be running and
 * exported before a session is made. Its callers look up a window with findWindow and pass it to
 * the capture and input methods. Methods that send input or requests end with XSync, so the server
 * has processed them on return, though the program may not have reacted yet.
 */
#include "tests/support/x11_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace readback::test {

namespace {

// Xlib's default handler ends the process on a protocol error. Returning instead lets the failed
// call report its failure, for example when a window is destroyed between being listed and being
// queried.
int ignoreXErrors(Display*, XErrorEvent*) {
    return 0;
}

bool windowPid(Display* display, Window window, pid_t* pid) {
    // True means the atom is not created: if no client has interned the name yet, no window can
    // carry the property.
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == None) {
        return false;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // A window without the property still gives Success, but with no data, so both are checked.
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) != Success ||
        data == nullptr) {
        return false;
    }
    bool found = false;
    // Xlib hands back 32-bit property items as an array of longs, even where a long has 64 bits,
    // hence the cast through unsigned long.
    if (format == 32 && count == 1) {
        *pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        found = true;
    }
    XFree(data);
    return found;
}

// Compares the whole WM_NAME, not a part of it; a window without a name does not match.
bool windowTitleIs(Display* display, Window window, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) == 0 || name == nullptr) {
        return false;
    }
    const bool same = title == name;
    XFree(name);
    return same;
}

// The first line the server writes on `fd`: empty when it closes the pipe first (it died) or
// the deadline passes.
std::string firstLine(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string text;
    char buffer[64];
    for (;;) {
        // The remaining time is worked out anew each round, so output arriving in pieces does not
        // extend the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd wait{fd, POLLIN, 0};
        // The check for time left comes first because poll takes a negative timeout as no limit.
        if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) == 0) {
            return {};
        }
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return {};
        }
        text.append(buffer, static_cast<std::size_t>(n));
        // The line may arrive over several reads, so the search covers all text so far. Anything
        // after the newline is dropped.
        if (const std::size_t end = text.find('\n'); end != std::string::npos) {
            return text.substr(0, end);
        }
    }
}

// Gives an empty string when the file cannot be opened, so the failure text just lacks the
// server's output.
std::string fileText(const std::string& path) {
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "r"); file != nullptr) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            text.append(buffer, n);
        }
        std::fclose(file);
    }
    return text;
}

}  // namespace

// Returns only when the server has reported its number or startup has failed. On failure
// displayName stays empty, which is what running() tests, and why holds the reason.
PrivateXServer::PrivateXServer() {
    const char* screen = std::getenv("XVFB_SCREEN");
    const std::string geometry = screen != nullptr && *screen != '\0' ? screen : "1280x1024x24";
    std::string logPath =
        (std::filesystem::temp_directory_path() / "readback-xvfb.XXXXXX").string();
    // mkstemp replaces the X's in logPath itself, so the later reads and unlinks use the real
    // name.
    const int logFd = mkstemp(logPath.data());
    int ready[2] = {-1, -1};
    if (logFd < 0 || pipe2(ready, O_CLOEXEC) != 0) {
        why = std::string("no pipe or log file for Xvfb: ") + std::strerror(errno);
        if (logFd >= 0) {
            close(logFd);
            unlink(logPath.c_str());
        }
        return;
    }
    const pid_t parent = getpid();
    serverPid = fork();
    if (serverPid == 0) {
        // Ends with the thread that started it, should the test die without its destructor.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have died before prctl took effect, and then no signal would come. A
        // changed parent pid reveals that.
        if (getppid() != parent) {
            _exit(127);
        }
        // The test's preloads (the sanitizer run preloads the GL driver) are not the server's.
        unsetenv("LD_PRELOAD");
        dup2(logFd, STDOUT_FILENO);
        dup2(logFd, STDERR_FILENO);
        // The number comes on descriptor 3, which dup2 leaves open across exec.
        dup2(ready[1], 3);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", geometry.c_str(), "-nolisten",
               "tcp", "-noreset", "+extension", "GLX", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's write end closed, a server that dies early ends the pipe, and firstLine
    // returns at once instead of waiting out the deadline.
    close(ready[1]);
    close(logFd);
    if (serverPid < 0) {
        why = std::string("fork: ") + std::strerror(errno);
        close(ready[0]);
        unlink(logPath.c_str());
        return;
    }
    // The server writes the number once it accepts connections; 30 s covers a loaded machine.
    const std::string number =
        firstLine(ready[0], std::chrono::steady_clock::now() + std::chrono::seconds(30));
    close(ready[0]);
    // Only digits are accepted: "99" becomes ":99", while an empty or other line counts as a
    // failed start. serverPid stays set in that case, so the destructor still ends and reaps the
    // child.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        why =
            "Xvfb reported no display number (is it installed? Debian package xvfb); its "
            "output:\n" +
            fileText(logPath);
    } else {
        displayName = ":" + number;
    }
    // The name can go while the server runs, since its open descriptors keep the log usable.
    unlink(logPath.c_str());
}

PrivateXServer::~PrivateXServer() {
    if (serverPid <= 0) {
        return;
    }
    // A server a test has stopped takes its SIGTERM only once it runs again.
    kill(serverPid, SIGCONT);
    kill(serverPid, SIGTERM);
    int status = 0;
    // 500 rounds of 10 ms give the server about 5 s to end by itself before SIGKILL, after which
    // the blocking waitpid reaps it.
    for (int i = 0; i < 500; ++i) {
        if (waitpid(serverPid, &status, WNOHANG) == serverPid) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(serverPid, SIGKILL);
    waitpid(serverPid, &status, 0);
}

// Three bytes per pixel, rows without padding: in a capture 4 wide, x = 1 and y = 2 start at (2 *
// 4 + 1) * 3 = 27. Coordinates must lie inside the capture, as no range is checked.
Capture::Pixel Capture::at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                           static_cast<std::size_t>(x)) *
                          3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

bool Capture::savePpm(const std::string& path) const {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    std::fprintf(file, "P6\n%d %d\n255\n", width, height);
    std::fwrite(rgb.data(), 1, rgb.size(), file);
    // fclose writes out what stdio still buffers, so its result can show a failed write.
    return std::fclose(file) == 0;
}

X11Session::X11Session() {
    display = XOpenDisplay(nullptr);
    if (display != nullptr) {
        // The handler applies to the whole process, not just this connection.
        XSetErrorHandler(ignoreXErrors);
    }
}

X11Session::~X11Session() {
    if (display != nullptr) {
        XCloseDisplay(display);
    }
}

// Polls about every 50 ms until the deadline and gives None after it. A zero timeout returns None
// without looking.
Window X11Session::findWindow(pid_t pid, const std::string& title,
                              std::chrono::milliseconds timeout) {
    if (display == nullptr) {
        return None;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        Window root = DefaultRootWindow(display);
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        Window found = None;
        if (XQueryTree(display, root, &root, &parent, &children, &count) != 0) {
            // Only direct children of the root are examined, and the first match in the server's
            // stacking order, bottom to top, wins. An empty title leaves the pid as the only
            // criterion.
            for (unsigned int i = 0; i < count && found == None; ++i) {
                XWindowAttributes attributes;
                if (XGetWindowAttributes(display, children[i], &attributes) == 0 ||
                    attributes.map_state != IsViewable) {
                    continue;
                }
                pid_t owner = 0;
                const bool pidMatches = windowPid(display, children[i], &owner) && owner == pid;
                if (pidMatches || (!title.empty() && windowTitleIs(display, children[i], title))) {
                    found = children[i];
                }
            }
            if (children != nullptr) {
                XFree(children);
            }
        }
        if (found != None) {
            return found;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return None;
}

// On failure the four outputs are left untouched.
bool X11Session::windowGeometry(Window window, int* x, int* y, int* width, int* height) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0) {
        return false;
    }
    Window child = None;
    // The window's own attributes give its position relative to its parent, so its corner (0, 0)
    // is translated to root coordinates instead.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, x, y, &child);
    *width = attributes.width;
    *height = attributes.height;
    return true;
}

// The window must be viewable for XGetImage to succeed. Pixels come from the screen, so whatever
// covers the window may show up in them.
bool X11Session::capture(Window window, Capture* out) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0) {
        return false;
    }
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return false;
    }
    out->width = attributes.width;
    out->height = attributes.height;
    out->rgb.assign(
        static_cast<std::size_t>(out->width) * static_cast<std::size_t>(out->height) * 3, 0);
    std::size_t i = 0;
    for (int row = 0; row < out->height; ++row) {
        for (int col = 0; col < out->width; ++col) {
            const unsigned long pixel = XGetPixel(image, col, row);
            // Expects red, green and blue in bits 16-23, 8-15 and 0-7: pixel 0x336699 is stored as
            // 0x33, 0x66, 0x99.
            out->rgb[i++] = static_cast<std::uint8_t>((pixel & image->red_mask) >> 16);
            out->rgb[i++] = static_cast<std::uint8_t>((pixel & image->green_mask) >> 8);
            out->rgb[i++] = static_cast<std::uint8_t>(pixel & image->blue_mask);
        }
    }
    XDestroyImage(image);
    return true;
}

// Takes window coordinates, while XTEST wants screen ones: with the window at (100, 50), the point
// (10, 20) becomes (110, 70). CurrentTime is 0, which XTEST reads as no delay.
void X11Session::movePointer(Window window, int x, int y) {
    int wx = 0, wy = 0, w = 0, h = 0;
    windowGeometry(window, &wx, &wy, &w, &h);
    XTestFakeMotionEvent(display, DefaultScreen(display), wx + x, wy + y, CurrentTime);
    XSync(display, False);
}

void X11Session::pressKey(Window window, unsigned long keysym, bool shift) {
    int wx = 0, wy = 0, w = 0, h = 0;
    windowGeometry(window, &wx, &wy, &w, &h);
    // The centre of the window is used so that focus is on it before the key goes down.
    movePointer(window, w / 2, h / 2);
    const KeyCode code = XKeysymToKeycode(display, static_cast<KeySym>(keysym));
    const KeyCode shiftCode = XKeysymToKeycode(display, XK_Shift_L);
    // A keycode names a physical key, the same for "a" and "A", so Shift has to be held around the
    // press and release.
    if (shift) {
        XTestFakeKeyEvent(display, shiftCode, True, CurrentTime);
    }
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shift) {
        XTestFakeKeyEvent(display, shiftCode, False, CurrentTime);
    }
    XSync(display, False);
}

// The button acts wherever the pointer is, so callers place it with movePointer first, as drag
// does.
void X11Session::pressButton(Window window, unsigned int button, bool down) {
    (void)window;
    XTestFakeButtonEvent(display, button, down ? True : False, CurrentTime);
    XSync(display, False);
}

void X11Session::drag(Window window, unsigned int button, int fromX, int fromY, int toX, int toY,
                      int steps) {
    movePointer(window, fromX, fromY);
    pressButton(window, button, true);
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing keeps the integer steps even and ends exactly on the target:
        // from 10 to 50 in 4 steps gives 20, 30, 40, 50. With steps at 0 the button is pressed and
        // released at the start point.
        movePointer(window, fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pressButton(window, button, false);
}

void X11Session::sendDeleteWindow(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server sends the event to the client that created the window,
    // which decides itself whether to close.
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

// Both sizes must be at least 1, since X rejects a zero width or height.
void X11Session::resize(Window window, int width, int height) {
    XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display, False);
}

void X11Session::sync() {
    XSync(display, False);
}

}  // namespace readback::test
