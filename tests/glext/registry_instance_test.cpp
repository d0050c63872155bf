// Proves that ExtensionRegistry::instance builds the one registry on its first call and that
// later calls return it without asking the platform anything. It is the only test of this
// executable, so its first call really is the process's first.
#include <gtest/gtest.h>

#include "glext/extension_registry.h"
#include "glext/gl_api.h"
#include "glext/platform.h"
#include "tests/glext/fake_platform.h"

namespace {

TEST(RegistryInstance, BuildsOnceAndLaterCallsLookNothingUp) {
    readback::test::installFakePlatform();
    readback::test::FakePlatform& fake = readback::test::fakePlatform();
    fake.glNames = "GL_ARB_vertex_buffer_object GL_ARB_framebuffer_object";
    fake.glxNames = "GLX_EXT_swap_control";

    ExtensionRegistry& first = ExtensionRegistry::instance();
    EXPECT_EQ(fake.extensionStringCalls, 1);
    EXPECT_EQ(fake.lookups.size(), 1u + 1u + 20u + 8u);
    EXPECT_TRUE(first.isSupported("GL_ARB_framebuffer_object"));
    EXPECT_NE(glBindFramebuffer, nullptr);

    // A different context now: the built registry neither regathers nor reloads.
    fake.glNames = "GL_ARB_sync";
    const int callsAfterBuilding = fake.platformCalls();
    ExtensionRegistry& second = ExtensionRegistry::instance();
    ExtensionRegistry& third = ExtensionRegistry::instance();
    EXPECT_EQ(&second, &first);
    EXPECT_EQ(&third, &first);
    EXPECT_EQ(fake.platformCalls(), callsAfterBuilding);
    EXPECT_FALSE(third.isSupported("GL_ARB_sync"));
    EXPECT_EQ(glFenceSync, nullptr);

    glext::restoreDefaultPlatform();
}

}  // namespace
