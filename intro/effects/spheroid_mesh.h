// CSpheroidMesh: a closed egg-shaped surface of revolution about the y axis, built once as one
// triangle strip of 20 rings. Its vertex positions also serve the camera path as key points.
#pragma once

#include "intro/effects/particle_system.h"

class CSpheroidMesh {
public:
    static constexpr int VERTEX_SLOTS = 2000; // slots 0 to 1199 hold the mesh
    static constexpr int MESH_VERTICES = 1200;

    // Builds the mesh: ring radius size x 20, height factor size x 5 (both truncated), centred
    // at (x, y, z). If the vertex buffer cannot be made, the vertices are still computed and
    // Draw draws nothing.
    void Create(float size, float x, float y, float z, IDirect3DDevice8* device);
    // One strip of 1198 triangles with the device's current world matrix, texture and states.
    void Draw(IDirect3DDevice8* device);

    IDirect3DVertexBuffer8* vertexBuffer;
    PointVertex vertices[VERTEX_SLOTS];
};
