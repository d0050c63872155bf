// Test support: the recipes of the README and of the pages under doc/, read from their fenced
// code blocks, the matcher for the output each one promises, and the pages' links and
// headings. A recipe is a block whose info string reads
//     sh recipe=<name> [exit=<status>] [needs=screenshot] [in=copy]
// and its promised output one or two blocks reading
//     text output=<name> [stream=stderr]
// In a promised output a line "..." stands for any number of lines (none included), and
// "..." inside a line for any text. Every other sh block says `norun`, so that a new command
// in the documents is either run by the tests or left out on purpose. Every recipe runs from
// the top of the repository, whichever page it stands in, and its name is unique across all.
// Without `exit`, the command keeps running (it opens the window): the tests end it once the
// promised output has appeared. `needs=screenshot` starts the command in a directory that
// holds a screenshot.bmp taken with the s key; `in=copy` in a copy of the source tree.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace readback::test {

struct PromisedOutput {
    bool fromStderr = false;
    std::vector<std::string> pattern;
    int line = 0;  // of the block's opening fence in its document
};

struct Recipe {
    std::string name;
    std::string document;  // README.md or doc/<page>.md
    std::string script;
    std::optional<int> exitStatus;
    bool needsScreenshot = false;
    bool inSourceCopy = false;
    int line = 0;
    std::vector<PromisedOutput> outputs;
};

struct ShellBlock {
    std::string document;
    std::string body;
    bool recipe = false;
    bool norun = false;
    int line = 0;
};

struct ReadmeRecipes {
    std::vector<Recipe> recipes;
    std::vector<ShellBlock> shellBlocks;
    std::vector<std::string> problems;  // malformed blocks, each with its document and line
};

// A Markdown document: its path relative to the tree it belongs to, and its text.
struct Document {
    std::string path;
    std::string text;
};

ReadmeRecipes parseRecipes(const std::string& markdown, const std::string& document = "README.md");
ReadmeRecipes parseRecipes(const std::vector<Document>& documents);

// The repository's README.md; empty when it cannot be read.
std::string readReadme();

// README.md and every doc/*.md of a tree (by default the repository), README first, then by
// name. A document that cannot be read has an empty text.
std::vector<Document> readDocuments();
std::vector<Document> readDocuments(const std::filesystem::path& root);

// A link or picture of a document, outside code: the target as written and the line.
struct Link {
    std::string target;
    bool picture = false;
    int line = 0;
};
std::vector<Link> markdownLinks(const std::string& markdown);

// The anchors that the headings of a document get (GitHub's rule: lower case, spaces become
// hyphens, punctuation other than hyphens and underscores dropped, repeats numbered).
std::vector<std::string> headingAnchors(const std::string& markdown);

// Links of documents below `root` whose file or anchor does not exist there; web and mail
// links are not followed. Each problem names the document and its line.
std::vector<std::string> brokenLinks(const std::filesystem::path& root,
                                     const std::vector<Document>& documents);

// True when the text, split into lines, matches the promised pattern as a whole.
bool matchesPromise(const std::vector<std::string>& pattern, const std::string& text);

// The recipe's name as a test name: letters, digits and underscores.
std::string testName(const std::string& recipeName);

}  // namespace readback::test
