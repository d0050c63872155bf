// The form of the mesh data that the program relies on, checked in one place: the generator
// (tools/meshgen) refuses to write data that fails it, and the scene's tests run it on the data
// compiled into the program. It holds the design's own numbers: the counts, the draw list, the
// bounding box, fixed vertices, and the triangles that follow from them. No OpenGL.
//     for (const std::string& fault : checkMesh(compiledMesh())) { ... }
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "scene/mesh_data.h"

struct MeshView {
    std::span<const float> vertices;  // x, y, z per vertex
    std::span<const float> normals;   // a unit normal per vertex
    std::span<const std::uint16_t> indices;
    std::span<const MeshPiece> pieces;
};

// The mesh compiled into the program (inline: the generator, which makes it, has none).
inline MeshView compiledMesh() {
    return {meshVertices, meshNormals, meshIndices, meshPieces};
}

// Figures of a mesh that passed, for the generator's report.
struct MeshSummary {
    int distinctPositions = 0;
    int sharedPositions = 0;    // positions that more than one vertex has
    int mostAtOnePosition = 0;  // vertices at the most shared position
    int triangles = 0;          // as drawn, strips unfolded
    int degenerateTriangles = 0;
    int zeroAreaTriangles = 0;
};

// One sentence for every rule the mesh breaks; empty when it has the form the program draws.
// The checks that need whole arrays stop at the first fault of their kind; wrong array sizes
// end the check at once. `summary`, when given, is filled for a mesh that passed.
std::vector<std::string> checkMesh(const MeshView& mesh, MeshSummary* summary = nullptr);
