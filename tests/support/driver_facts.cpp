/*
 * Answers two questions about the driver under test: one by asking GLX over a short-lived display
 * connection, once per process, the other from the environment alone.
 */
#include "tests/support/driver_facts.h"

#include <cstdlib>
#include <sstream>

#include <GL/glx.h>
#include <X11/Xlib.h>

namespace readback::test {

bool displayListsSwapControl() {
    static const bool listed = [] {
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr) {
            return false;
        }
        const char* names = glXQueryExtensionsString(display, DefaultScreen(display));
        bool found = false;
        std::istringstream words(names != nullptr ? names : "");
        for (std::string word; words >> word;) {
            // Whole words are compared, so a list holding only GLX_EXT_swap_control_tear leaves
            // found false.
            found = found || word == "GLX_EXT_swap_control";
        }
        XCloseDisplay(display);
        return found;
    }();
    return listed;
}

std::string selectedDriver() {
    const char* named = std::getenv("READBACK_DRIVER");
    return named != nullptr && *named != '\0' ? named : "llvmpipe";
}

}  // namespace readback::test
