// Test support: the README's recipes, read from its fenced code blocks, and the matcher for
// the output each one promises. A recipe is a block whose info string reads
//     sh recipe=<name> [exit=<status>] [needs=screenshot] [in=copy]
// and its promised output one or two blocks reading
//     text output=<name> [stream=stderr]
// In a promised output a line "..." stands for any number of lines (none included), and
// "..." inside a line for any text. Every other sh block says `norun`, so that a new command
// in the README is either run by the tests or left out on purpose.
// Without `exit`, the command keeps running (it opens the window): the tests end it once the
// promised output has appeared. `needs=screenshot` starts the command in a directory that
// holds a screenshot.bmp taken with the s key; `in=copy` in a copy of the source tree.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace readback::test {

struct PromisedOutput {
    bool fromStderr = false;
    std::vector<std::string> pattern;
    int line = 0;  // of the block's opening fence in the README
};

struct Recipe {
    std::string name;
    std::string script;
    std::optional<int> exitStatus;
    bool needsScreenshot = false;
    bool inSourceCopy = false;
    int line = 0;
    std::vector<PromisedOutput> outputs;
};

struct ShellBlock {
    std::string body;
    bool recipe = false;
    bool norun = false;
    int line = 0;
};

struct ReadmeRecipes {
    std::vector<Recipe> recipes;
    std::vector<ShellBlock> shellBlocks;
    std::vector<std::string> problems;  // malformed blocks, each with its README line
};

ReadmeRecipes parseRecipes(const std::string& markdown);

// The repository's README.md; empty when it cannot be read.
std::string readReadme();

// True when the text, split into lines, matches the promised pattern as a whole.
bool matchesPromise(const std::vector<std::string>& pattern, const std::string& text);

// The recipe's name as a test name: letters, digits and underscores.
std::string testName(const std::string& recipeName);

}  // namespace readback::test
