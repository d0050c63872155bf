#include "tests/packaging/readme_recipes.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/packaging/packaging_support.h"
#include "tests/support/files.h"
#include "tests/support/program_run.h"

namespace readback::test {

namespace {

constexpr const char* FENCE = "```";
constexpr const char* ELLIPSIS = "...";

struct Fence {
    std::string language;
    std::map<std::string, std::string> attributes;
    std::vector<std::string> flags;
    std::string body;
    int line = 0;
};

std::vector<std::string> words(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> result;
    for (std::string word; stream >> word;) {
        result.push_back(word);
    }
    return result;
}

std::vector<Fence> fencedBlocks(const std::string& markdown) {
    std::vector<Fence> blocks;
    const auto lines = splitLines(markdown);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A block inside a list item is indented; its lines lose the fence's indentation.
        const std::size_t indent = lines[i].find_first_not_of(' ');
        if (indent == std::string::npos || lines[i].compare(indent, 3, FENCE) != 0) {
            continue;
        }
        Fence block;
        block.line = static_cast<int>(i) + 1;
        const auto info = words(lines[i].substr(indent + 3));
        for (std::size_t w = 0; w < info.size(); ++w) {
            const auto equals = info[w].find('=');
            if (w == 0 && equals == std::string::npos) {
                block.language = info[w];
            } else if (equals == std::string::npos) {
                block.flags.push_back(info[w]);
            } else {
                block.attributes[info[w].substr(0, equals)] = info[w].substr(equals + 1);
            }
        }
        std::size_t end = i + 1;
        while (end < lines.size() && words(lines[end]) != std::vector<std::string>{FENCE}) {
            const std::size_t spaces = std::min(indent, lines[end].find_first_not_of(' '));
            block.body += lines[end].substr(std::min(spaces, lines[end].size())) + "\n";
            ++end;
        }
        blocks.push_back(block);
        i = end;
    }
    return blocks;
}

std::string at(int line) {
    return "README.md:" + std::to_string(line) + ": ";
}

// Glob match of one line where "..." stands for any text. First fit is enough for a pattern
// with a single kind of wildcard.
bool matchesLine(const std::string& pattern, const std::string& line) {
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const std::size_t found = pattern.find(ELLIPSIS, start);
        parts.push_back(pattern.substr(start, found - start));
        if (found == std::string::npos) {
            break;
        }
        start = found + 3;
    }
    if (parts.size() == 1) {
        return pattern == line;
    }
    const std::string& first = parts.front();
    const std::string& last = parts.back();
    if (line.size() < first.size() + last.size() || !line.starts_with(first) ||
        !line.ends_with(last)) {
        return false;
    }
    std::size_t position = first.size();
    const std::size_t limit = line.size() - last.size();
    for (std::size_t p = 1; p + 1 < parts.size(); ++p) {
        const std::size_t found = line.find(parts[p], position);
        if (found == std::string::npos || found + parts[p].size() > limit) {
            return false;
        }
        position = found + parts[p].size();
    }
    return true;
}

bool matchesFrom(const std::vector<std::string>& pattern, std::size_t p,
                 const std::vector<std::string>& lines, std::size_t l) {
    if (p == pattern.size()) {
        return l == lines.size();
    }
    if (pattern[p] == ELLIPSIS) {
        for (std::size_t skip = l; skip <= lines.size(); ++skip) {
            if (matchesFrom(pattern, p + 1, lines, skip)) {
                return true;
            }
        }
        return false;
    }
    return l < lines.size() && matchesLine(pattern[p], lines[l]) &&
           matchesFrom(pattern, p + 1, lines, l + 1);
}

void readShellBlock(const Fence& block, ReadmeRecipes* out) {
    ShellBlock shell{block.body, block.attributes.count("recipe") == 1, false, block.line};
    for (const auto& flag : block.flags) {
        if (flag == "norun") {
            shell.norun = true;
        } else {
            out->problems.push_back(at(block.line) + "unknown flag " + flag);
        }
    }
    out->shellBlocks.push_back(shell);
    if (!shell.recipe) {
        if (!block.attributes.empty()) {
            out->problems.push_back(at(block.line) + "attributes without recipe=");
        }
        return;
    }
    if (shell.norun) {
        out->problems.push_back(at(block.line) + "a recipe cannot be norun");
    }
    Recipe recipe;
    recipe.script = block.body;
    recipe.line = block.line;
    for (const auto& [key, value] : block.attributes) {
        if (key == "recipe") {
            recipe.name = value;
        } else if (key == "exit") {
            const bool numeric =
                !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
            if (numeric) {
                recipe.exitStatus = std::stoi(value);
            } else {
                out->problems.push_back(at(block.line) + "exit=" + value + " is not a status");
            }
        } else if (key == "needs" && value == "screenshot") {
            recipe.needsScreenshot = true;
        } else if (key == "in" && value == "copy") {
            recipe.inSourceCopy = true;
        } else {
            out->problems.push_back(at(block.line) + "unknown attribute " + key + "=" + value);
        }
    }
    for (const auto& other : out->recipes) {
        if (other.name == recipe.name) {
            out->problems.push_back(at(block.line) + "second recipe named " + recipe.name);
        }
    }
    if (recipe.name.empty()) {
        out->problems.push_back(at(block.line) + "recipe without a name");
    }
    out->recipes.push_back(recipe);
}

}  // namespace

ReadmeRecipes parseRecipes(const std::string& markdown) {
    ReadmeRecipes out;
    const auto blocks = fencedBlocks(markdown);
    for (const auto& block : blocks) {
        if (block.language == "sh") {
            readShellBlock(block, &out);
        }
    }
    // Promised outputs may stand before or after their command; join them by name.
    for (const auto& block : blocks) {
        if (block.language != "text" || block.attributes.count("output") == 0) {
            continue;
        }
        PromisedOutput output;
        output.line = block.line;
        output.pattern = splitLines(block.body);
        for (const auto& [key, value] : block.attributes) {
            if (key == "stream" && (value == "stderr" || value == "stdout")) {
                output.fromStderr = value == "stderr";
            } else if (key != "output") {
                out.problems.push_back(at(block.line) + "unknown attribute " + key + "=" + value);
            }
        }
        const std::string& name = block.attributes.at("output");
        Recipe* owner = nullptr;
        for (auto& recipe : out.recipes) {
            if (recipe.name == name) {
                owner = &recipe;
            }
        }
        if (owner == nullptr) {
            out.problems.push_back(at(block.line) + "output of no recipe: " + name);
            continue;
        }
        for (const auto& other : owner->outputs) {
            if (other.fromStderr == output.fromStderr) {
                out.problems.push_back(at(block.line) + "second output of the same stream");
            }
        }
        owner->outputs.push_back(output);
    }
    for (const auto& recipe : out.recipes) {
        if (recipe.outputs.empty()) {
            out.problems.push_back(at(recipe.line) + "recipe " + recipe.name +
                                   " promises no output");
        }
    }
    return out;
}

std::string readReadme() {
    return readText(sourceDir() / "README.md");
}

bool matchesPromise(const std::vector<std::string>& pattern, const std::string& text) {
    return matchesFrom(pattern, 0, splitLines(text), 0);
}

std::string testName(const std::string& recipeName) {
    std::string name = recipeName;
    for (char& c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
            c = '_';
        }
    }
    return name;
}

}  // namespace readback::test
