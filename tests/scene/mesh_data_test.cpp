// Proves that the mesh compiled into the program has the form the program draws, by the same
// check the generator runs before it writes the data, and that the check names each kind of
// fault in a broken copy (sizes, draw list, indices, normals, bounds, symmetry, shared
// positions, winding) without reading outside the arrays it is given.
#include "scene/mesh_data.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "scene/mesh_check.h"

namespace {

TEST(MeshData, HasTheFormTheProgramDraws) {
    MeshSummary summary;
    EXPECT_EQ(checkMesh(compiledMesh(), &summary), std::vector<std::string>{});
    EXPECT_EQ(summary.triangles - summary.degenerateTriangles - summary.zeroAreaTriangles, 6320)
        << "triangles with an area";
}

// drawMeshFromBuffers passes each piece's first index as a byte offset into the element
// buffer: the first four and the last are the design's.
TEST(MeshData, PiecesStartAtTheDesignsByteOffsets) {
    std::vector<std::uintptr_t> offsets;
    std::uintptr_t start = 0;
    for (const MeshPiece& piece : meshPieces) {
        offsets.push_back(start * sizeof(std::uint16_t));
        start += static_cast<std::uintptr_t>(piece.indexCount);
    }
    ASSERT_EQ(offsets.size(), static_cast<std::size_t>(MESH_PIECE_COUNT));
    EXPECT_EQ(std::vector<std::uintptr_t>(offsets.begin(), offsets.begin() + 4),
              (std::vector<std::uintptr_t>{0, 24, 180, 250}));
    EXPECT_EQ(offsets.back(), 13796u);
    EXPECT_EQ(start, static_cast<std::uintptr_t>(MESH_INDEX_COUNT));
}

// A copy of the compiled mesh that a case may break.
struct MeshCopy {
    std::vector<float> vertices{std::begin(meshVertices), std::end(meshVertices)};
    std::vector<float> normals{std::begin(meshNormals), std::end(meshNormals)};
    std::vector<std::uint16_t> indices{std::begin(meshIndices), std::end(meshIndices)};
    std::vector<MeshPiece> pieces{std::begin(meshPieces), std::end(meshPieces)};

    MeshView view() const { return {vertices, normals, indices, pieces}; }

    std::array<float, 3> position(int v) const {
        return {vertices[3 * v], vertices[3 * v + 1], vertices[3 * v + 2]};
    }
    void moveTo(int v, const std::array<float, 3>& p) {
        std::copy(p.begin(), p.end(), vertices.begin() + 3 * v);
    }
    // The vertices of every position that `count` vertices share, in the order of the positions.
    std::vector<std::vector<int>> sharedBy(std::size_t count) const {
        std::map<std::array<float, 3>, std::vector<int>> at;
        for (int v = 0; v < MESH_VERTEX_COUNT; ++v) {
            at[position(v)].push_back(v);
        }
        std::vector<std::vector<int>> out;
        for (const auto& [p, vs] : at) {
            if (vs.size() == count) {
                out.push_back(vs);
            }
        }
        return out;
    }
};

TEST(MeshCheck, NamesTheFaultOfEachBrokenCopy) {
    struct Case {
        const char* name;
        std::function<void(MeshCopy&)> breakIt;
        const char* fault;  // a part of the sentence the check must give
    };
    const Case cases[] = {
        {"an index too few", [](MeshCopy& m) { m.indices.pop_back(); }, "6905 indices"},
        {"a normal fewer", [](MeshCopy& m) { m.normals.resize(m.normals.size() - 3); },
         "vertices with a normal each"},
        {"an index past the vertices", [](MeshCopy& m) { m.indices[100] = MESH_VERTEX_COUNT; },
         "indices in range"},
        {"a vertex never used",
         [](MeshCopy& m) { std::replace(m.indices.begin(), m.indices.end(), 7, 8); },
         "every vertex referenced"},
        {"a piece running past the list", [](MeshCopy& m) { m.pieces[3].indexCount = 100000; },
         "the pieces take every index once"},
        {"a piece of another primitive",
         [](MeshCopy& m) { m.pieces[3].primitive = static_cast<MeshPrimitive>(1); },
         "every piece is a strip or a single triangle"},
        {"a strip drawn as triangles",
         [](MeshCopy& m) { m.pieces[0].primitive = MeshPrimitive::triangles; }, "132 strips"},
        {"an index moved between two pieces",
         [](MeshCopy& m) {
             ++m.pieces[0].indexCount;
             --m.pieces[1].indexCount;
         },
         "piece 1 as in the fixed rows"},
        {"a normal a little long", [](MeshCopy& m) { m.normals[30] *= 1.001f; }, "unit normals"},
        {"a telling normal 0.023 degrees off", [](MeshCopy& m) { m.normals[3 * 1600] += 0.0004f; },
         "vertex 1600 at (0, 0.9, 2), its normal within 0.01 degrees"},
        {"the farthest point farther", [](MeshCopy& m) { m.vertices[3 * 3259] = 3.5f; },
         "the bounding box"},
        {"a vertex off its mirror", [](MeshCopy& m) { m.vertices[3 * 1 + 2] -= 0.001f; },
         "mirror symmetry in z"},
        {"a single triangle wound the other way",
         [](MeshCopy& m) { std::swap(m.indices[2166], m.indices[2167]); },
         "counter-clockwise winding"},
        {"a second vertex at the top", [](MeshCopy& m) { m.vertices[3 * 1680 + 1] = MESH_HEIGHT; },
         "the lowest and the highest point are single vertices"},
        // The shared positions: a vertex taken from one of three keeps that one shared.
        {"a fifth vertex at a shared position",
         [](MeshCopy& m) {
             m.moveTo(m.sharedBy(3).at(0).at(0), m.position(m.sharedBy(4).at(0).at(0)));
         },
         "at most 4 vertices at one position"},
        {"a twelfth shared position",
         [](MeshCopy& m) {
             m.moveTo(m.sharedBy(3).at(0).at(0), m.position(m.sharedBy(1).at(0).at(0)));
         },
         "11 positions shared by several vertices"},
        {"two vertices at one position with one normal",
         [](MeshCopy& m) {
             const std::vector<int> at = m.sharedBy(2).at(0);
             std::copy_n(m.normals.begin() + 3 * at[0], 3, m.normals.begin() + 3 * at[1]);
         },
         "vertices at one position have different normals"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshCopy copy;
        c.breakIt(copy);
        const std::vector<std::string> faults = checkMesh(copy.view());
        EXPECT_TRUE(std::any_of(faults.begin(), faults.end(), [&](const std::string& f) {
            return f.find(c.fault) != f.npos;
        })) << ::testing::PrintToString(faults);
    }
}

}  // namespace
