// Proves that CPack makes a sound Debian package of this build: the control fields name the
// program, this version and this machine's architecture; the dependencies, computed from the
// binary, cover every shared library it needs; the files are the programs, their manual
// pages, the README with its pages, the changelog and the copyright in the standard places;
// apt would install it with nothing else; and lintian finds no error or warning in it.
#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/packaging/packaging_support.h"

using namespace readback::test;

namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\n");
    const auto last = text.find_last_not_of(" \t\n");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// Package names of a Depends field; each alternative of "a | b" counts, versions dropped.
std::set<std::string> dependedPackages(const std::string& depends) {
    std::set<std::string> names;
    std::string item;
    for (const char c : depends + ",") {
        if (c == ',' || c == '|') {
            const std::string entry = trimmed(item);
            names.insert(entry.substr(0, entry.find_first_of(" (")));
            item.clear();
        } else {
            item += c;
        }
    }
    names.erase("");
    return names;
}

// The installed Debian package of this architecture that owns a library of this file name.
std::string owningPackage(const std::string& soname, const std::string& architecture) {
    const CommandResult result = runCommand({"dpkg", "--search", "*/" + soname});
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        const std::string qualifier = ":" + architecture + ": ";
        const auto at = line.find(qualifier);
        if (at != std::string::npos) {
            return line.substr(0, at);
        }
    }
    return {};
}

class DebianPackage : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(scratch.path().empty());
        std::string log;
        package = buildDebianPackage(scratch.path() / "out", &log);
        ASSERT_FALSE(package.empty()) << log;
        architecture = trimmed(runCommand({"dpkg", "--print-architecture"}).out);
        ASSERT_FALSE(architecture.empty());
    }

    std::string field(const std::string& name) {
        const std::vector<std::string> argv = {"dpkg-deb", "--field", package.string(), name};
        const CommandResult result = runCommand(argv);
        EXPECT_EQ(result.status, 0) << describe(argv, result);
        return result.out;
    }

    ScratchDir scratch;
    std::filesystem::path package;
    std::string architecture;
};

}  // namespace

TEST_F(DebianPackage, ControlFieldsNameTheProgramThisVersionAndThisArchitecture) {
    EXPECT_EQ(package.filename().string(),
              "readback-demo_" + projectVersion() + "_" + architecture + ".deb");
    EXPECT_EQ(trimmed(field("Package")), "readback-demo");
    EXPECT_EQ(trimmed(field("Version")), projectVersion());
    EXPECT_EQ(trimmed(field("Architecture")), architecture);
    EXPECT_EQ(trimmed(field("Section")), "graphics");
    EXPECT_NE(trimmed(field("Maintainer")), "");

    // A synopsis line, then the long text indented by one space; all within 80 columns, as
    // apt and dpkg show it.
    const std::string description = field("Description");
    std::istringstream lines(description);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_FALSE(trimmed(line).empty());
    EXPECT_LE(line.size(), 80u) << line;
    int longLines = 0;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(line.starts_with(" ")) << line;
        EXPECT_LE(line.size(), 80u) << line;
        ++longLines;
    }
    EXPECT_GE(longLines, 2);
}

TEST_F(DebianPackage, DependsOnThePackageOfEveryLibraryTheBinaryNeeds) {
    const auto root = scratch.path() / "root";
    const std::vector<std::string> extract = {"dpkg-deb", "--extract", package.string(),
                                              root.string()};
    const CommandResult extracted = runCommand(extract);
    ASSERT_EQ(extracted.status, 0) << describe(extract, extracted);

    const std::string depends = field("Depends");
    const auto packages = dependedPackages(depends);
    for (const char* program : {"readback-demo", "readback-lab"}) {
        const auto libraries = neededLibraries(root / "usr" / "bin" / program);
        ASSERT_FALSE(libraries.empty()) << program;
        for (const auto& library : libraries) {
            const std::string owner = owningPackage(library, architecture);
            ASSERT_FALSE(owner.empty()) << "no installed package holds " << library;
            EXPECT_EQ(packages.count(owner), 1u) << program << " needs " << library << " from "
                                                 << owner << ", which Depends lacks: " << depends;
        }
    }
    // The toolkit, by the name users look for.
    for (const char* expected : {"libglut3.12", "libc6"}) {
        EXPECT_EQ(packages.count(expected), 1u) << depends;
    }
}

TEST_F(DebianPackage, HoldsTheProgramAndItsDocuments) {
    const std::vector<std::string> argv = {"dpkg-deb", "--contents", package.string()};
    const CommandResult listing = runCommand(argv);
    ASSERT_EQ(listing.status, 0) << describe(argv, listing);

    std::vector<std::string> files;
    std::string programLine;
    std::string labLine;
    std::istringstream lines(listing.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("d")) {
            continue;
        }
        const std::string path = line.substr(line.rfind(' ') + 1);
        files.push_back(path);
        if (path == "./usr/bin/readback-demo") {
            programLine = line;
        }
        if (path == "./usr/bin/readback-lab") {
            labLine = line;
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> expected = {
        "./usr/bin/readback-demo",
        "./usr/bin/readback-lab",
        "./usr/share/lintian/overrides/readback-demo",
        "./usr/share/man/man1/readback-demo.1.gz",
        "./usr/share/man/man1/readback-lab.1.gz",
    };
    for (const auto& file : installedDocumentFiles("./usr/share/doc/readback-demo/")) {
        expected.push_back(file);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected) << listing.out;
    EXPECT_TRUE(programLine.starts_with("-rwxr-xr-x root/root ")) << programLine;
    EXPECT_TRUE(labLine.starts_with("-rwxr-xr-x root/root ")) << labLine;
}

TEST_F(DebianPackage, AptWouldInstallItAndNothingElse) {
    const std::vector<std::string> argv = {"apt-get", "install", "--simulate", "--quiet",
                                           package.string()};
    const CommandResult result = runCommand(argv);
    ASSERT_EQ(result.status, 0) << describe(argv, result);
    // Every dependency is already here, since this machine built and links the binary.
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("Inst ") || line.starts_with("Remv ")) {
            EXPECT_TRUE(line.starts_with("Inst readback-demo (" + projectVersion() + " ")) << line;
        }
    }
}

TEST_F(DebianPackage, LintianFindsNoErrorOrWarning) {
    // Informational tags are read too, for the hardening ones: a release build is fortified,
    // has a stack protector and is bound at start-up.
#if defined(READBACK_HARDENED_BUILD)
    constexpr bool hardened = true;
#else
    constexpr bool hardened = false;
#endif
    const std::vector<std::string> argv = {"lintian", "--info", "--display-info",
                                           "--no-tag-display-limit", package.string()};
    const CommandResult result = runCommand(argv, {}, std::chrono::seconds(300));
    ASSERT_TRUE(result.finished) << describe(argv, result);
    std::istringstream lines(result.out);
#if defined(READBACK_PLAIN_VARIADIC_CALLS)
    const auto plainCallsOnly = [](const std::string& line) {
        return line.find(" hardening-no-fortify-functions ") != std::string::npos;
    };
#else
    const auto plainCallsOnly = [](const std::string&) { return false; };
#endif
    for (std::string line; std::getline(lines, line);) {
        EXPECT_FALSE(line.starts_with("E: ") || line.starts_with("W: ")) << line;
        EXPECT_TRUE(!hardened || line.find(" hardening-") == std::string::npos ||
                    plainCallsOnly(line))
            << line;
    }
    EXPECT_EQ(result.status, 0) << describe(argv, result);
    if (!hardened) {
        return;
    }

    // The package overrides lintian's fortification hint, which cannot see checked calls of
    // the functions it does not count; the binary itself shows the checks.
    const auto root = scratch.path() / "root";
    ASSERT_EQ(runCommand({"dpkg-deb", "--extract", package.string(), root.string()}).status, 0);
    for (const char* program : {"usr/bin/readback-demo", "usr/bin/readback-lab"}) {
        const CommandResult symbols =
            runCommand({"readelf", "--dyn-syms", "--wide", (root / program).string()});
        ASSERT_EQ(symbols.status, 0) << symbols.err;
        // Any checked call will do: which ones a program makes depends on what its code copies
        // into buffers of a size known at compile time (the lab: snprintf's).
        EXPECT_TRUE(std::regex_search(
            symbols.out, std::regex(R"( __(mem|str|stp|v?s?n?printf|fd_)[a-z_]*_chk\b)")))
            << program << " not fortified";
        EXPECT_NE(symbols.out.find(" __stack_chk_fail"), std::string::npos)
            << program << " has no stack protector";
    }
}

TEST_F(DebianPackage, ChangelogAndCopyrightNameThisVersionAndTheLicence) {
    const auto root = scratch.path() / "root";
    const std::vector<std::string> extract = {"dpkg-deb", "--extract", package.string(),
                                              root.string()};
    ASSERT_EQ(runCommand(extract).status, 0);
    const auto doc = root / "usr/share/doc/readback-demo";

    const CommandResult unpacked = runCommand({"gzip", "-dc", (doc / "changelog.gz").string()});
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    // The latest entry is the version being packaged: a release bumps both together.
    EXPECT_TRUE(unpacked.out.starts_with("readback-demo (" + projectVersion() + ") "))
        << unpacked.out;

    std::ifstream copyrightFile(doc / "copyright");
    std::ostringstream copyright;
    copyright << copyrightFile.rdbuf();
    std::ifstream licenseFile(sourceDir() / "LICENSE");
    std::ostringstream license;
    license << licenseFile.rdbuf();
    EXPECT_TRUE(copyright.str().starts_with("Format: ")) << copyright.str();
    EXPECT_NE(copyright.str().find("\nLicense: Expat\n"), std::string::npos) << copyright.str();
    // Every line of the licence's notice is there, indented by one space.
    std::istringstream noticeLines(license.str().substr(license.str().find("Permission")));
    for (std::string line; std::getline(noticeLines, line);) {
        if (!line.empty()) {
            EXPECT_NE(copyright.str().find("\n " + line + "\n"), std::string::npos) << line;
        }
    }
}

TEST(SourcePackage, HoldsTheSourceTreeWithoutBuildTreesOrResults) {
    ScratchDir scratch;
    ASSERT_FALSE(scratch.path().empty());
    const std::vector<std::string> pack = {cpackCommand(), "--config",
                                           (binaryDir() / "CPackSourceConfig.cmake").string(), "-B",
                                           scratch.path().string()};
    const CommandResult packed = runCommand(pack);
    ASSERT_EQ(packed.status, 0) << describe(pack, packed);
    const auto archive = scratch.path() / ("readback-demo-" + projectVersion() + "-Source.tar.gz");
    const std::vector<std::string> list = {"tar", "--list", "--gzip", "--file", archive.string()};
    const CommandResult listed = runCommand(list);
    ASSERT_EQ(listed.status, 0) << describe(list, listed);

    // This build tree lies inside the source tree, so the archive would hold it if it could.
    std::set<std::string> topLevel;
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) {
        const auto first = line.find('/');
        const auto second = line.find('/', first + 1);
        topLevel.insert(line.substr(first + 1, second - first - 1));
    }
    for (const char* expected : {"CMakeLists.txt", "LICENSE", "README.md", "app", "tests"}) {
        EXPECT_EQ(topLevel.count(expected), 1u) << expected;
    }
    for (const char* unwanted : {"build", "out", ".git", ".cache"}) {
        EXPECT_EQ(topLevel.count(unwanted), 0u) << unwanted;
    }
}
