// Proves the EGL back end's table on the real driver with no X server: opening a surfaceless
// context makes it current (strings, lookups and the display's extensions answer), a window or
// a device that does not exist is refused with its status, a shared context is made, current
// on a thread of its own and released there, and closing leaves nothing current.
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "glext/gl_api.h"
#include "glext/platform.h"

namespace {

TEST(EglPlatform, OpensSharesAndClosesWithNoWindowSystem) {
    const glext::Platform* egl = glext::findPlatform("egl");
    ASSERT_NE(egl, nullptr);

    // Refusals first: they open nothing.
    const glext::Opened window = egl->open({.title = "test", .width = 64, .height = 64});
    EXPECT_EQ(window.status, 2) << window.error;
    const glext::Opened missing = egl->open({.title = "test", .window = false, .device = 99});
    EXPECT_EQ(missing.status, 2) << missing.error;
    EXPECT_NE(missing.error.find("there is no EGL device 99"), std::string::npos) << missing.error;
    EXPECT_EQ(egl->currentDevice(), nullptr);

    const glext::Opened opened = egl->open({.title = "test", .window = false});
    ASSERT_EQ(opened.error, "") << opened.status;
    EXPECT_FALSE(opened.windowed);
    EXPECT_EQ(opened.display.rfind("EGL ", 0), 0u) << opened.display;
    glext::setPlatform(*egl);
    EXPECT_NE(egl->currentDevice(), nullptr);
    ASSERT_NE(egl->extensionString(), nullptr);
    EXPECT_NE(egl->lookup("glBindFramebuffer"), nullptr);
    const char* displayNames = glext::windowSystemExtensionString();
    ASSERT_NE(displayNames, nullptr);
    EXPECT_NE(std::string(displayNames).find("EGL_KHR_surfaceless_context"), std::string::npos);
    EXPECT_FALSE(glext::disableSwapWait());  // no window, no retrace to wait for
    EXPECT_NE(egl->describeDisplays().find("EGL_MESA_platform_surfaceless"), std::string::npos);

    ASSERT_EQ(glext::sharedContextMissing(), "");
    std::unique_ptr<glext::SharedContext> shared = glext::SharedContext::create();
    ASSERT_NE(shared, nullptr);
    bool current = false;
    bool renderer = false;
    std::thread worker([&] {
        current = shared->makeCurrent();
        renderer = current && glGetString(GL_RENDERER) != nullptr;
        shared->release();
    });
    worker.join();
    EXPECT_TRUE(current);
    EXPECT_TRUE(renderer);
    shared.reset();

    egl->close();
    EXPECT_EQ(egl->currentDevice(), nullptr);
    EXPECT_NE(glext::sharedContextMissing(), "");
    glext::restoreDefaultPlatform();
}

}  // namespace
