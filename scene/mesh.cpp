#include "scene/mesh.h"

#include <cstddef>
#include <cstdint>

#include "scene/mesh_data.h"

static_assert(static_cast<GLenum>(MeshPrimitive::triangles) == GL_TRIANGLES);
static_assert(static_cast<GLenum>(MeshPrimitive::triangleStrip) == GL_TRIANGLE_STRIP);

namespace {

// What every route sets before it draws: the same material on both faces, colour tracking on
// ambient and diffuse.
void applyMaterial() {
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, meshMaterial.shininess);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, meshMaterial.specular);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, meshMaterial.diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, meshMaterial.diffuse);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
}

void setClientPointers() {
    glNormalPointer(GL_FLOAT, 0, meshNormals);
    glVertexPointer(3, GL_FLOAT, 0, meshVertices);
}

// One glDrawElements per piece, never merged. `first` yields the index pointer of a piece from
// its first index: an address in meshIndices, or a byte offset into the bound element buffer.
template <typename IndexPointer>
void drawPieces(IndexPointer first) {
    int start = 0;
    for (const MeshPiece& piece : meshPieces) {
        glDrawElements(static_cast<GLenum>(piece.primitive), piece.indexCount, GL_UNSIGNED_SHORT,
                       first(start));
        start += piece.indexCount;
    }
}

const void* clientIndices(int start) {
    return meshIndices + start;
}

const void* bufferOffset(int start) {
    // The element buffer holds the indices at 2 bytes each from byte 0.
    return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(start) *
                                         sizeof(std::uint16_t));
}

}  // namespace

void drawMesh() {
    applyMaterial();
    glColor4fv(meshMaterial.diffuse);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    setClientPointers();
    drawPieces(clientIndices);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
}

GLuint buildMeshList() {
    GLuint list = glGenLists(1);
    if (list == 0) {
        return 0;
    }
    // Pointers and enables are client state: they stay outside the list.
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    setClientPointers();
    glNewList(list, GL_COMPILE);
    applyMaterial();
    glColor3fv(meshMaterial.diffuse);
    drawPieces(clientIndices);
    glEndList();
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    return list;
}

void drawMeshFromBuffers() {
    applyMaterial();
    glColor3fv(meshMaterial.diffuse);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    drawPieces(bufferOffset);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
}
