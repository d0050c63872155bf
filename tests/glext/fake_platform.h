// Test double for the platform seam: chosen extension strings, a chosen display and drawable,
// names that are "not found", and a record of every call, with no display or driver behind it.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "glext/gl_api.h"

namespace readback::test {

struct FakePlatform {
    struct QueryCall {
        glext::XDisplay* display;
        int screen;
    };
    struct SwapCall {
        glext::XDisplay* display;
        glext::XDrawable drawable;
        int interval;
    };

    // What the platform answers. nullopt for glNames means no current context; for glxNames it
    // makes glXQueryExtensionsString answer null.
    std::optional<std::string> glNames;
    std::optional<std::string> glxNames;
    bool deviceCurrent = true;
    glext::XDrawable drawable = 0x2a;
    int screen = 3;
    std::set<std::string> missing;  // lookups of these names answer null

    // What the code under test asked. Every lookup, by name, in call order.
    std::vector<std::string> lookups;
    std::vector<QueryCall> queries;
    std::vector<SwapCall> swaps;
    int extensionStringCalls = 0;
    int deviceCalls = 0;

    // The fake entry point that a lookup of name yields: distinct per name and the same every
    // time. Never called, except the two below which are real functions.
    glext::ProcAddress addressOf(const std::string& name);

    int platformCalls() const {
        return extensionStringCalls + deviceCalls + static_cast<int>(lookups.size());
    }
};

// The one fake of the process, reset by installFakePlatform.
FakePlatform& fakePlatform();

// The display the fake reports as current.
glext::XDisplay* fakeDisplay();

// Resets the fake, sets every entry-point pointer of both tables and the two extension-string
// pointers to null, and makes the fake the platform in use.
void installFakePlatform();

// Every function of both tables, in table order, with the row it belongs to.
struct ListedFunction {
    std::string row;
    std::string name;
};
std::vector<ListedFunction> allListedFunctions();

// The current value of the pointer of the listed function name (null when no such function).
glext::ProcAddress pointerValue(const std::string& name);

// The functions of the row named extension, in load order (empty when there is no such row).
std::vector<std::string> rowFunctions(const std::string& extension);

}  // namespace readback::test
