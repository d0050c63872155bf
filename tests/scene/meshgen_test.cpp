// Proves that the mesh generator is deterministic: run again, it writes byte for byte the data
// file that the build compiled into the program.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/scratch_dir.h"

using namespace readback::test;

namespace {

TEST(MeshGenerator, WritesTheCompiledDataAgain) {
    const ScratchDir scratch;
    ASSERT_FALSE(scratch.path().empty());
    const std::string again = scratch.file("mesh_data.cpp");
    const std::string command =
        std::string("\"") + READBACK_MESHGEN + "\" \"" + again + "\" 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string written = readText(again);

    const std::string compiled = readText(READBACK_MESH_DATA);
    ASSERT_FALSE(compiled.empty());
    EXPECT_TRUE(written == compiled) << "the generator's output differs from the compiled data";
}

}  // namespace
