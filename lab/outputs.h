// The files a run writes. First, whether they may be written as they are named: no output may be
// one of the inputs or another output under any name (the same name, a link, a path through "..", a
// hard link), or one would silently replace the other. Character devices (/dev/null, a
// terminal) take any number of outputs. Checked before anything is measured or read.
//     const std::string clash = clashingPaths({{"A.json", "A.json"}}, {{"--svg", "A.json"}});
//     // "--svg A.json is the same file as the input A.json"
#pragma once

#include <string>
#include <utility>
#include <vector>

struct NamedPath {
    std::string role;  // how the user gave it: "--csv", "the input", ...
    std::string path;
};

// Empty when every output is a file of its own; otherwise the first clash, in words.
std::string clashingPaths(const std::vector<NamedPath>& inputs,
                          const std::vector<NamedPath>& outputs);

// Writes the outputs, path and text, through the project's one writer (file/safe_file.h) as one
// set: the files replaced whole take their new contents together or not at all. False with a
// reason ("cannot write PATH: REASON") otherwise.
bool writeOutputs(const std::vector<std::pair<std::string, std::string>>& outputs,
                  std::string& error);
