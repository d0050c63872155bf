// Proves the WGL half of the platform seam on a fake, with no driver behind it: gathering asks
// wglGetExtensionsStringARB, looked up by name, for the current device context's names and
// skips it silently without a device context or the function; the WGL rows load from those
// names; the swap interval goes to 0 through wglSwapIntervalEXT; and wglGetProcAddress's small
// failure values read as missing.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "glext/entry_points.h"
#include "glext/extension_registry.h"
#include "glext/gl_api.h"
#include "glext/platform.h"
#include "glext/platform_detail.h"
#include "tests/glext/entry_point_checks.h"

namespace {

// State behind the fake platform: a test sets the first four fields, and the callbacks read them.
// The name strings are handed out as c_str() pointers into this object, so they must not be
// reassigned while a caller still reads them.
struct FakeWgl {
    std::optional<std::string> glNames;   // nullopt: no current context
    std::optional<std::string> wglNames;  // nullopt: wglGetExtensionsStringARB answers null
    bool deviceCurrent = true;
    std::set<std::string> missing;  // lookups of these names answer null

    // What the callbacks were asked, in call order, for the tests to compare.
    std::vector<std::string> lookups;
    std::vector<glext::WglDeviceContext> queries;
    std::vector<int> swaps;
};

// Global because fakeExtensionsString and fakeSwapInterval are passed on as bare addresses and can
// carry no state of their own.
FakeWgl fake;
// Only its address matters: it gives a non-null device context that a test can recognise.
int deviceToken = 0;
std::map<std::string, std::uintptr_t> handedOut;

glext::WglDeviceContext fakeDevice() {
    return reinterpret_cast<glext::WglDeviceContext>(&deviceToken);
}

// The query is recorded before the answer is chosen, so one that ends in a null string still
// counts.
const char* fakeExtensionsString(glext::WglDeviceContext device) {
    fake.queries.push_back(device);
    return fake.wglNames ? fake.wglNames->c_str() : nullptr;
}

// Nonzero is success for a Windows BOOL.
glext::WglBool fakeSwapInterval(int interval) {
    fake.swaps.push_back(interval);
    return 1;
}

// The fake's own answers under the WGL back end's string and swap functions, as tests of the
// seam stand under the real back end.
glext::Platform fakePlatform() {
    glext::Platform platform = glext::windowSystemPlatform();
    platform.name = "fake wgl";
    platform.extensionString = [] { return fake.glNames ? fake.glNames->c_str() : nullptr; };
    platform.currentDevice = []() -> void* { return fake.deviceCurrent ? fakeDevice() : nullptr; };
    platform.lookup = [](const char* name) -> glext::ProcAddress {
        fake.lookups.emplace_back(name);
        const std::string asked(name);
        if (fake.missing.count(asked) != 0) {
            return nullptr;
        }
        if (asked == "wglGetExtensionsStringARB") {
            return reinterpret_cast<glext::ProcAddress>(&fakeExtensionsString);
        }
        if (asked == "wglSwapIntervalEXT") {
            return reinterpret_cast<glext::ProcAddress>(&fakeSwapInterval);
        }
        // Distinct per name, never called.
        auto [entry, added] = handedOut.try_emplace(asked, 0x100000 + 0x10 * handedOut.size());
        return reinterpret_cast<glext::ProcAddress>(entry->second);
    };
    return platform;
}

class WglPlatformTest : public ::testing::Test {
  protected:
    // Entry points are globals that outlive a test, so pointers loaded by an earlier one must be
    // cleared or the null expectations below would fail.
    void SetUp() override {
        fake = FakeWgl{};
        handedOut.clear();
        readback::test::clearEntryPoints();
        glext::setPlatform(fakePlatform());
    }
    void TearDown() override { glext::restoreDefaultPlatform(); }
};

TEST_F(WglPlatformTest, AppendsTheNamesOfTheCurrentDeviceContextAndLoadsTheWglRows) {
    fake.glNames = "GL_ARB_sync GL_ARB_framebuffer_object";
    // The order and the trailing space are deliberate: the registry must sort the names and make
    // no empty one from the space.
    fake.wglNames = "WGL_EXT_swap_control WGL_ARB_pixel_format ";
    ExtensionRegistry registry;

    const std::vector<std::string> expected = {"GL_ARB_framebuffer_object", "GL_ARB_sync",
                                               "WGL_ARB_pixel_format", "WGL_EXT_swap_control"};
    EXPECT_EQ(registry.names(), expected);
    ASSERT_EQ(fake.queries.size(), 1u);
    EXPECT_EQ(fake.queries[0], fakeDevice());
    ASSERT_FALSE(fake.lookups.empty());
    EXPECT_EQ(fake.lookups[0], "wglGetExtensionsStringARB");
    EXPECT_EQ(reinterpret_cast<void*>(wglGetExtensionsStringARB),
              reinterpret_cast<void*>(&fakeExtensionsString));
    // rfind with position 0 can match only at the start, so it yields 0 exactly for names
    // beginning with glX.
    for (const std::string& name : fake.lookups) {
        EXPECT_NE(name.rfind("glX", 0), 0u) << name;
    }

    EXPECT_EQ(reinterpret_cast<void*>(wglSwapIntervalEXT),
              reinterpret_cast<void*>(&fakeSwapInterval));
    EXPECT_NE(wglGetSwapIntervalEXT, nullptr);
    EXPECT_NE(wglChoosePixelFormatARB, nullptr);
    EXPECT_EQ(wglCreateContextAttribsARB, nullptr);  // WGL_ARB_create_context is not listed
    EXPECT_EQ(glXSwapIntervalEXT, nullptr);
    EXPECT_TRUE(registry.isSupported(glext::SWAP_CONTROL_EXTENSION));
}

TEST_F(WglPlatformTest, LeavesTheWindowSystemNamesOutWhenTheyCannotBeAsked) {
    struct Case {
        const char* what;
        bool deviceCurrent;
        bool functionFound;
        bool stringNull;
    };
    for (const Case& c : {Case{"no device context", false, true, false},
                          Case{"no wglGetExtensionsStringARB", true, false, false},
                          Case{"a null string", true, true, true}}) {
        // Each case needs fresh state, so the loop runs the fixture's set-up and tear-down itself,
        // on top of the framework's own calls.
        SetUp();
        fake.glNames = "GL_EXT_abgr";  // names no row
        fake.deviceCurrent = c.deviceCurrent;
        if (!c.functionFound) {
            fake.missing.insert("wglGetExtensionsStringARB");
        }
        if (!c.stringNull) {
            fake.wglNames = "WGL_EXT_swap_control";
        }
        ExtensionRegistry registry;

        EXPECT_EQ(registry.names(), std::vector<std::string>{"GL_EXT_abgr"}) << c.what;
        // Only the null-string case gets as far as asking: it expects one query, the other two
        // none.
        EXPECT_EQ(fake.queries.size(), c.deviceCurrent && c.functionFound ? 1u : 0u) << c.what;
        EXPECT_EQ(wglSwapIntervalEXT, nullptr) << c.what;
        // The function is looked up even without a device context. Nothing else is, since
        // GL_EXT_abgr names no row.
        EXPECT_EQ(fake.lookups, std::vector<std::string>{"wglGetExtensionsStringARB"}) << c.what;
        TearDown();
    }
}

TEST_F(WglPlatformTest, SwapWaitGoesOffThroughWglSwapIntervalOnlyOnceItIsLoaded) {
    EXPECT_STREQ(glext::SWAP_CONTROL_EXTENSION, "WGL_EXT_swap_control");
    // No registry has loaded the pointer yet, so the call must report false and reach no driver
    // function.
    EXPECT_FALSE(glext::disableSwapWait());
    EXPECT_TRUE(fake.swaps.empty());

    fake.glNames = "GL_ARB_sync";
    fake.wglNames = "WGL_EXT_swap_control";
    // Constructing the registry loads wglSwapIntervalEXT, which the next call depends on.
    ExtensionRegistry registry;
    EXPECT_TRUE(glext::disableSwapWait());
    EXPECT_EQ(fake.swaps, std::vector<int>{0});
}

void realFunction() {}

TEST(WglLookup, NullAndTheSmallFailureValuesCountAsMissing) {
    using glext::ProcAddress;
    using glext::detail::acceptedWglAddress;
    // Cast to a pointer, -1 becomes the address with all bits set.
    for (const std::intptr_t failure : {0, 1, 2, 3, -1}) {
        EXPECT_EQ(acceptedWglAddress(reinterpret_cast<ProcAddress>(failure)), nullptr) << failure;
    }
    // 4 and -2 are the nearest neighbours of the rejected values 3 and -1, so a check that is too
    // wide fails here.
    for (const std::intptr_t kept : {4, -2, 0x10000}) {
        const auto address = reinterpret_cast<ProcAddress>(kept);
        EXPECT_EQ(acceptedWglAddress(address), address) << kept;
    }
    EXPECT_EQ(acceptedWglAddress(&realFunction), &realFunction);
}

}  // namespace
