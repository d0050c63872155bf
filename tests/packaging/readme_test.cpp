// Proves that the README and the pages under doc/ can be trusted as the user's manual: the
// matcher for promised output accepts and refuses what it should, the recipe reader reports
// malformed blocks, every shell command in them is either a recipe the tests run or marked as
// not run, every fixed text the program prints appears in them verbatim, every link and
// picture leads somewhere, and the front page stays a front page.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "diagnostics/framebuffer_check.h"
#include "overlay/statistics_detail.h"
#include "tests/packaging/packaging_support.h"
#include "tests/packaging/readme_recipes.h"

using namespace readback::test;

namespace {

// One problem per line, each with its newline, and an empty string for an empty list; the link
// test compares this text exactly.
std::string joined(const std::vector<std::string>& problems) {
    std::string text;
    for (const auto& problem : problems) {
        text += problem + "\n";
    }
    return text;
}

}  // namespace

// Runs each case through the public matcher, so the splitting into lines is tested along with the
// wildcards. Several patterns appear with both a text to accept and one to refuse, which catches a
// matcher that is too lax as well as one that is too strict.
TEST(PromiseMatcher, WildcardsStandForLinesAndTextAndNothingElse) {
    struct Case {
        std::vector<std::string> pattern;
        std::string text;
        bool matches;
    };
    const Case cases[] = {
        {{"a", "b"}, "a\nb\n", true},
        {{"a", "b"}, "a\nb", true},  // a last line still being written
        {{"a", "b"}, "a\n", false},
        {{"a", "b"}, "a\nb\nc\n", false},  // more output than promised
        {{"a", "b"}, "b\na\n", false},
        {{"a", "...", "b"}, "a\nb\n", true},  // "..." may stand for no line
        {{"a", "...", "b"}, "a\nx\ny\nb\n", true},
        {{"a", "..."}, "a\nanything\nelse\n", true},
        {{"...", "b"}, "a\n", false},
        {{"Rate: ... FPS)"}, "Rate: 12.5 FPS)\n", true},
        {{"Rate: ... FPS)"}, "Rate: 12.5 FPS\n", false},
        {{"x...y...z"}, "xzzy\n", false},
        {{"x...y...z"}, "xAyBz\n", true},
        {{"ab...ba"}, "aba\n", false},     // prefix and suffix may not overlap
        {{"a ... b"}, "a x\nb\n", false},  // "..." inside a line never spans lines
        {{}, "", true},
        {{}, "\n", false},  // an empty promise means no output at all
    };
    for (const auto& c : cases) {
        // The brackets make an empty pattern line, or a space at either end of one, visible in the
        // failure message.
        std::string shown;
        for (const auto& line : c.pattern) {
            shown += "[" + line + "]";
        }
        EXPECT_EQ(matchesPromise(c.pattern, c.text), c.matches)
            << "pattern " << shown << " text [" << c.text << "]";
    }
}

// The sample puts the output of `second` ahead of both commands and that of `first` behind its
// own, so the join by name is tested in both directions.
TEST(RecipeReader, JoinsRecipesWithTheirOutputsWhereverTheyStand) {
    const std::string markdown =
        "Some text.\n"
        "```text output=second stream=stderr\n"
        "oops\n"
        "```\n"
        "```sh recipe=first exit=3\n"
        "echo one\n"
        "echo two\n"
        "```\n"
        "```text output=first\n"
        "one\n"
        "two\n"
        "```\n"
        "- in a list:\n"
        "\n"
        "  ```sh recipe=second needs=screenshot in=copy\n"
        "  echo three >&2\n"
        "  ```\n"
        "```sh norun\n"
        "rm -rf /\n"
        "```\n"
        "```text\n"
        "an example, not a promise\n"
        "```\n";
    const ReadmeRecipes read = parseRecipes(markdown);
    // No problems also means that the plain text block and the norun block were passed over
    // without complaint.
    EXPECT_TRUE(read.problems.empty()) << joined(read.problems);
    // Fatal, because the indexing below would otherwise read past the end of the list. The same
    // holds for the later size checks.
    ASSERT_EQ(read.recipes.size(), 2u);

    // Recipes stand in the order of their sh blocks; the early output block of `second` does not
    // move it to the front.
    const Recipe& first = read.recipes[0];
    EXPECT_EQ(first.name, "first");
    EXPECT_EQ(first.script, "echo one\necho two\n");
    // Compares an optional with a number: an unset status is unequal to 3, so the check also
    // covers a missing value.
    EXPECT_EQ(first.exitStatus, 3);
    EXPECT_FALSE(first.needsScreenshot);
    EXPECT_FALSE(first.inSourceCopy);
    EXPECT_EQ(first.line, 5);
    ASSERT_EQ(first.outputs.size(), 1u);
    EXPECT_FALSE(first.outputs[0].fromStderr);
    EXPECT_EQ(first.outputs[0].pattern, (std::vector<std::string>{"one", "two"}));

    const Recipe& second = read.recipes[1];
    EXPECT_EQ(second.script, "echo three >&2\n");  // the list item's indentation is gone
    EXPECT_FALSE(second.exitStatus.has_value());
    EXPECT_TRUE(second.needsScreenshot);
    EXPECT_TRUE(second.inSourceCopy);
    ASSERT_EQ(second.outputs.size(), 1u);
    EXPECT_TRUE(second.outputs[0].fromStderr);
    EXPECT_EQ(second.outputs[0].pattern, (std::vector<std::string>{"oops"}));

    // The two recipes and the norun block; the text blocks are not counted. The command in the
    // norun block is only read as text here, since nothing in this test starts a shell.
    ASSERT_EQ(read.shellBlocks.size(), 3u);
    EXPECT_TRUE(read.shellBlocks[2].norun);
    EXPECT_FALSE(read.shellBlocks[2].recipe);
}

// Each case is a small document with one mistake to be found. Where a missing promise is not the
// point, an empty `text output=a` block follows the recipe, which is enough to count as a promise.
TEST(RecipeReader, ReportsEveryMalformedBlock) {
    struct Case {
        const char* markdown;
        // A fragment to be found somewhere in the reports, not the whole of them. The case with
        // two recipes named a, for example, also reports that the first of them promises no
        // output.
        const char* problem;
    };
    const Case cases[] = {
        {"```sh recipe=a\ntrue\n```\n", "promises no output"},
        {"```text output=b\nx\n```\n", "output of no recipe: b"},
        {"```sh recipe=a exit=zero\ntrue\n```\n```text output=a\n```\n", "is not a status"},
        {"```sh recipe=a timeout=5\ntrue\n```\n```text output=a\n```\n",
         "unknown attribute timeout=5"},
        {"```sh recipe=a needs=network\ntrue\n```\n```text output=a\n```\n",
         "unknown attribute needs=network"},
        {"```sh recipe=a norun\ntrue\n```\n```text output=a\n```\n", "cannot be norun"},
        {"```sh norn\ntrue\n```\n", "unknown flag norn"},
        {"```sh exit=0\ntrue\n```\n", "attributes without recipe="},
        {"```sh recipe=a\ntrue\n```\n```sh recipe=a\ntrue\n```\n```text output=a\n```\n",
         "second recipe named a"},
        {"```sh recipe=a\ntrue\n```\n```text output=a\n```\n```text output=a stream=stdout\n```\n",
         "second output of the same stream"},
        {"```sh recipe=a\ntrue\n```\n```text output=a stream=both\n```\n",
         "unknown attribute stream=both"},
    };
    for (const auto& c : cases) {
        const ReadmeRecipes read = parseRecipes(c.markdown);
        EXPECT_NE(joined(read.problems).find(c.problem), std::string::npos)
            << c.markdown << "\nreported:\n"
            << joined(read.problems);
    }
}

namespace {

// An unreadable page shows up as an empty text, so that is checked here for each test that uses
// this helper. It has to be EXPECT: gtest's ASSERT macros return without a value and do not
// compile in a function that returns one.
std::vector<Document> documents() {
    auto read = readDocuments();
    for (const auto& document : read) {
        EXPECT_FALSE(document.text.empty()) << document.path;
    }
    return read;
}

// Puts the pages end to end, for tests that ask whether a text is shown at all and not on which
// page.
std::string allText(const std::vector<Document>& documents) {
    std::string text;
    for (const auto& document : documents) {
        text += document.text;
    }
    return text;
}

}  // namespace

// Holds the documents to their rule that no command goes unnoticed: a block must be a recipe, say
// norun, or be the one exempted block.
TEST(Documents, EveryShellCommandIsARecipeOrMarkedAsNotRun) {
    const auto docs = documents();
    // A missing doc directory is no error to the reader, so without this check the test could pass
    // on the README alone.
    ASSERT_GE(docs.size(), 2u) << "README.md and the pages under doc/";
    const ReadmeRecipes read = parseRecipes(docs);
    // Covers the malformed blocks of each page and also recipe names used on more than one page.
    EXPECT_TRUE(read.problems.empty()) << joined(read.problems);
    int twoCommandBlocks = 0;
    for (const auto& block : read.shellBlocks) {
        // The README's block of its two commands, set-up and test, stays as the project wrote
        // it; tools/test.sh is what runs these tests in the first place.
        const bool twoCommands = block.document == "README.md" &&
                                 block.body.starts_with("bash tools/setup.sh ") &&
                                 block.body.find("\nbash tools/test.sh ") != std::string::npos &&
                                 std::count(block.body.begin(), block.body.end(), '\n') == 2;
        // A block's body has a newline after each line, so exactly two newlines mean exactly two
        // commands. With a third command the block would lose its exemption and need a marking
        // like the others.
        twoCommandBlocks += twoCommands ? 1 : 0;
        EXPECT_TRUE(block.recipe || block.norun || twoCommands)
            << block.document << ":" << block.line << ": say `sh recipe=<name>` or `sh norun`:\n"
            << block.body;
        // Simulating a driver without a capability is always checked by running it.
        EXPECT_FALSE(block.norun && block.body.find("MESA_EXTENSION_OVERRIDE") != std::string::npos)
            << block.document << ":" << block.line << ": a capability recipe must be run\n"
            << block.body;
    }
    // Exactly one, so that the exemption neither spreads to a second block nor outlives the block
    // it was made for.
    EXPECT_EQ(twoCommandBlocks, 1) << "the README's two commands, set-up and test";
    // Counts recipes and not shell blocks, so only commands that the tests really run contribute.
    int overrides = 0;
    for (const auto& recipe : read.recipes) {
        overrides += recipe.script.find("MESA_EXTENSION_OVERRIDE") != std::string::npos ? 1 : 0;
    }
    EXPECT_GE(overrides, 2) << "the recipes for a driver without FBO and without PBO";
}

// The documents must hold each text letter for letter, so a change to the wording here or in the
// program's own functions fails until the pages follow.
TEST(Documents, ShowEveryFixedLineTheProgramPrints) {
    const std::string all = allText(documents());
    // Entries that end in a space or a colon stop where a changing value begins, such as the time
    // after "(Elapsed "; the search is for a substring, so the beginning is enough.
    std::vector<std::string> texts = {
        "Video card supports GL_ARB_framebuffer_object.",
        "Video card does NOT support GL_ARB_framebuffer_object.",
        "Video card supports GL_ARB_multisample.",
        "Video card does NOT support GL_ARB_multisample.",
        "Video card supports GL_ARB_texture_multisample.",
        "Video card does NOT support GL_ARB_texture_multisample.",
        "Video card supports GL_ARB_pixel_buffer_object.",
        "Video card does NOT supports GL_ARB_pixel_buffer_object.",
        "Video card supports WGL_EXT_swap_control.",
        "Termination program due to FBO is NOT supported",
        "Termination program due to PBO is NOT supported",
        "===== FBO STATUS =====",
        "Max Number of Color Buffer Attachment Points: ",
        "Max Number of Samples for MSAA: ",
        "PBO mode: on",
        "PBO mode: off",
        "Saved screenshot.bmp (Elapsed ",
        "Failed to save screenshot.bmp: ",
    };
    // The verdicts as the program's own table words them, the unknown status last.
    for (const std::uint32_t status :
         {0x8CD5u, 0x8CD6u, 0x8CD7u, 0x8CDBu, 0x8CDCu, 0x8CDDu, 0x8D56u, 0u}) {
        // Asks the program's function for the words instead of repeating them here, so this list
        // cannot drift away from what is printed.
        texts.emplace_back(framebufferStatusMessage(status));
    }
    // The overlay example and the rate lines as the overlay's own code writes them.
    for (const bool on : {true, false}) {
        // The arguments are fixed, so the example in the documents has to agree with the lines
        // built from exactly these values, once with both switches on and once with both off.
        for (const auto& line : statistics::detail::buildOverlayLines(on, on, 1.25f, 0.375f)) {
            texts.push_back(line);
        }
    }
    // Covers both ends: no frames over a very long time, and 166 frames in one second. The
    // documents must show the two results as the writer formats them.
    for (const auto& [frames, seconds] : {std::pair{0, 1.0e6}, std::pair{166, 1.0}}) {
        std::ostringstream rate;
        statistics::detail::writeTransferRate(rate, frames, seconds);
        texts.push_back(rate.str().substr(0, rate.str().size() - 1));
    }
    // A missing text does not stop the loop, so one run lists all that the documents lack.
    for (const auto& text : texts) {
        EXPECT_NE(all.find(text), std::string::npos) << "no document shows: " << text;
    }
}

// Two separate demands: no link may lead nowhere, and the README must link to each of the other
// pages itself.
TEST(Documents, EveryLinkAndPictureLeadsToAFileAndHeadingOfTheRepository) {
    const auto docs = documents();
    const auto problems = brokenLinks(sourceDir(), docs);
    EXPECT_TRUE(problems.empty()) << joined(problems);
    // Every page is reachable from the front page.
    const auto links = markdownLinks(docs.front().text);
    // Starts at 1 because the README, which `readDocuments` puts first, need not link to itself.
    for (std::size_t i = 1; i < docs.size(); ++i) {
        const bool linked = std::any_of(links.begin(), links.end(), [&](const Link& link) {
            // The part from "#" on is cut off, so a link to a section counts for its page. The
            // rest must be spelled exactly like the page's path: "./doc/page.md" would not count.
            return link.target.substr(0, link.target.find('#')) == docs[i].path;
        });
        EXPECT_TRUE(linked) << "README.md does not link " << docs[i].path;
    }
}

// Builds a small tree with good and bad links side by side. The pages are needed both in memory
// and on disk: links and a page's own anchors come from the text passed in, while other files and
// their headings are looked up in the tree.
TEST(DocumentLinks, FindsBrokenFilesAndHeadingsOutsideCode) {
    ScratchDir scratch;
    ASSERT_FALSE(scratch.path().empty());
    const std::vector<Document> docs = {
        {"README.md",
         "# Front\n"
         "[ok](doc/page.md) [ok](doc/page.md#its-second-part-done) [ok](#front)\n"
         "[web](https://example.org/x) `[code](not/checked.md)`\n"
         "```sh norun\n[in code](nowhere.md)\n```\n"
         "[gone](doc/gone.md) [bad](doc/page.md#its-second-part)\n"
         "![picture](doc/picture.png)\n"},
        {"doc/page.md",
         "# A page\n"
         "[up](../README.md#front) [self](#a-page) [wrong](README.md)\n"
         "## Its `second` part: (done)\n"},
    };
    // Must come before the writing, since an output stream does not create missing directories.
    std::filesystem::create_directories(scratch.path() / "doc");
    for (const auto& document : docs) {
        // The stream is a temporary, closed at the end of the statement, so each file is complete
        // before the links are checked.
        std::ofstream(scratch.path() / document.path) << document.text;
    }
    const std::string problems = joined(brokenLinks(scratch.path(), docs));
    // The exact comparison also proves the silence about the good links, the web address and the
    // links in code. "its-second-part" is refused because the heading's anchor goes on with
    // "-done", and README.md because it is looked for beside doc/page.md.
    EXPECT_EQ(problems,
              "README.md:7: doc/gone.md: no such file\n"
              "README.md:7: doc/page.md#its-second-part: no such heading\n"
              "README.md:8: doc/picture.png: no such file\n"
              "doc/page.md:2: README.md: no such file\n");
    // Repeated headings are numbered from the second on. In the third, the backticks, the colon
    // and the exclamation mark vanish, while its own hyphen and underscore stay.
    EXPECT_EQ(headingAnchors("# A\n# A\n## B `c`: d-e_f!\n"),
              (std::vector<std::string>{"a", "a-1", "b-c-d-e_f"}));
}

TEST(Readme, IsAFrontPageWithBothCommandsAndThePictures) {
    const std::string readme = readReadme();
    // An unreadable README comes back empty and would slip through the length check below, so the
    // test stops here.
    ASSERT_FALSE(readme.empty());
    // A newcomer reads it in two minutes; the details live in doc/.
    EXPECT_LT(splitLines(readme).size(), 250u);
    // Pictures shown inside code blocks or code spans do not count, since the link reader leaves
    // code out.
    int pictures = 0;
    for (const auto& link : markdownLinks(readme)) {
        pictures += link.picture ? 1 : 0;
    }
    // The window capture and the benchmark chart.
    EXPECT_GE(pictures, 2);
}
