#include "tests/glext/fake_platform.h"

#include <map>

#include "glext/entry_points.h"
#include "glext/platform.h"
#include "tests/glext/entry_point_checks.h"

namespace readback::test {

namespace {

FakePlatform state;
// Only its address matters: it serves as a non-null display pointer that nothing reads through.
int displayToken = 0;
std::map<std::string, std::uintptr_t> handedOut;

const char* fakeQueryExtensionsString(glext::XDisplay* display, int screen) {
    state.queries.push_back({display, screen});
    // The pointer lasts only until glxNames is changed or the fake is reset.
    return state.glxNames ? state.glxNames->c_str() : nullptr;
}

void fakeSwapInterval(glext::XDisplay* display, glext::XDrawable drawable, int interval) {
    state.swaps.push_back({display, drawable, interval});
}

const char* extensionString() {
    ++state.extensionStringCalls;
    return state.glNames ? state.glNames->c_str() : nullptr;
}

void* currentDevice() {
    ++state.deviceCalls;
    return state.deviceCurrent ? fakeDisplay() : nullptr;
}

std::uintptr_t currentDrawable() {
    return state.drawable;
}

int screenOf(void* /*device*/) {
    return state.screen;
}

glext::ProcAddress lookup(const char* name) {
    // Recorded before the missing check, so failed lookups show up in the log too.
    state.lookups.emplace_back(name);
    if (state.missing.count(name) != 0) {
        return nullptr;
    }
    return state.addressOf(name);
}

}  // namespace

glext::ProcAddress FakePlatform::addressOf(const std::string& name) {
    if (name == "glXQueryExtensionsString") {
        return reinterpret_cast<glext::ProcAddress>(&fakeQueryExtensionsString);
    }
    if (name == "glXSwapIntervalEXT") {
        return reinterpret_cast<glext::ProcAddress>(&fakeSwapInterval);
    }
    // Numbers follow first use: the first name gets 0x100000, the second 0x100010. For a known
    // name try_emplace keeps the old entry and ignores the new number.
    auto [entry, added] = handedOut.try_emplace(name, 0x100000 + 0x10 * handedOut.size());
    return reinterpret_cast<glext::ProcAddress>(entry->second);
}

FakePlatform& fakePlatform() {
    return state;
}

glext::XDisplay* fakeDisplay() {
    return reinterpret_cast<glext::XDisplay*>(&displayToken);
}

void installFakePlatform() {
    state = FakePlatform{};
    handedOut.clear();
    clearEntryPoints();
    // The fake's answers under the real back end's window-system string and swap functions,
    // which ask the platform in use for what they need.
    glext::Platform platform = glext::windowSystemPlatform();
    platform.name = "fake";
    platform.extensionString = extensionString;
    platform.currentDevice = currentDevice;
    platform.currentDrawable = currentDrawable;
    platform.screenOf = screenOf;
    platform.lookup = lookup;
    glext::setPlatform(platform);
}

std::vector<ListedFunction> allListedFunctions() {
    std::vector<ListedFunction> all;
    for (const auto& table : {glext::groupTable(), glext::windowSystemGroupTable()}) {
        for (const glext::EntryPointGroup& row : table) {
            for (const glext::EntryPoint& function : row.functions) {
                all.push_back({std::string(row.extension), std::string(function.name)});
            }
        }
    }
    return all;
}

glext::ProcAddress pointerValue(const std::string& name) {
    // Searches the two tables only. The extension-string pointers are in neither, so their names
    // give null whatever they hold.
    for (const auto& table : {glext::groupTable(), glext::windowSystemGroupTable()}) {
        for (const glext::EntryPointGroup& row : table) {
            for (const glext::EntryPoint& function : row.functions) {
                if (function.name == name) {
                    return function.load();
                }
            }
        }
    }
    return nullptr;
}

std::vector<std::string> rowFunctions(const std::string& extension) {
    std::vector<std::string> names;
    for (const ListedFunction& function : allListedFunctions()) {
        if (function.row == extension) {
            names.push_back(function.name);
        }
    }
    return names;
}

}  // namespace readback::test
