// Proves that the swap-control decision rests on the display's GLX extension string alone, that
// disableSwapWait reaches glXSwapIntervalEXT through the seam, and which null pointers make the
// framebuffer and buffer capabilities count as not loaded.
#include <string>

#include <gtest/gtest.h>

#include "glext/entry_points.h"
#include "glext/extension_registry.h"
#include "glext/gl_api.h"
#include "glext/platform.h"
#include "tests/glext/fake_platform.h"

namespace {

using readback::test::fakeDisplay;
using readback::test::FakePlatform;

// Each test starts on a newly installed fake and puts the default platform back afterwards. A test
// must fill in `fake` before it constructs its ExtensionRegistry, because the names and pointers
// checked later come from that construction.
class SwapControlTest : public ::testing::Test {
  protected:
    void SetUp() override { readback::test::installFakePlatform(); }
    void TearDown() override { glext::restoreDefaultPlatform(); }

    // Bound when the fixture is constructed, so before SetUp runs. It stays good across repeated
    // installs because the same fake object is configured after each one.
    FakePlatform& fake = readback::test::fakePlatform();
};

TEST_F(SwapControlTest, ListedByTheDisplayItIsLoadedAndSetsIntervalZero) {
    fake.glNames = "GL_ARB_framebuffer_object";
    fake.glxNames = "GLX_ARB_create_context GLX_EXT_swap_control";
    fake.drawable = 0x51;
    ExtensionRegistry registry;

    ASSERT_TRUE(registry.isSupported("GLX_EXT_swap_control"));
    // Both sides are brought to the generic ProcAddress type, since the pointer has its own
    // function type; equality shows it holds the very address the fake hands out for that name.
    EXPECT_EQ(reinterpret_cast<glext::ProcAddress>(glXSwapIntervalEXT),
              fake.addressOf("glXSwapIntervalEXT"));
    EXPECT_TRUE(glext::disableSwapWait());
    // Fatal on a wrong count, because the next lines index swaps[0].
    ASSERT_EQ(fake.swaps.size(), 1u);
    EXPECT_EQ(fake.swaps[0].display, fakeDisplay());
    EXPECT_EQ(fake.swaps[0].drawable, 0x51u);
    EXPECT_EQ(fake.swaps[0].interval, 0);
}

TEST_F(SwapControlTest, NotListedByTheDisplayItIsNeitherSupportedNorLookedUp) {
    // The fake, like glXGetProcAddressARB, would answer non-null for glXSwapIntervalEXT; only
    // the display's string may decide.
    fake.glNames = "GL_ARB_framebuffer_object";
    // Near misses on purpose: GLX_EXT_swap_control_tear begins with the wanted name, so a plain
    // substring search would report a match here. Names have to be compared as whole words.
    fake.glxNames = "GLX_ARB_create_context GLX_SGI_swap_control GLX_EXT_swap_control_tear";
    ExtensionRegistry registry;

    EXPECT_FALSE(registry.isSupported("GLX_EXT_swap_control"));
    EXPECT_FALSE(registry.isSupported("WGL_EXT_swap_control"));
    for (const std::string& name : fake.lookups) {
        EXPECT_NE(name, "glXSwapIntervalEXT");
    }
    EXPECT_EQ(glXSwapIntervalEXT, nullptr);
    EXPECT_FALSE(glext::disableSwapWait());
    EXPECT_TRUE(fake.swaps.empty());
}

TEST_F(SwapControlTest, DisableSwapWaitCallsNothingWithoutDisplayOrDrawable) {
    fake.glNames = "";
    fake.glxNames = "GLX_EXT_swap_control";
    ExtensionRegistry registry;
    // With the pointer known to be loaded, the false results below must come from the drawable or
    // the display and not from a missing function.
    ASSERT_NE(glXSwapIntervalEXT, nullptr);

    fake.drawable = 0;
    EXPECT_FALSE(glext::disableSwapWait());
    // The drawable is restored first so that the second refusal has one cause, deviceCurrent.
    fake.drawable = 0x51;
    fake.deviceCurrent = false;
    EXPECT_FALSE(glext::disableSwapWait());
    EXPECT_TRUE(fake.swaps.empty());
}

TEST_F(SwapControlTest, CapabilityPointersCountAsLoadedOnlyWhenEveryCalledOneIsFound) {
    struct Case {
        const char* row;
        bool (*loaded)();
        std::vector<std::string> called;
        std::vector<std::string> notCalled;
    };
    const Case cases[] = {
        {"GL_ARB_framebuffer_object",
         glext::framebufferEntryPointsLoaded,
         {"glGenFramebuffers", "glDeleteFramebuffers", "glBindFramebuffer",
          "glCheckFramebufferStatus", "glGetFramebufferAttachmentParameteriv", "glGenerateMipmap",
          "glFramebufferTexture2D", "glFramebufferRenderbuffer", "glBlitFramebuffer",
          "glGenRenderbuffers", "glDeleteRenderbuffers", "glBindRenderbuffer",
          "glRenderbufferStorage", "glGetRenderbufferParameteriv", "glIsRenderbuffer"},
         {"glFramebufferTexture1D", "glFramebufferTexture3D", "glFramebufferTextureLayer",
          "glIsFramebuffer", "glRenderbufferStorageMultisample"}},
        {"GL_ARB_vertex_buffer_object",
         glext::bufferEntryPointsLoaded,
         {"glGenBuffers", "glBindBuffer", "glBufferData", "glDeleteBuffers", "glMapBuffer",
          "glUnmapBuffer"},
         {"glBufferSubData", "glGetBufferParameteriv"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // Ties both lists to the row's real size, 15 + 5 = 20 and 6 + 2 = 8, so a function added
        // to a row fails here until it is put in one of them.
        ASSERT_EQ(c.called.size() + c.notCalled.size(), readback::test::rowFunctions(c.row).size());

        readback::test::installFakePlatform();
        EXPECT_FALSE(c.loaded()) << "row not loaded";

        // Leaves out one called function at a time, with a new registry for each, so a check that
        // forgets a single pointer is caught by name.
        for (const std::string& missing : c.called) {
            readback::test::installFakePlatform();
            fake.glNames = c.row;
            fake.missing = {missing};
            ExtensionRegistry registry;
            EXPECT_FALSE(c.loaded()) << missing << " not found";
        }

        readback::test::installFakePlatform();
        fake.glNames = c.row;
        // insert adds to the set, so this relies on the install above having emptied `missing`;
        // the name left from the loop would otherwise keep the capability unloaded.
        fake.missing.insert(c.notCalled.begin(), c.notCalled.end());
        ExtensionRegistry registry;
        EXPECT_TRUE(c.loaded()) << "only functions the program never calls not found";
    }
}

}  // namespace
