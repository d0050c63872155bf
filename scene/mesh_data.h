// The scene's built-in mesh: a golden ewer of MESH_VERTEX_COUNT vertices (positions sorted by
// ascending x, each with a unit normal) and MESH_INDEX_COUNT 16-bit indices drawn as
// MESH_PIECE_COUNT pieces, triangle strips and single triangles, back to back in drawing order.
// Front faces wind counter-clockwise; scene/mesh_check.h holds the rest of its form.
// The arrays are written at build time by tools/meshgen (see its header for the design); they
// are constant, live for the whole process and are never written. No OpenGL here: drawing is in
// scene/mesh.h.
//     for (const MeshPiece& piece : meshPieces) { ... first += piece.indexCount; }
#pragma once

#include <cstdint>

inline constexpr int MESH_VERTEX_COUNT = 3260;
inline constexpr int MESH_INDEX_COUNT = 6905;
inline constexpr int MESH_PIECE_COUNT = 176;

// The mesh stands on y = 0 and is this high; the frame lowers it by half of it, so that it turns
// about its middle.
inline constexpr float MESH_HEIGHT = 3.15f;

// A piece's primitive, with the values of GL_TRIANGLES and GL_TRIANGLE_STRIP.
enum class MeshPrimitive : std::uint32_t {
    triangles = 0x0004,
    triangleStrip = 0x0005,
};

// One draw of the list. A piece has no offset of its own: it starts where the one before ended.
struct MeshPiece {
    MeshPrimitive primitive;
    int indexCount;
};

// The surface: a golden yellow with a pale yellow highlight. Ambient equals diffuse.
struct MeshMaterial {
    float shininess;
    float specular[4];
    float diffuse[4];
};

extern const float meshVertices[MESH_VERTEX_COUNT * 3];  // x, y, z per vertex, no gaps
extern const float meshNormals[MESH_VERTEX_COUNT * 3];   // unit normal of the same vertex
extern const std::uint16_t meshIndices[MESH_INDEX_COUNT];
extern const MeshPiece meshPieces[MESH_PIECE_COUNT];
extern const MeshMaterial meshMaterial;
