// Proves the seam's table and what is built on it, with no display: every back end of the build
// fills every entry, they are found by name, and the shared context and the window-system calls
// go through the platform in use, a back end that makes no shared context (or refuses one)
// giving a reason by name and never a call through a null entry.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "glext/platform.h"

namespace {

// Every entry of a table, to check that none is left null.
std::vector<std::pair<const char*, bool>> entries(const glext::Platform& p) {
    return {{"name", p.name != nullptr},
            {"prepareThreads", p.prepareThreads != nullptr},
            {"open", p.open != nullptr},
            {"close", p.close != nullptr},
            {"describeDisplays", p.describeDisplays != nullptr},
            {"extensionString", p.extensionString != nullptr},
            {"currentDevice", p.currentDevice != nullptr},
            {"currentDrawable", p.currentDrawable != nullptr},
            {"screenOf", p.screenOf != nullptr},
            {"lookup", p.lookup != nullptr},
            {"windowSystemExtensions", p.windowSystemExtensions != nullptr},
            {"disableSwapWait", p.disableSwapWait != nullptr},
            {"sharedContextMissing", p.sharedContextMissing != nullptr},
            {"createSharedContext", p.createSharedContext != nullptr},
            {"makeCurrent", p.makeCurrent != nullptr},
            {"destroySharedContext", p.destroySharedContext != nullptr}};
}

TEST(PlatformSeam, EveryBuiltBackEndFillsTheWholeTableAndIsFoundByName) {
    const auto& built = glext::builtPlatforms();
    ASSERT_FALSE(built.empty());
    EXPECT_EQ(built.front(), &glext::windowSystemPlatform());
    std::vector<std::string> names;
    for (const glext::Platform* platform : built) {
        for (const auto& [entry, filled] : entries(*platform)) {
            EXPECT_TRUE(filled) << platform->name << " leaves " << entry << " null";
        }
        names.emplace_back(platform->name);
        EXPECT_EQ(glext::findPlatform(platform->name), platform);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"glx", "egl"}));
    EXPECT_EQ(glext::findPlatform("wgl"), nullptr);
    EXPECT_EQ(glext::findPlatform(""), nullptr);
}

// A table with nothing but its name.
glext::Platform namedOnly(const char* name) {
    glext::Platform platform{};
    platform.name = name;
    return platform;
}

// A back end whose shared-context entries the cases below choose, with a record of the calls.
struct Calls {
    int created = 0;
    int destroyed = 0;
    std::vector<glext::SharedContextHandle*> madeCurrent;
    std::string missing;
    bool refuse = false;
};
Calls calls;
int handleToken = 0;

glext::SharedContextHandle* token() {
    return reinterpret_cast<glext::SharedContextHandle*>(&handleToken);
}

glext::Platform sharingPlatform() {
    glext::Platform platform{};
    platform.name = "test";
    platform.sharedContextMissing = [] { return calls.missing; };
    platform.createSharedContext = []() -> glext::SharedContextHandle* {
        ++calls.created;
        return calls.refuse ? nullptr : token();
    };
    platform.makeCurrent = [](glext::SharedContextHandle* context) {
        calls.madeCurrent.push_back(context);
        return true;
    };
    platform.destroySharedContext = [](glext::SharedContextHandle* context) {
        EXPECT_EQ(context, token());
        ++calls.destroyed;
    };
    return platform;
}

class SharedContextTest : public ::testing::Test {
  protected:
    void SetUp() override { calls = Calls{}; }
    void TearDown() override { glext::restoreDefaultPlatform(); }
};

TEST_F(SharedContextTest, ABackEndWithoutOneIsNamedAndNothingIsCalled) {
    // (what the back end leaves out or answers, what sharedContextMissing must say)
    struct Case {
        const char* what;
        void (*change)(glext::Platform&);
        std::string missing;
    };
    const Case cases[] = {
        {"no entries at all", [](glext::Platform& p) { p = namedOnly("bare"); },
         "a shared context (the bare back end makes none)"},
        {"no create", [](glext::Platform& p) { p.createSharedContext = nullptr; },
         "a shared context (the test back end makes none)"},
        {"no destroy", [](glext::Platform& p) { p.destroySharedContext = nullptr; },
         "a shared context (the test back end makes none)"},
        {"no name either",
         [](glext::Platform& p) {
             p.name = nullptr;
             p.makeCurrent = nullptr;
         },
         "a shared context (the unnamed back end makes none)"},
        {"says what is missing", [](glext::Platform&) { calls.missing = "GLX 1.3"; }, "GLX 1.3"},
    };
    for (const Case& c : cases) {
        calls = Calls{};
        glext::Platform platform = sharingPlatform();
        c.change(platform);
        glext::setPlatform(platform);
        EXPECT_EQ(glext::sharedContextMissing(), c.missing) << c.what;
        EXPECT_EQ(glext::SharedContext::create(), nullptr) << c.what;
        EXPECT_EQ(calls.created, 0) << c.what;
        EXPECT_EQ(calls.destroyed, 0) << c.what;
    }
}

TEST_F(SharedContextTest, ARefusalGivesNoContextAndAMadeOneIsUsedAndDestroyedOnce) {
    glext::setPlatform(sharingPlatform());
    calls.refuse = true;
    EXPECT_EQ(glext::SharedContext::create(), nullptr);
    EXPECT_EQ(calls.created, 1);
    EXPECT_EQ(calls.destroyed, 0);

    calls = Calls{};
    std::unique_ptr<glext::SharedContext> shared = glext::SharedContext::create();
    ASSERT_NE(shared, nullptr);
    // The context keeps the back end that made it, whatever is installed later.
    glext::restoreDefaultPlatform();
    EXPECT_TRUE(shared->makeCurrent());
    shared->release();
    EXPECT_EQ(calls.madeCurrent, (std::vector<glext::SharedContextHandle*>{token(), nullptr}));
    shared.reset();
    EXPECT_EQ(calls.created, 1);
    EXPECT_EQ(calls.destroyed, 1);
}

TEST_F(SharedContextTest, WindowSystemCallsOfABareTableAnswerNothing) {
    glext::setPlatform(namedOnly("bare"));
    EXPECT_EQ(glext::windowSystemExtensionString(), nullptr);
    EXPECT_FALSE(glext::disableSwapWait());
}

}  // namespace
