// Proves the install layout: a staged install (DESTDIR) under any prefix holds exactly the
// programs, their manual pages, the README with its pages, the changelog and the copyright in
// the GNU standard directories, the programs are executable, the manual pages render without
// warnings, name this version and each other, and the installed documents link only to what
// is installed.
#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/packaging/packaging_support.h"
#include "tests/packaging/readme_recipes.h"
#include "tests/support/files.h"

using namespace readback::test;

namespace {

::testing::AssertionResult stagedInstall(const std::filesystem::path& stage,
                                         const std::string& prefix) {
    RunOptions options;
    // With DESTDIR set, cmake --install puts this directory in front of the prefix. For example,
    // prefix /usr writes under stage/usr, so the test needs no root rights and leaves the
    // machine's own /usr alone.
    options.environment.emplace_back("DESTDIR", stage.string());
    const std::vector<std::string> argv = {cmakeCommand(), "--install", binaryDir().string(),
                                           "--prefix", prefix};
    const CommandResult result = runCommand(argv, options);
    // runCommand reports -1 for a command that did not start or was killed at the time limit, so
    // this one check covers those cases as well as a failing install.
    if (result.status != 0) {
        return ::testing::AssertionFailure() << describe(argv, result);
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

// Each prefix gets its own scratch directory, so files from one install cannot show up in the
// listing of the next.
TEST(StagedInstall, PutsExactlyTheProgramAndItsDocumentsUnderThePrefix) {
    for (const std::string prefix : {"/usr", "/usr/local", "/opt/readback-demo"}) {
        SCOPED_TRACE(prefix);
        ScratchDir scratch;
        ASSERT_FALSE(scratch.path().empty());
        const auto stage = scratch.path() / "stage";
        ASSERT_TRUE(stagedInstall(stage, prefix));

        // Without its leading slash the prefix matches the relative paths of listFiles:
        // "/usr/local" becomes "usr/local/". It also keeps `stage / (under + program)` below the
        // stage, since an absolute right-hand path would replace the stage.
        const std::string under = prefix.substr(1) + "/";
        std::vector<std::string> expected = {
            under + "bin/readback-demo",
            under + "bin/readback-lab",
            under + "share/lintian/overrides/readback-demo",
            under + "share/man/man1/readback-demo.1.gz",
            under + "share/man/man1/readback-lab.1.gz",
        };
        for (const auto& file : installedDocumentFiles(under + "share/doc/readback-demo/")) {
            expected.push_back(file);
        }
        // listFiles returns a sorted list and vectors compare element by element, so the expected
        // names need the same order. Equality then catches an extra file as well as a missing one.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listFiles(stage), expected);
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
    // The C locale keeps the headings in English, which the search for "SEE ALSO" relies on, and
    // the fixed width keeps line breaks the same on every terminal.
    options.environment = {{"LC_ALL", "C"}, {"MANWIDTH", "80"}};
    struct Page {
        const char* program;
        const char* summary;
        const char* other;
    };
    for (const Page& p :
         {Page{"readback-demo", "- compare direct and pixel-buffer readback", "readback-lab(1)"},
          Page{"readback-lab", "- measure every readback strategy on this OpenGL driver",
               "readback-demo(1)"}}) {
        SCOPED_TRACE(p.program);
        // --local-file makes man format this staged page by its path instead of looking up an
        // installed one; --warnings sends groff's complaints to standard error, which must stay
        // empty.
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
        // The other program may be mentioned earlier in the page, so only the text from this
        // heading on counts. The assertion must come before substr, which throws when given npos.
        const std::size_t seeAlso = page.out.find("SEE ALSO");
        ASSERT_NE(seeAlso, std::string::npos) << page.out;
        const std::string references = page.out.substr(seeAlso);
        EXPECT_NE(references.find(p.other), std::string::npos) << references;
        // Every installed document the page names is there.
        const std::regex document(R"(/usr/share/doc/readback-demo/[A-Za-z0-9_./-]*[A-Za-z0-9_])");
        // The pattern must end in a letter, digit or underscore, so a full stop closing a sentence
        // is left out: "README.md." yields "README.md". The count shows that the loop below
        // checked something.
        int documents = 0;
        for (auto it = std::sregex_iterator(page.out.begin(), page.out.end(), document);
             it != std::sregex_iterator(); ++it) {
            // Dropping the leading slash makes the path relative to the stage; otherwise the check
            // would look at the machine's own /usr.
            EXPECT_TRUE(std::filesystem::exists(stage / it->str().substr(1))) << it->str();
            ++documents;
        }
        EXPECT_GE(documents, 1) << "the page points to the documents";
    }
}

TEST(StagedInstall, DocumentsLinkOnlyToWhatIsInstalled) {
    ScratchDir scratch;
    ASSERT_FALSE(scratch.path().empty());
    const auto stage = scratch.path() / "stage";
    ASSERT_TRUE(stagedInstall(stage, "/usr"));
    const auto docdir = stage / "usr/share/doc/readback-demo";
    const auto installed = readDocuments(docdir);
    // Equal counts guard the link check below: a page left out of the install would otherwise go
    // unnoticed if no other page linked to it.
    EXPECT_EQ(installed.size(), readDocuments().size()) << "every page of doc/ is installed";
    for (const auto& document : installed) {
        EXPECT_FALSE(document.text.empty()) << document.path;
    }
    const auto problems = brokenLinks(docdir, installed);
    // All broken links go into one message, so a single run shows the whole list.
    std::string text;
    for (const auto& problem : problems) {
        text += problem + "\n";
    }
    EXPECT_TRUE(problems.empty()) << text;
}

// The installed README is for whoever installed the package: what it put where (every path it
// names is there), the manual pages, where the source is; nothing of a source tree to run.
TEST(StagedInstall, ReadmeTellsAPackageUserWhatIsInstalled) {
    ScratchDir scratch;
    ASSERT_FALSE(scratch.path().empty());
    const auto stage = scratch.path() / "stage";
    ASSERT_TRUE(stagedInstall(stage, "/usr"));
    const std::string readme = readText((stage / "usr/share/doc/readback-demo/README.md").string());
    ASSERT_FALSE(readme.empty());
    for (const char* named : {"/usr/bin/readback-demo", "/usr/bin/readback-lab",
                              "man readback-demo", "man readback-lab", "Source.tar.gz"}) {
        EXPECT_NE(readme.find(named), std::string::npos) << named;
    }
    const std::regex path(R"(/usr/[A-Za-z0-9_./-]*[A-Za-z0-9_/])");
    int paths = 0;
    for (auto it = std::sregex_iterator(readme.begin(), readme.end(), path);
         it != std::sregex_iterator(); ++it) {
        EXPECT_TRUE(std::filesystem::exists(stage / it->str().substr(1))) << it->str();
        ++paths;
    }
    EXPECT_GE(paths, 4);
    for (const char* sourceTreeOnly : {"tools/", "build/", "bash ", "@PROJECT_VERSION@"}) {
        EXPECT_EQ(readme.find(sourceTreeOnly), std::string::npos) << sourceTreeOnly;
    }
    EXPECT_NE(readme.find(projectVersion()), std::string::npos);
}
