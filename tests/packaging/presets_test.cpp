// Proves that CMakePresets.json is valid as CMake reads it (every step of every workflow
// names a preset of the right kind) and offers each preset the README and the tools use.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/packaging/packaging_support.h"

using namespace readback::test;

TEST(Presets, CMakeReadsThemAndOffersEveryOneTheReadmeNames) {
    RunOptions options;
    options.workingDirectory = sourceDir().string();
    const std::vector<std::string> argv = {cmakeCommand(), "--list-presets=all"};
    const CommandResult listed = runCommand(argv, options);
    ASSERT_EQ(listed.status, 0) << describe(argv, listed);
    ASSERT_EQ(listed.err, "") << describe(argv, listed);

    // Each kind of preset in its section of the listing, in the order CMake prints them.
    const std::vector<std::pair<std::string, std::vector<std::string>>> sections = {
        {"Available configure presets:", {"release", "debug", "asan", "clang", "package"}},
        {"Available build presets:", {"release", "debug", "asan", "clang", "package"}},
        {"Available test presets:", {"release", "debug", "asan", "clang"}},
        {"Available package presets:", {"package"}},
        {"Available workflow presets:", {"release", "debug", "asan", "package"}},
    };
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const auto& [title, names] = sections[i];
        const auto start = listed.out.find(title);
        ASSERT_NE(start, std::string::npos) << title << "\n" << listed.out;
        const auto end =
            i + 1 < sections.size() ? listed.out.find(sections[i + 1].first) : std::string::npos;
        const std::string section = listed.out.substr(start, end - start);
        for (const auto& name : names) {
            EXPECT_NE(section.find("\"" + name + "\""), std::string::npos)
                << title << " lacks " << name << "\n"
                << section;
        }
    }
}
