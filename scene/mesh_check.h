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

// The draw list as designed, pieces numbered from 1: the generator cuts the mesh's strips to
// these lengths and the check holds the data to them.
inline constexpr int MESH_STRIP_COUNT = 132;  // the other pieces are single triangles
inline constexpr int MESH_SHORTEST_STRIP = 4;
inline constexpr int MESH_LONGEST_STRIP = 947;

// Pieces of fixed length, with the index each starts at.
struct MeshPieceRow {
    int piece;
    bool strip;
    int indexCount;
    int firstIndex;
};
inline constexpr MeshPieceRow MESH_PIECE_ROWS[] = {
    {1, true, 12, 0},      {2, true, 78, 12},    {3, true, 35, 90},      {28, true, 234, 1037},
    {29, true, 224, 1271}, {41, false, 3, 2166}, {122, true, 947, 4351}, {176, true, 7, 6898},
};

// Runs of strips whose lengths fall by a fixed step from piece to piece.
struct MeshStripRun {
    int firstPiece;
    int lastPiece;
    int firstCount;
    int step;
};
inline constexpr MeshStripRun MESH_STRIP_RUNS[] = {
    {10, 19, 45, 4}, {30, 40, 71, 2}, {42, 64, 50, 2}, {159, 176, 75, 4}};

// Where the single triangles stand.
inline constexpr int MESH_SINGLE_TRIANGLES[] = {
    41,  65,  66,  68,  70,  72,  73,  74,  77,  80,  82,  84,  85,  87,  89,
    90,  92,  94,  95,  97,  99,  100, 101, 105, 108, 110, 112, 114, 116, 118,
    120, 129, 134, 136, 138, 140, 142, 144, 146, 148, 150, 152, 155, 156};

// The strips of a range that are in no row and no run: their lengths are the generator's
// choice, their sum is what the chain of strips needs.
struct MeshFreeStrips {
    int firstPiece;
    int lastPiece;
    int indexCount;
};
inline constexpr MeshFreeStrips MESH_FREE_STRIPS[] = {
    {4, 27, 642}, {42, 121, 1448}, {123, 158, 830}};

// Vertices fixed by the design, in the sorted order, with their position and unit normal (to
// six digits): the check holds positions to 1e-4 and normals to 0.01 degrees, and the
// generator gives these vertices exactly these normals.
struct MeshVertexRow {
    int index;
    double position[3];
    double normal[3];
};
inline constexpr MeshVertexRow MESH_VERTEX_ROWS[] = {
    {0, {-3.0, 1.8, 0.0}, {-0.999758, 0.022018, -0.000157}},
    {1, {-2.9916, 1.8, -0.081}, {-0.974341, 0.021304, -0.224065}},
    {2, {-2.9916, 1.8, 0.081}, {-0.974389, 0.022502, 0.223741}},
    {1560, {0.0, 0.0, 0.0}, {0.0, -1.0, 0.0}},
    {1600, {0.0, 0.9, 2.0}, {-0.000059, -0.027930, 0.999610}},
    {1681, {0.0, 3.15, 0.0}, {0.0, 1.0, 0.0}},
    {3259, {3.434, 2.4729, 0.0}, {0.753961, -0.652834, -0.073157}},
};
inline constexpr double MESH_ROW_NORMAL_DEGREES = 0.01;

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
