// The late driver's rules on the test display's driver: what a persistent mapping shows after
// each order of read, barrier and fence; polls that say "not yet" first; a mapping poisoned at
// its unmap; the table given back whole; the lab's refusal of what it cannot cover. llvmpipe
// finishes every read inside the call, so whatever stays stale here is the layer's doing.
#include "lab/hostile/hostile_driver.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "frame/gl_state.h"
#include "frame/offscreen.h"
#include "glext/entry_points.h"
#include "glext/extension_registry.h"
#include "glext/gl_api.h"
#include "glext/platform.h"
#include "lab/catalogue.h"
#include "lab/late_driver.h"
#include "tests/support/gl_test_context.h"

namespace {

constexpr int SIZE = 16;
constexpr std::size_t BYTES = SIZE * SIZE * 4;
constexpr std::uint8_t CLEARED = 200;  // the framebuffer's colour, every channel
constexpr GLuint64 SECOND = 1000000000;

template <typename Pointer>
Pointer lateFunction(const char* name) {
    return reinterpret_cast<Pointer>(hostile::wrap(name, glext::currentPlatform().lookup(name)));
}

class LateDriver : public ::testing::Test {
  protected:
    void SetUp() override {
        readback::test::ensureGlContext();
        initGlState();
        ExtensionRegistry::instance();
        hostile::installOverTable();
        objects = createOffscreenObjects(SIZE, SIZE);
        glBindFramebuffer(GL_FRAMEBUFFER, objects.framebuffer);
        glClearColor(CLEARED / 255.0f, CLEARED / 255.0f, CLEARED / 255.0f, CLEARED / 255.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glFinish();
    }

    void TearDown() override {
        glDeleteFramebuffers(1, &objects.framebuffer);
        glDeleteRenderbuffers(1, &objects.depthRenderbuffer);
        glDeleteTextures(1, &objects.colorTexture);
        hostile::uninstall();
        // zink's queue must be idle before the process ends and its libraries' statics go.
        glFinish();
    }

    // The cleared framebuffer read into the bound pack buffer at offset 0.
    void readIntoPackBuffer() const {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, objects.framebuffer);
        glReadPixels(0, 0, SIZE, SIZE, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }

    static bool holdsTheRead(const std::uint8_t* bytes) {
        for (std::size_t i = 0; i < BYTES; ++i) {
            if (bytes[i] != CLEARED) {
                return false;
            }
        }
        return true;
    }

    OffscreenObjects objects;
};

struct PersistentCase {
    const char* name;
    bool coherent;
    bool barrierBeforeFence;
    bool fenceAfterRead;
    bool waited;
    bool seesTheRead;
};

const PersistentCase PERSISTENT_CASES[] = {
    {"CoherentFenceWaited", true, false, true, true, true},
    {"CoherentFenceNotWaited", true, false, true, false, false},
    {"CoherentFenceBeforeTheRead", true, false, false, true, false},
    {"NotCoherentWithoutABarrier", false, false, true, true, false},
    {"NotCoherentWithABarrier", false, true, true, true, true},
};

class LatePersistent : public LateDriver, public ::testing::WithParamInterface<PersistentCase> {};

TEST_P(LatePersistent, ShowsTheReadOnlyWhenTheRulesSay) {
    const PersistentCase& c = GetParam();
    const auto bufferStorage = lateFunction<PFNGLBUFFERSTORAGEPROC>("glBufferStorage");
    const auto mapBufferRange = lateFunction<PFNGLMAPBUFFERRANGEPROC>("glMapBufferRange");
    const auto memoryBarrier = lateFunction<PFNGLMEMORYBARRIERPROC>("glMemoryBarrier");
    ASSERT_NE(bufferStorage, nullptr);
    const GLbitfield flags =
        GL_MAP_READ_BIT | GL_MAP_PERSISTENT_BIT | (c.coherent ? GL_MAP_COHERENT_BIT : 0);
    const std::vector<std::uint8_t> zeros(BYTES, 0);
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
    bufferStorage(GL_PIXEL_PACK_BUFFER, BYTES, zeros.data(), flags);
    const auto* mapping =
        static_cast<const std::uint8_t*>(mapBufferRange(GL_PIXEL_PACK_BUFFER, 0, BYTES, flags));
    ASSERT_NE(mapping, nullptr);

    GLsync fence = c.fenceAfterRead ? nullptr : glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    readIntoPackBuffer();
    if (c.barrierBeforeFence) {
        memoryBarrier(GL_CLIENT_MAPPED_BUFFER_BARRIER_BIT);
    }
    if (fence == nullptr) {
        fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    }
    if (c.waited) {
        EXPECT_NE(glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, SECOND), GL_WAIT_FAILED);
    } else {
        glFinish();  // the driver has the bytes; the rules have not shown them yet
    }
    EXPECT_EQ(holdsTheRead(mapping), c.seesTheRead);
    EXPECT_EQ(mapping[0] == 0, !c.seesTheRead) << "stale bytes are the buffer's old ones";

    glDeleteSync(fence);
    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glDeleteBuffers(1, &buffer);
}

INSTANTIATE_TEST_SUITE_P(Rules, LatePersistent, ::testing::ValuesIn(PERSISTENT_CASES),
                         [](const ::testing::TestParamInfo<PersistentCase>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(LateDriver, PollsSayNotYetBeforeTheyTellTheTruth) {
    GLsync polled = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    GLsync queried = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFinish();
    for (int i = 0; i < hostile::POLLS_BEFORE_SIGNALLED; ++i) {
        EXPECT_EQ(glClientWaitSync(polled, 0, 0), static_cast<GLenum>(GL_TIMEOUT_EXPIRED));
        GLint status = 0;
        glGetSynciv(queried, GL_SYNC_STATUS, 1, nullptr, &status);
        EXPECT_EQ(status, GL_UNSIGNALED);
    }
    EXPECT_EQ(glClientWaitSync(polled, 0, 0), static_cast<GLenum>(GL_ALREADY_SIGNALED));
    GLint status = 0;
    glGetSynciv(queried, GL_SYNC_STATUS, 1, nullptr, &status);
    EXPECT_EQ(status, GL_SIGNALED);
    // A wait with a timeout is a wait, not a poll: it answers at once.
    GLsync waited = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    EXPECT_NE(glClientWaitSync(waited, GL_SYNC_FLUSH_COMMANDS_BIT, SECOND),
              static_cast<GLenum>(GL_TIMEOUT_EXPIRED));
    for (GLsync fence : {polled, queried, waited}) {
        glDeleteSync(fence);
    }
}

TEST_F(LateDriver, AMappingHoldsTheReadAndIsPoisonedAtItsUnmap) {
    GLuint buffer = 0;
    createPackBuffers(&buffer, 1, BYTES);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
    readIntoPackBuffer();
    const auto* mapping =
        static_cast<const std::uint8_t*>(glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY));
    ASSERT_NE(mapping, nullptr);
    EXPECT_TRUE(holdsTheRead(mapping)) << "a map waits for every read before it";
    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    for (std::size_t i = 0; i < BYTES; ++i) {
        ASSERT_EQ(mapping[i], hostile::POISON[i % 4]) << "byte " << i << " after the unmap";
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glDeleteBuffers(1, &buffer);
}

TEST_F(LateDriver, UninstallPutsBackEveryOriginal) {
    hostile::uninstall();
    std::vector<glext::ProcAddress> before;
    for (const glext::EntryPointGroup& row : glext::groupTable()) {
        for (const glext::EntryPoint& function : row.functions) {
            before.push_back(function.load());
        }
    }
    hostile::installOverTable();
    hostile::installOverTable();  // twice: the originals must survive
    EXPECT_NE(reinterpret_cast<glext::ProcAddress>(glMapBuffer),
              glext::currentPlatform().lookup("glMapBuffer"));
    hostile::uninstall();
    std::size_t i = 0;
    for (const glext::EntryPointGroup& row : glext::groupTable()) {
        for (const glext::EntryPoint& function : row.functions) {
            EXPECT_EQ(function.load(), before[i++]) << function.name;
        }
    }
    hostile::installOverTable();  // for TearDown's objects
}

// A strategy calling a function the layer does not know is refused by name, before anything
// runs; the catalogue's own rows are all covered.
TEST(LateDriverRefusal, NamesTheStrategyAndTheFunctionTheLayerDoesNotKnow) {
    constexpr std::string_view FUNCTIONS[] = {"glMapBufferRange", "glMapNamedBuffer"};
    const StrategyInfo rows[] = {
        {"plain", "", {}, "direct", nullptr},
        {"named-map", "", {{4, 5}, {}, FUNCTIONS}, "direct", nullptr},
    };
    EXPECT_EQ(lateDriverRefusal({"plain"}, rows), "");
    EXPECT_EQ(lateDriverRefusal({"plain", "named-map"}, rows),
              "--hostile: the late driver cannot cover named-map: it calls glMapNamedBuffer, "
              "which the layer does not know");
    std::vector<std::string> all;
    for (const StrategyInfo& info : strategyCatalogue()) {
        all.emplace_back(info.name);
    }
    EXPECT_EQ(lateDriverRefusal(all), "");
}

}  // namespace
