// Proves the install layout: a staged install (DESTDIR) under any prefix holds exactly the
// program, its manual page, the README, the changelog and the copyright in the GNU standard
// directories, the program is executable, and the manual page renders without warnings and
// names this version.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/packaging/packaging_support.h"

using namespace readback::test;

namespace {

::testing::AssertionResult stagedInstall(const std::filesystem::path& stage,
                                         const std::string& prefix) {
    RunOptions options;
    options.environment.emplace_back("DESTDIR", stage.string());
    const std::vector<std::string> argv = {cmakeCommand(), "--install", binaryDir().string(),
                                           "--prefix", prefix};
    const CommandResult result = runCommand(argv, options);
    if (result.status != 0) {
        return ::testing::AssertionFailure() << describe(argv, result);
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(StagedInstall, PutsExactlyTheProgramAndItsDocumentsUnderThePrefix) {
    for (const std::string prefix : {"/usr", "/usr/local", "/opt/readback-demo"}) {
        SCOPED_TRACE(prefix);
        ScratchDir scratch;
        ASSERT_FALSE(scratch.path().empty());
        const auto stage = scratch.path() / "stage";
        ASSERT_TRUE(stagedInstall(stage, prefix));

        const std::string under = prefix.substr(1) + "/";
        EXPECT_EQ(listFiles(stage), (std::vector<std::string>{
                                        under + "bin/readback-demo",
                                        under + "bin/readback-lab",
                                        under + "share/doc/readback-demo/README.md",
                                        under + "share/doc/readback-demo/changelog.gz",
                                        under + "share/doc/readback-demo/copyright",
                                        under + "share/lintian/overrides/readback-demo",
                                        under + "share/man/man1/readback-demo.1.gz",
                                        under + "share/man/man1/readback-lab.1.gz",
                                    }));
        for (const char* program : {"bin/readback-demo", "bin/readback-lab"}) {
            const auto permissions =
                std::filesystem::status(stage / (under + program)).permissions();
            EXPECT_NE(permissions & std::filesystem::perms::others_exec,
                      std::filesystem::perms::none)
                << program;
        }
    }
}

TEST(StagedInstall, ManualPageRendersWithoutWarningsAndNamesThisVersion) {
    ScratchDir scratch;
    ASSERT_FALSE(scratch.path().empty());
    const auto stage = scratch.path() / "stage";
    ASSERT_TRUE(stagedInstall(stage, "/usr"));

    RunOptions options;
    options.environment = {{"LC_ALL", "C"}, {"MANWIDTH", "80"}};
    struct Page {
        const char* program;
        const char* summary;
    };
    for (const Page& p :
         {Page{"readback-demo", "- compare direct and pixel-buffer readback"},
          Page{"readback-lab", "- measure every readback strategy on this OpenGL driver"}}) {
        SCOPED_TRACE(p.program);
        const std::vector<std::string> argv = {
            "man", "--warnings", "--local-file",
            (stage / "usr/share/man/man1" / (std::string(p.program) + ".1.gz")).string()};
        const CommandResult page = runCommand(argv, options);
        ASSERT_EQ(page.status, 0) << describe(argv, page);
        EXPECT_EQ(page.err, "") << "groff warnings";
        EXPECT_NE(page.out.find(p.summary), std::string::npos) << page.out;
        EXPECT_NE(page.out.find(std::string(p.program) + " " + projectVersion()), std::string::npos)
            << page.out;
        EXPECT_EQ(page.out.find('@'), std::string::npos) << "a placeholder left in the page";
    }
}
