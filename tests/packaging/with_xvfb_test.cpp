// Proves that tools/with-xvfb.sh keeps its private X server out of the terminal's reach: a
// Ctrl+C (SIGINT to the terminal's foreground process group) reaches the command, which can
// still use the display while it ends through its own handler, and the script passes the
// command's status on.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/packaging/packaging_support.h"

using namespace readback::test;
using namespace std::chrono_literals;

TEST(WithXvfb, CtrlCReachesTheCommandAndNotTheServer) {
    int output[2];
    ASSERT_EQ(::pipe(output), 0);
    const std::string script = (sourceDir() / "tools/with-xvfb.sh").string();
    // The command says it is ready, and on SIGINT waits a moment (a server hit by the same
    // signal would be gone by then), asks the server something and ends with status 0.
    const char* command =
        "trap 'sleep 0.3; xdpyinfo >/dev/null 2>&1 && echo display-still-up; exit 0' INT; "
        "echo ready; while :; do sleep 0.05; done";
    const pid_t child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0);  // a job of its own, as a terminal's foreground job is
        ::dup2(output[1], STDOUT_FILENO);
        ::close(output[0]);
        ::close(output[1]);
        ::execlp("bash", "bash", script.c_str(), "sh", "-c", command, nullptr);
        ::_exit(127);
    }
    ::close(output[1]);
    std::string seen;
    char buffer[256];
    while (seen.find("ready\n") == std::string::npos) {
        const ssize_t got = ::read(output[0], buffer, sizeof buffer);
        ASSERT_GT(got, 0) << "the command never started: " << seen;
        seen.append(buffer, static_cast<std::size_t>(got));
    }
    ::kill(-child, SIGINT);
    for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) > 0;) {
        seen.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(output[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_NE(seen.find("display-still-up"), std::string::npos) << seen;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
