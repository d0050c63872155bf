/*
 * Turns Markdown into recipes, links and heading anchors, and compares program output with what a
 * recipe promises. A document is first cut into fenced blocks; the sh blocks are read in one pass,
 * and a second pass hangs each promised output on the recipe it names, so the recipes must all be
 * known by then. What the readers find wrong goes into a list of problems and reading continues,
 * so one run can report several. Links and anchors come from a separate walk over the lines
 * outside code, which keeps the document's own line numbers for the reports.
 */
#include "tests/packaging/readme_recipes.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "tests/packaging/packaging_support.h"
#include "tests/support/files.h"
#include "tests/support/program_run.h"

namespace readback::test {

namespace {

// The code steps over this marker and the next with a literal 3, so both must stay three
// characters long.
constexpr const char* FENCE = "```";
constexpr const char* ELLIPSIS = "...";

// One fenced block with its info string taken apart. For `sh recipe=a norun` the language is "sh",
// the attributes hold recipe -> a and the flags hold norun. A key given twice keeps its last
// value, and `line` counts from 1.
struct Fence {
    std::string language;
    std::map<std::string, std::string> attributes;
    std::vector<std::string> flags;
    std::string body;
    int line = 0;
};

// Splits at any run of whitespace, so a blank line gives an empty list and a lone word comes out
// without the spaces around it.
std::vector<std::string> words(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> result;
    for (std::string word; stream >> word;) {
        result.push_back(word);
    }
    return result;
}

// A fence that is never closed takes the rest of the document as its body and is still returned as
// a block.
std::vector<Fence> fencedBlocks(const std::string& markdown) {
    std::vector<Fence> blocks;
    const auto lines = splitLines(markdown);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A block inside a list item is indented; its lines lose the fence's indentation.
        const std::size_t indent = lines[i].find_first_not_of(' ');
        // The test for a blank line has to come first: `compare` throws when its start lies beyond
        // the end of the string.
        if (indent == std::string::npos || lines[i].compare(indent, 3, FENCE) != 0) {
            continue;
        }
        Fence block;
        block.line = static_cast<int>(i) + 1;
        const auto info = words(lines[i].substr(indent + 3));
        for (std::size_t w = 0; w < info.size(); ++w) {
            const auto equals = info[w].find('=');
            // Only the first word can name the language. If that word is already a key=value pair,
            // the language stays empty and the block is neither sh nor text.
            if (w == 0 && equals == std::string::npos) {
                block.language = info[w];
            } else if (equals == std::string::npos) {
                block.flags.push_back(info[w]);
            } else {
                block.attributes[info[w].substr(0, equals)] = info[w].substr(equals + 1);
            }
        }
        std::size_t end = i + 1;
        // Only a line whose single word is the bare fence closes the block, at whatever
        // indentation; a line such as "```sh" inside an open block is part of its body.
        while (end < lines.size() && words(lines[end]) != std::vector<std::string>{FENCE}) {
            // Removes at most the fence's indentation: under a fence indented by 2, four leading
            // spaces become two and a single one is dropped. On a blank line the search gives
            // npos, so the indentation is taken, and the second `min` keeps `substr` from starting
            // past the end.
            const std::size_t spaces = std::min(indent, lines[end].find_first_not_of(' '));
            block.body += lines[end].substr(std::min(spaces, lines[end].size())) + "\n";
            ++end;
        }
        blocks.push_back(block);
        // Leaves the index on the closing fence, which the loop's increment then passes; otherwise
        // it would be taken for the opening of another block.
        i = end;
    }
    return blocks;
}

std::string location(const std::string& document, int line) {
    return document + ":" + std::to_string(line) + ": ";
}

// Glob match of one line where "..." stands for any text. First fit is enough for a pattern
// with a single kind of wildcard.
bool matchesLine(const std::string& pattern, const std::string& line) {
    // The literal pieces between the wildcards: "x...y...z" gives x, y and z, while a pattern
    // without a wildcard gives one piece and must equal the line.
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
    // The length check keeps prefix and suffix from sharing characters: "ab...ba" needs at least
    // four, so "aba" is refused although it starts and ends correctly.
    if (line.size() < first.size() + last.size() || !line.starts_with(first) ||
        !line.ends_with(last)) {
        return false;
    }
    std::size_t position = first.size();
    const std::size_t limit = line.size() - last.size();
    // The middle pieces must follow in order and end before the suffix begins. For "x...y...z" on
    // "xAyBz" the search starts at 1 with limit 4, finds y at 2 and moves on to 3.
    for (std::size_t p = 1; p + 1 < parts.size(); ++p) {
        const std::size_t found = line.find(parts[p], position);
        if (found == std::string::npos || found + parts[p].size() > limit) {
            return false;
        }
        position = found + parts[p].size();
    }
    return true;
}

// Whether the pattern from `p` on matches the lines from `l` on, with nothing left over on either
// side. Each call uses up one pattern line, so the depth of the recursion is bounded by the
// pattern's length.
bool matchesFrom(const std::vector<std::string>& pattern, std::size_t p,
                 const std::vector<std::string>& lines, std::size_t l) {
    if (p == pattern.size()) {
        return l == lines.size();
    }
    // Tries the shortest gap first. For a, ..., b on the lines a, x, y, b it tries to go on at 1
    // and 2 and succeeds at 3. The bound is inclusive so that a closing "..." can also swallow
    // everything or stand for nothing.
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

// Enters each sh block in the list of shell blocks, and one with recipe= also in the list of
// recipes. A recipe with a problem is kept, so its output block still finds an owner and causes no
// second report.
void readShellBlock(const Fence& block, const std::string& document, ReadmeRecipes* out) {
    const auto at = [&document](int line) { return location(document, line); };
    // The values are given by position, so they must follow the order of the fields in ShellBlock;
    // swapping its two adjacent bools would still compile.
    ShellBlock shell{document, block.body, block.attributes.count("recipe") == 1, false,
                     block.line};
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
    recipe.document = document;
    recipe.script = block.body;
    recipe.line = block.line;
    for (const auto& [key, value] : block.attributes) {
        if (key == "recipe") {
            recipe.name = value;
        } else if (key == "exit") {
            // The digits are checked first because `stoi` alone would accept "3x" as 3 and throw
            // on an empty value. A refused value leaves the status unset.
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
            // Also reached by a known key with an unknown value, such as needs=network.
            out->problems.push_back(at(block.line) + "unknown attribute " + key + "=" + value);
        }
    }
    // The new recipe is not in the list yet, so it is never compared with itself.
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

ReadmeRecipes parseRecipes(const std::string& markdown, const std::string& document) {
    const auto at = [&document](int line) { return location(document, line); };
    ReadmeRecipes out;
    const auto blocks = fencedBlocks(markdown);
    for (const auto& block : blocks) {
        if (block.language == "sh") {
            readShellBlock(block, document, &out);
        }
    }
    // Promised outputs may stand before or after their command; join them by name.
    for (const auto& block : blocks) {
        // A text block without output= is an ordinary example and is passed over without a report.
        if (block.language != "text" || block.attributes.count("output") == 0) {
            continue;
        }
        PromisedOutput output;
        output.line = block.line;
        output.pattern = splitLines(block.body);
        for (const auto& [key, value] : block.attributes) {
            // Without stream= the promise is for standard output. Another value, such as
            // stream=both, falls through to the report below and leaves that default.
            if (key == "stream" && (value == "stderr" || value == "stdout")) {
                output.fromStderr = value == "stderr";
            } else if (key != "output") {
                out.problems.push_back(at(block.line) + "unknown attribute " + key + "=" + value);
            }
        }
        const std::string& name = block.attributes.at("output");
        // The pointer stays valid because this loop adds no recipes. Of two recipes with one name
        // the later gets the output, and the earlier is then also reported as promising none.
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
    // Has to wait until the outputs are joined, or a recipe whose output block stands further down
    // would be reported. An empty output block counts as a promise: that the stream stays silent.
    for (const auto& recipe : out.recipes) {
        if (recipe.outputs.empty()) {
            out.problems.push_back(at(recipe.line) + "recipe " + recipe.name +
                                   " promises no output");
        }
    }
    return out;
}

ReadmeRecipes parseRecipes(const std::vector<Document>& documents) {
    ReadmeRecipes all;
    for (const auto& document : documents) {
        ReadmeRecipes one = parseRecipes(document.text, document.path);
        for (const auto& recipe : one.recipes) {
            // `all` holds only the earlier documents here, since this one is appended below; a
            // name repeated within a single page is reported by the other overload alone.
            for (const auto& other : all.recipes) {
                if (other.name == recipe.name) {
                    all.problems.push_back(location(document.path, recipe.line) + "recipe " +
                                           recipe.name + " is also in " + other.document);
                }
            }
        }
        all.recipes.insert(all.recipes.end(), one.recipes.begin(), one.recipes.end());
        all.shellBlocks.insert(all.shellBlocks.end(), one.shellBlocks.begin(),
                               one.shellBlocks.end());
        all.problems.insert(all.problems.end(), one.problems.begin(), one.problems.end());
    }
    return all;
}

std::string readReadme() {
    return readText(sourceDir() / "README.md");
}

std::vector<Document> readDocuments() {
    return readDocuments(sourceDir());
}

std::vector<Document> readDocuments(const std::filesystem::path& root) {
    std::vector<Document> documents{{"README.md", readText(root / "README.md")}};
    std::vector<std::string> pages;
    // With an error code, a tree without a doc directory yields no entries instead of an
    // exception, and the result is the README alone.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root / "doc", error)) {
        if (entry.path().extension() == ".md") {
            pages.push_back("doc/" + entry.path().filename().string());
        }
    }
    // Directory iteration has no defined order; sorting keeps the reports the same from one
    // machine to the next.
    std::sort(pages.begin(), pages.end());
    for (const auto& page : pages) {
        documents.push_back({page, readText(root / page)});
    }
    return documents;
}

namespace {

// The lines of a document outside fenced code blocks, with their numbers.
std::vector<std::pair<int, std::string>> proseLines(const std::string& markdown) {
    std::vector<std::pair<int, std::string>> prose;
    bool inCode = false;
    int number = 0;
    for (const auto& line : splitLines(markdown)) {
        // Counted before code is skipped, so the numbers remain those of the whole document.
        ++number;
        const std::size_t indent = line.find_first_not_of(' ');
        if (indent != std::string::npos && line.compare(indent, 3, FENCE) == 0) {
            inCode = !inCode;
            continue;
        }
        if (!inCode) {
            prose.emplace_back(number, line);
        }
    }
    return prose;
}

// A line without its code spans, whose brackets are no links.
std::string withoutCodeSpans(const std::string& line) {
    // The state starts afresh on each line, and a backtick without a partner drops the rest of its
    // line.
    std::string text;
    bool inSpan = false;
    for (const char c : line) {
        if (c == '`') {
            inSpan = !inSpan;
        } else if (!inSpan) {
            text += c;
        }
    }
    return text;
}

}  // namespace

std::vector<Link> markdownLinks(const std::string& markdown) {
    std::vector<Link> links;
    // Group 1 is the "!" of a picture, group 2 the target up to the first space or ")"; a title
    // after the target is matched but dropped. As the search goes line by line, a link broken
    // across two lines is not found.
    const std::regex link(R"((!?)\[[^\]]*\]\(([^)\s]+)[^)]*\))");
    for (const auto& [number, line] : proseLines(markdown)) {
        const std::string text = withoutCodeSpans(line);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), link);
             it != std::sregex_iterator(); ++it) {
            links.push_back({(*it)[2].str(), (*it)[1].length() == 1, number});
        }
    }
    return links;
}

std::vector<std::string> headingAnchors(const std::string& markdown) {
    std::vector<std::string> anchors;
    std::map<std::string, int> seen;
    for (const auto& [number, line] : proseLines(markdown)) {
        const std::size_t hashes = line.find_first_not_of('#');
        // Leaves out lines without a leading "#", empty lines, lines of nothing but "#", and text
        // such as "#tag" with no space after the marks.
        if (hashes == 0 || hashes == std::string::npos || line[hashes] != ' ') {
            continue;
        }
        std::string anchor;
        for (const char c : line.substr(hashes + 1)) {
            // The character functions are undefined for negative values, hence the unsigned byte.
            // Bytes from 0x80 up are kept so that letters outside ASCII survive in UTF-8.
            const auto byte = static_cast<unsigned char>(c);
            if (std::isalnum(byte) != 0 || byte >= 0x80) {
                anchor += static_cast<char>(std::tolower(byte));
            } else if (c == ' ') {
                anchor += '-';
            } else if (c == '-' || c == '_') {
                anchor += c;
            }
        }
        // The count before the increment decides the suffix: three headings "A" give a, a-1 and
        // a-2.
        const int repeats = seen[anchor]++;
        anchors.push_back(repeats == 0 ? anchor : anchor + "-" + std::to_string(repeats));
    }
    return anchors;
}

std::vector<std::string> brokenLinks(const std::filesystem::path& root,
                                     const std::vector<Document>& documents) {
    std::vector<std::string> problems;
    for (const auto& document : documents) {
        const std::filesystem::path directory = std::filesystem::path(document.path).parent_path();
        for (const auto& link : markdownLinks(document.text)) {
            if (link.target.find("://") != std::string::npos ||
                link.target.starts_with("mailto:")) {
                continue;
            }
            // Without a "#" the whole target is the file. "#front" has an empty file and means a
            // heading of the same document; "page.md#" has an empty anchor, so only the file is
            // checked.
            const std::size_t hash = link.target.find('#');
            const std::string file = link.target.substr(0, hash);
            const std::string anchor =
                hash == std::string::npos ? "" : link.target.substr(hash + 1);
            const std::filesystem::path target = root / directory / file;
            if (!file.empty() && !std::filesystem::exists(target)) {
                problems.push_back(location(document.path, link.line) + link.target +
                                   ": no such file");
                // A missing file is reported once; its anchor is not looked for as well.
                continue;
            }
            if (anchor.empty()) {
                continue;
            }
            const auto anchors = headingAnchors(file.empty() ? document.text : readText(target));
            if (std::find(anchors.begin(), anchors.end(), anchor) == anchors.end()) {
                problems.push_back(location(document.path, link.line) + link.target +
                                   ": no such heading");
            }
        }
    }
    return problems;
}

// May be asked again while a program is still writing, but a match can turn into a mismatch when
// more output follows.
bool matchesPromise(const std::vector<std::string>& pattern, const std::string& text) {
    return matchesFrom(pattern, 0, splitLines(text), 0);
}

// Each other character becomes one underscore, so "a-b" and "a_b" give the same test name; recipe
// names have to differ in more than punctuation, because gtest wants unique names.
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
