/*
 * Computes a textured cylinder as one triangle strip in memory, then copies it into a vertex
 * buffer for drawing. Create must run before Draw, because it gives the buffer pointer its first
 * value. The array in memory stays filled even without a device, while Draw returns early if there
 * is no buffer. Texture and render states are left to the caller.
 */
#include "intro/effects/tube_mesh.h"

#include <cmath>
#include <cstring>

namespace {

constexpr UINT TUBE_BUFFER_BYTES = CTubeMesh::VERTEX_SLOTS * sizeof(PointVertex); // 30000

} // namespace

void CTubeMesh::Create(float radius, IDirect3DDevice8* device) {
    std::memset(vertices, 0, sizeof(vertices));
    for (int i = 0; i < 1000; ++i) {
        vertices[i].colour = 0xFFFFFFFFu;
    }
    // Segment 21 lies a full turn past segment 1, so consecutive rings join through degenerate
    // triangles. Slots 840 and above keep (0, 0, 0): the scene reads some of them as key points.
    for (int i = 0; i < 20; ++i) {
        for (int k = 1; k <= 21; ++k) {
            const float phi = static_cast<float>(k) * 6.2831855f * 0.05f;
            const float px = radius * std::sin(phi);
            const float pz = radius * std::cos(phi);
            // Each ring takes 42 slots, a lower and an upper vertex per angle: ring 1 starts at
            // slot 42, and ring 19 ends at slot 839.
            PointVertex& lower = vertices[42 * i + 2 * (k - 1)];
            PointVertex& upper = vertices[42 * i + 2 * (k - 1) + 1];
            lower.x = upper.x = px;
            lower.z = upper.z = pz;
            lower.y = 50.0f * static_cast<float>(i);
            upper.y = 50.0f * static_cast<float>(i + 1);
            // Runs from 0.2 to 4.2 around a ring; the whole-number difference lets a wrapping
            // texture meet at the seam.
            lower.u = upper.u = 0.2f * static_cast<float>(k);
            lower.v = 0.0f;
            upper.v = 1.0f;
        }
    }
    vertexBuffer = nullptr;
    if (!device) {
        return;
    }
    IDirect3DVertexBuffer8* buffer = nullptr;
    if (FAILED(device->CreateVertexBuffer(TUBE_BUFFER_BYTES, 0, POINTVERTEX_FVF, D3DPOOL_DEFAULT,
                                          &buffer)) ||
        !buffer) {
        return;
    }
    BYTE* data = nullptr;
    if (SUCCEEDED(buffer->Lock(0, 0, &data, 0)) && data) {
        std::memcpy(data, vertices, TUBE_BUFFER_BYTES);
        buffer->Unlock();
    }
    vertexBuffer = buffer;
}

void CTubeMesh::Draw(D3DXVECTOR3 position, D3DXVECTOR3 rotation, IDirect3DDevice8* device) {
    if (!device || !vertexBuffer) {
        return;
    }
    const D3DXMATRIX world = EffectWorldMatrix(position, rotation);
    D3DMATRIX keptWorld;
    // Only the world matrix is put back afterwards; the stream source and vertex format set below
    // stay on the device.
    device->GetTransform(D3DTS_WORLD, &keptWorld);
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetStreamSource(0, vertexBuffer, sizeof(PointVertex));
    device->SetVertexShader(POINTVERTEX_FVF);
    // Slots 0 to 799: rings 0 to 18 and the first two vertices of ring 19 (up to height 950).
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 798);
    device->SetTransform(D3DTS_WORLD, &keptWorld);
}
