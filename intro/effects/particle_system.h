// CParticleSystem: up to 2000 particles on ballistic paths, updated on the CPU every frame and
// drawn as point sprites in one draw call. Three update variants give the scene's three effects:
// a burst ring driven by the music's rows, a narrow falling column, and an emitter that the text
// events move along their titles.
#pragma once

#include "platform/d3d8/d3d8.h"
#include "platform/d3dx8/d3dx8.h"

// The point and mesh vertex (FVF XYZ | DIFFUSE | TEX1, 24 bytes).
struct PointVertex {
    float x, y, z;
    DWORD colour; // ARGB
    float u, v;
};
static_assert(sizeof(PointVertex) == 24);

constexpr DWORD POINTVERTEX_FVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1; // 0x142
static_assert(POINTVERTEX_FVF == 0x142);

struct Particle {
    D3DXVECTOR3 Position;      // current position; the vertex is made from it
    D3DXVECTOR3 Velocity;      // StartVelocity at spawn; afterwards the updates rewrite only its y
    D3DXVECTOR3 Origin;        // start point of the path
    D3DXVECTOR3 StartVelocity; // launch velocity
    float BirthTime;           // timeline value at spawn
    int32_t Alive;             // 0 until UpdateEmitter first spawns the particle
};

class CParticleSystem {
public:
    static constexpr int MAX_PARTICLES = 2000;

    // Creates the vertex buffer and launches all 2000 particles from (0, 0, 0), or from random
    // points of a 200-unit cube around it when randomStart is set. If the buffer cannot be
    // created the system keeps its physics but draws nothing.
    void Init(float count, bool randomStart, IDirect3DDevice8* device);

    // A ring of sparks around the origin that bursts outward when the music reaches row 1;
    // updates the first 1000 particles.
    void UpdateBurst(float t, int row, int pattern);
    // Sparks launched 350 units up and kept inside a column of width 2; all 2000 particles.
    void UpdateColumn(float t, D3DXVECTOR3 drift);
    // Sparks launched from emitterPosition, living lifetime timeline units; the first
    // particleCount particles.
    void UpdateEmitter(D3DXVECTOR3 emitterPosition, D3DXVECTOR3 speedScale, int gravityOn,
                       float gravity, float lifetime, float t);

    // Draws count points (at most particleCount) turned by rotation (degrees about x, y, z)
    // and moved to position. Saves and restores the world matrix and the point-sprite states
    // it changes; leaves z writes on.
    void Render(int count, D3DXVECTOR3 position, D3DXVECTOR3 rotation, int pointSprites,
                float pointSize);

    Particle l_Particles[MAX_PARTICLES];
    IDirect3DVertexBuffer8* vertexBuffer;
    PointVertex* lockedVertices; // valid only between an update's lock and unlock
    float expLine;               // burst value of UpdateBurst; pushes the ring outward
    float expStartTime;          // timeline value of the last burst restart
    float particleCount;
    IDirect3DDevice8* device;

private:
    void Launch(Particle& p, float kx, float ky, float kz);
    void LockVertices();
    void UnlockVertices();
};

// The world matrix of the effects: rotation about x, then y, then z (degrees), then the move.
D3DXMATRIX EffectWorldMatrix(D3DXVECTOR3 position, D3DXVECTOR3 rotation);
