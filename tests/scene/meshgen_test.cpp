// Proves that the mesh generator is deterministic: run again, it writes byte for byte the data
// file that the build compiled into the program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(MeshGenerator, WritesTheCompiledDataAgain) {
    const std::filesystem::path again =
        std::filesystem::temp_directory_path() /
        ("readback_mesh_data_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "_" + std::to_string(std::rand()) + ".cpp");
    const std::string command =
        std::string("\"") + READBACK_MESHGEN + "\" \"" + again.string() + "\" 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string written = contents(again);
    std::filesystem::remove(again);

    const std::string compiled = contents(READBACK_MESH_DATA);
    ASSERT_FALSE(compiled.empty());
    EXPECT_TRUE(written == compiled) << "the generator's output differs from the compiled data";
}

}  // namespace
