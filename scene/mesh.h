// Drawing the scene's mesh (scene/mesh_data.h) with its material, by three routes that give the
// same picture: from client-side arrays (the frame's route), into a display list, and from
// buffer objects that the caller has filled and bound. Each needs a current OpenGL context,
// draws in whatever matrices, framebuffer and polygon mode are set, changes no matrix, and
// leaves the material and the current colour set; none checks for OpenGL errors.
//     drawMesh();  // inside the off-screen pass, between the caller's matrix push and pop
#pragma once

#include "glext/gl_api.h"

// Material and colour, then every piece from client arrays over the mesh data; both client
// arrays are disabled again afterwards.
void drawMesh();

// Records material, colour and every piece in a new display list (compile only) and returns
// its name, owned by the caller; the vertex data is copied as it is recorded. Returns 0, and
// touches no client state, when no list name is to be had.
GLuint buildMeshList();

// Material and colour, then every piece from the bound element-array buffer (meshIndices,
// 2 bytes an index from byte 0), with the vertex and normal pointers that the caller has set to
// buffer data laid out like meshVertices and meshNormals. Binds no buffer and sets no pointer.
void drawMeshFromBuffers();
