// Proves the WGL binding on the real driver (under Wine: Wine's opengl32 over Mesa): the
// registry lists the GL and WGL names of the window's context, wglGetProcAddress answers null
// for OpenGL 1.1 functions and made-up names but finds the framebuffer and buffer functions,
// which work, and the swap interval really goes to 0 where WGL_EXT_swap_control is listed.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "glext/entry_points.h"
#include "glext/extension_registry.h"
#include "glext/gl_api.h"
#include "glext/platform.h"
#include "tests/glext/entry_point_checks.h"
#include "tests/support/gl_test_context.h"

namespace {

TEST(WglRegistryGl, RealContextListsGlAndWglNamesAndLoadsWorkingEntryPoints) {
    readback::test::ensureGlContext();
    ExtensionRegistry& registry = ExtensionRegistry::instance();

    EXPECT_TRUE(registry.isSupported("GL_ARB_framebuffer_object"));
    EXPECT_TRUE(registry.isSupported("GL_ARB_pixel_buffer_object"));
    const auto& names = registry.names();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_TRUE(registry.isSupported("WGL_ARB_extensions_string"))
        << "no names from wglGetExtensionsStringARB";
    EXPECT_NE(wglGetExtensionsStringARB, nullptr);
    EXPECT_EQ(glext::glXQueryExtensionsString, nullptr);

    ASSERT_TRUE(glext::framebufferEntryPointsLoaded());
    ASSERT_TRUE(glext::bufferEntryPointsLoaded());
    readback::test::expectFramebufferAndBufferRoundTrip();

    if (registry.isSupported(glext::SWAP_CONTROL_EXTENSION)) {
        ASSERT_NE(wglGetSwapIntervalEXT, nullptr);
        EXPECT_TRUE(glext::disableSwapWait());
        EXPECT_EQ(wglGetSwapIntervalEXT(), 0);
    }
}

TEST(WglRegistryGl, LookupAnswersNullForCoreAndUnknownNames) {
    readback::test::ensureGlContext();
    const glext::Platform& wgl = glext::windowSystemPlatform();
    for (const char* name : {"glGetString", "glClear", "glReadbackNoSuchFunction", ""}) {
        EXPECT_EQ(wgl.lookup(name), nullptr) << name;
    }
    EXPECT_NE(wgl.lookup("glBindFramebuffer"), nullptr);
    EXPECT_NE(wgl.currentDevice(), nullptr);
}

}  // namespace
