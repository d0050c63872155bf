// Proves that what the program leaves in the source tree stays out of git and out of the
// source package: the screenshot that `s` saves into the working directory.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/packaging/packaging_support.h"
#include "tests/support/files.h"

using namespace readback::test;

TEST(SourceTree, AScreenshotSavedInItIsIgnoredByGitAndLeftOutOfTheSourcePackage) {
    if (std::filesystem::exists(sourceDir() / ".git")) {
        const std::vector<std::string> argv = {"git",          "-C", sourceDir().string(),
                                               "check-ignore", "-q", "screenshot.bmp"};
        const CommandResult result = runCommand(argv);
        EXPECT_EQ(result.status, 0) << describe(argv, result);
    }
    const std::string config = readText(binaryDir() / "CPackSourceConfig.cmake");
    ASSERT_NE(config, "");
    EXPECT_NE(config.find("/screenshot\\.bmp$"), std::string::npos)
        << "the source package's ignore list has no screenshot";
}
