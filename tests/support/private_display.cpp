// Linked into every test executable that starts programs on a display (readback_add_test's
// PRIVATE_DISPLAY): before the first test, an X server of the process's own is started and
// exported as DISPLAY, which the test's X11Session and every program it starts then use.
// CTest runs each test in a process of its own, so tests side by side never share a screen, a
// pointer or the keyboard focus, and need not run one at a time.
#include <stdlib.h>

#include <memory>

#include <gtest/gtest.h>

#include "tests/support/x11_session.h"

namespace {

class PrivateDisplay : public ::testing::Environment {
  public:
    void SetUp() override {
        server = std::make_unique<readback::test::PrivateXServer>();
        ASSERT_TRUE(server->running()) << server->failure();
        setenv("DISPLAY", server->display().c_str(), 1);
    }
    void TearDown() override { server.reset(); }

  private:
    std::unique_ptr<readback::test::PrivateXServer> server;
};

// GoogleTest owns the environment; registered before main, it is set up only when tests run
// (not when CTest lists them).
[[maybe_unused]] ::testing::Environment* const privateDisplay =
    ::testing::AddGlobalTestEnvironment(new PrivateDisplay);

}  // namespace
