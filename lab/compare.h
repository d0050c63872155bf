// `readback-lab compare [--svg FILE] A.json B.json ...`: the cells (strategy x size x workload)
// that every results file has, side by side: each file's median frame rate with its 95 %
// interval, the ratio to the first file, and the lab's one rule for a winner (its interval
// above every other file's) or tied leaders. This is how runs from several machines or drivers
// are put in one table and one picture. GL-free; reads files, prints, writes the SVG.
//     return runCompare({"a.json", "b.json"}, std::cout, std::cerr);
// A bad input (no files, one that cannot be read, is not JSON, is of another schema version,
// or has no cell in common with the others) is one line on err naming the file and the fault,
// status 2, and nothing written.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// The arguments after "compare".
int runCompare(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
