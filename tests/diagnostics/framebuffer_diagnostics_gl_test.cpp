// Proves the framebuffer report and verdict on the real driver, on framebuffers built here:
// the program's own, a colour attachment at index 3 only, a multisampled renderbuffer and an
// empty one, with the exact lines and the bindings each call leaves behind.
#include <regex>

#include <gtest/gtest.h>

#include "diagnostics/framebuffer_check.h"
#include "diagnostics/framebuffer_report.h"
#include "glext/extension_registry.h"
#include "glext/gl_api.h"
#include "tests/support/gl_test_context.h"
#include "tests/support/program_run.h"
#include "tests/support/stdout_capture.h"

using readback::test::splitLines;
using readback::test::StdoutCapture;

namespace {

// Gives each test a new framebuffer name with nothing attached. A test adds a texture or
// renderbuffer as it needs, and TearDown deletes whatever the fields name.
class FramebufferDiagnostics : public ::testing::Test {
  protected:
    void SetUp() override {
        readback::test::ensureGlContext();
        ASSERT_TRUE(ExtensionRegistry::instance().isSupported("GL_ARB_framebuffer_object"));
        // This only reserves a name. The framebuffer object comes into being when the name is
        // first bound.
        glGenFramebuffers(1, &fbo);
    }
    void TearDown() override {
        // verifyFramebuffer leaves fbo bound, so the default framebuffer is bound again before the
        // object is deleted. Fields a test did not use are still 0, a name the delete calls
        // ignore.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &texture);
        glDeleteRenderbuffers(1, &renderbuffer);
    }

    // Keeps the name in the field for TearDown, so call it at most once in a test: a second call
    // would overwrite the first name and leak that texture. The null data pointer allocates the
    // 512x512 image without filling it.
    GLuint makeTexture() {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 512, 512, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        return texture;
    }
    // Like makeTexture it holds one name for TearDown and leaves the binding at 0, which lets a
    // test check that the report leaves it at 0 too.
    GLuint makeRenderbuffer(GLenum format, GLsizei samples) {
        glGenRenderbuffers(1, &renderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, 512, 512);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        return renderbuffer;
    }
    // The capture covers just the reportFramebuffer call. Empty lines are kept in the result, so
    // the tests can count them and address lines by index.
    std::vector<std::string> report() {
        StdoutCapture capture;
        reportFramebuffer(fbo);
        return splitLines(capture.text());
    }

    GLuint fbo = 0;
    GLuint texture = 0;
    GLuint renderbuffer = 0;
};

GLint boundFramebuffer() {
    // No GL object has the name -1, so a query that wrote nothing cannot pass for binding 0.
    GLint name = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &name);
    return name;
}

}  // namespace

TEST_F(FramebufferDiagnostics, TheProgramsFramebufferGivesTwoAttachmentLinesAndIsComplete) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, makeTexture(), 0);
    glGenRenderbuffers(1, &renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT, 512, 512);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
    // The report starts with the default framebuffer bound, so it has to reach fbo through its
    // argument. The check after it shows that 0 is bound again.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    const auto lines = report();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "===== FBO STATUS =====");
    GLint maxColor = 0;
    GLint maxSamples = 0;
    // These limits differ between drivers, so the expected text is built from the driver's own
    // answers.
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &maxColor);
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    EXPECT_EQ(lines[2],
              "Max Number of Color Buffer Attachment Points: " + std::to_string(maxColor));
    EXPECT_EQ(lines[3], "Max Number of Samples for MSAA: " + std::to_string(maxSamples));
    EXPECT_EQ(lines[4], "Color Attachment 0: GL_TEXTURE, 512x512, GL_RGBA8");
    EXPECT_TRUE(std::regex_match(
        lines[5],
        std::regex(
            R"(Depth Attachment: GL_RENDERBUFFER, 512x512, GL_DEPTH_COMPONENT\d*, MSAA\(0\))")))
        << lines[5];
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(boundFramebuffer(), 0);

    StdoutCapture capture;
    EXPECT_TRUE(verifyFramebuffer(fbo));
    EXPECT_EQ(capture.text(), "Framebuffer complete.\n");
    // Unlike the report, the verdict leaves the framebuffer it checked bound.
    EXPECT_EQ(boundFramebuffer(), static_cast<GLint>(fbo));
}

TEST_F(FramebufferDiagnostics, AColourAttachmentAtIndexThreeCarriesItsIndex) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + 3, GL_TEXTURE_2D, makeTexture(),
                           0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const auto lines = report();
    // One line fewer than with two attachments. A report that looked only at index 0 would give
    // five lines.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[4], "Color Attachment 3: GL_TEXTURE, 512x512, GL_RGBA8");
    EXPECT_EQ(lines[5], "");
}

TEST_F(FramebufferDiagnostics, AMultisampledRenderbufferShowsItsSampleCount) {
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    // The expected MSAA(4) needs a driver that offers at least four samples.
    ASSERT_GE(maxSamples, 4);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              makeRenderbuffer(GL_RGBA8, 4));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const auto lines = report();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[4], "Color Attachment 0: GL_RENDERBUFFER, 512x512, GL_RGBA8, MSAA(4)");
    GLint boundRenderbuffer = -1;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &boundRenderbuffer);
    EXPECT_EQ(boundRenderbuffer, 0);
}

TEST_F(FramebufferDiagnostics, NothingAttachedIsReportedAndLeftBound) {
    const auto lines = report();
    EXPECT_EQ(lines.size(), 5u);  // title, limits, no attachment line, the empty line
    StdoutCapture capture;
    // The result is false, and fbo stays bound just as after a complete verdict.
    EXPECT_FALSE(verifyFramebuffer(fbo));
    EXPECT_EQ(capture.text(), "[ERROR] Framebuffer incomplete: No image is attached to FBO.\n");
    EXPECT_EQ(boundFramebuffer(), static_cast<GLint>(fbo));
}

TEST_F(FramebufferDiagnostics, NamesThatAreNotObjectsAreSaidSo) {
    // No test here creates an object with this name, so both functions must answer with their
    // fixed text instead of a size and format.
    EXPECT_EQ(describeTexture(987654), "Not texture object");
    EXPECT_EQ(describeRenderbuffer(987654), "Not Renderbuffer object");
}
