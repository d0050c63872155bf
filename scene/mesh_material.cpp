/*
 * Defines the mesh's material; the header's extern declaration gives this constant external
 * linkage.
 */
#include "scene/mesh_data.h"

const MeshMaterial meshMaterial = {
    15.0f,
    {1.0f, 0.980392f, 0.549020f, 1.0f},
    {0.929524f, 0.796542f, 0.178823f, 1.0f},
};
