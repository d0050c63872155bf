// Proves on the real driver that a registry built with a current context lists the GL and GLX
// names of that context and fills working framebuffer and buffer entry points.
#include "glext/extension_registry.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "glext/entry_points.h"
#include "glext/gl_api.h"
#include "glext/platform.h"
#include "tests/glext/entry_point_checks.h"
#include "tests/support/driver_facts.h"
#include "tests/support/gl_test_context.h"

namespace {

// Mesa falls back to llvmpipe without a word when zink cannot start; the tests of a driver
// must run on it.
TEST(ExtensionRegistryGl, TheContextIsOnTheSelectedDriver) {
    readback::test::ensureGlContext();
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(std::string(renderer).rfind(readback::test::selectedDriver() + " ", 0), 0u)
        << "renderer \"" << renderer << "\", READBACK_DRIVER " << readback::test::selectedDriver();
}

TEST(ExtensionRegistryGl, RealContextListsFramebufferObjectsAndLoadsTheirEntryPoints) {
    readback::test::ensureGlContext();
    ExtensionRegistry& registry = ExtensionRegistry::instance();

    EXPECT_TRUE(registry.isSupported("GL_ARB_framebuffer_object"));
    EXPECT_TRUE(registry.isSupported("gl_arb_vertex_buffer_object"));
    const auto& names = registry.names();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const std::string& name) {
        return name.rfind("GLX_", 0) == 0;
    })) << "no names from glXQueryExtensionsString";
    EXPECT_NE(glext::glXQueryExtensionsString, nullptr);
    EXPECT_EQ(wglGetExtensionsStringARB, nullptr);

    ASSERT_NE(glBindFramebuffer, nullptr);
    ASSERT_TRUE(glext::framebufferEntryPointsLoaded());
    ASSERT_TRUE(glext::bufferEntryPointsLoaded());

    readback::test::expectFramebufferAndBufferRoundTrip();

    // The swap-interval call is made only where the display offers it (not under Xvfb).
    if (registry.isSupported("GLX_EXT_swap_control")) {
        EXPECT_TRUE(glext::disableSwapWait());
    }
}

}  // namespace
