// CTubeMesh: an open cylinder along the y axis of 20 rings, each 50 units high, built once as one
// triangle strip. Its vertex positions also serve the camera path and the particle drift.
#pragma once

#include "intro/effects/particle_system.h"

class CTubeMesh {
public:
    static constexpr int VERTEX_SLOTS = 1250; // slots 0 to 839 hold the mesh
    static constexpr int MESH_VERTICES = 840;

    // Builds the tube of the given radius. If the vertex buffer cannot be made, the vertices
    // are still computed and Draw draws nothing.
    void Create(float radius, IDirect3DDevice8* device);
    // Draws rings 0 to 18 (798 triangles) turned by rotation (degrees) and moved to position;
    // restores the world matrix.
    void Draw(D3DXVECTOR3 position, D3DXVECTOR3 rotation, IDirect3DDevice8* device);

    IDirect3DVertexBuffer8* vertexBuffer;
    PointVertex vertices[VERTEX_SLOTS];
};
