#include "intro/effects/spheroid_mesh.h"

#include <cmath>
#include <cstring>

namespace {

constexpr UINT SPHEROID_BUFFER_BYTES = CSpheroidMesh::VERTEX_SLOTS * sizeof(PointVertex); // 48000

// Copies the vertices into a new buffer; null when the device cannot make or lock one.
IDirect3DVertexBuffer8* UploadVertices(IDirect3DDevice8* device, const PointVertex* vertices,
                                       UINT bytes) {
    if (!device) {
        return nullptr;
    }
    IDirect3DVertexBuffer8* buffer = nullptr;
    if (FAILED(device->CreateVertexBuffer(bytes, 0, POINTVERTEX_FVF, D3DPOOL_DEFAULT, &buffer)) ||
        !buffer) {
        return nullptr;
    }
    BYTE* data = nullptr;
    if (SUCCEEDED(buffer->Lock(0, 0, &data, 0)) && data) {
        std::memcpy(data, vertices, bytes);
        buffer->Unlock();
    }
    return buffer;
}

} // namespace

void CSpheroidMesh::Create(float size, float x, float y, float z, IDirect3DDevice8* device) {
    std::memset(vertices, 0, sizeof(vertices));
    for (PointVertex& v : vertices) {
        v.colour = 0xFFFFFFFFu;
    }
    // The sizes are truncated to whole units before use: size 2.07 gives 41 and 10.
    const float R = static_cast<float>(static_cast<int>(size * 20.0f));
    const float r = static_cast<float>(static_cast<int>(size * 5.0f));

    // Ring radii: sin(j pi / 20), 0 at both poles and 1 at the equator.
    float radius[21];
    for (int j = 0; j <= 20; ++j) {
        radius[j] = std::sin(static_cast<float>(j) * 6.2831855f * 0.025f);
    }
    // Ring heights: running sums of a half sine, outward from the equator. The lower half
    // subtracts and the upper half adds, so the profile is odd about the middle and the poles
    // lie about 5.85 r from the centre.
    float h[21];
    for (int i = 0; i <= 10; ++i) {
        h[i] = std::sin(static_cast<float>(i) * 3.1415927f * 0.05f);
        h[20 - i] = h[i];
    }
    for (int j = 11; j <= 20; ++j) {
        h[j] = h[j - 1] + h[j];
    }
    for (int j = 9; j >= 0; --j) {
        h[j] = h[j + 1] - h[j];
    }
    for (float& value : h) {
        value -= 1.0f;
    }

    // One strip: segment 30 lies a full turn past segment 1, so each ring closes and meets the
    // next through degenerate triangles.
    for (int j = 0; j < 20; ++j) {
        for (int k = 1; k <= 30; ++k) {
            const float phi = static_cast<float>(k) * 6.2831855f * 0.03448276f;
            const float sinPhi = std::sin(phi);
            const float cosPhi = std::cos(phi);
            for (int half = 0; half < 2; ++half) {
                const int ring = j + half;
                PointVertex& v = vertices[60 * j + 2 * (k - 1) + half];
                v.x = x + R * radius[ring] * sinPhi;
                v.y = y + r * h[ring];
                v.z = z + R * radius[ring] * cosPhi;
                v.u = phi;
                v.v = 0.2f * h[ring];
            }
        }
    }
    vertexBuffer = UploadVertices(device, vertices, SPHEROID_BUFFER_BYTES);
}

void CSpheroidMesh::Draw(IDirect3DDevice8* device) {
    if (!device || !vertexBuffer) {
        return;
    }
    device->SetStreamSource(0, vertexBuffer, sizeof(PointVertex));
    device->SetVertexShader(POINTVERTEX_FVF);
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, MESH_VERTICES - 2);
}
