/*
 * Moves particles along closed-form paths and draws them as points. Each update works out a
 * position from Origin, StartVelocity and age rather than from the previous position, so the frame
 * rate does not bend a path. Init must run first, since it sets the device, the buffer and the
 * launch values. An update then locks the buffer, moves its particles, relaunches the expired ones
 * through Launch and unlocks; Render draws what the last update wrote. Launch takes numbers from
 * the shared generator, so the number of relaunches shifts the sequence for later callers.
 */
#include "intro/effects/particle_system.h"

#include <cmath>

#include "intro/effects/intro_runtime.h"

namespace {

constexpr float TWO_PI = 6.2831855f;
constexpr float QUARTER_PI = 0.7853982f;
constexpr float DEGREES_TO_RADIANS = 0.017453292f;
constexpr UINT VERTEX_BUFFER_BYTES = CParticleSystem::MAX_PARTICLES * sizeof(PointVertex); // 48000

// One 8-bit level in both alpha and red.
DWORD SparkColour(uint32_t a) {
    // Callers keep a within 0 to 255; a larger value would spill from the red byte into alpha.
    return (a << 24) | (a << 16);
}

// Truncates toward zero and clamps to lo ... hi; the clamp happens first so that values far
// outside the int range (a burst that never restarts on a run of many hours) stay defined.
int TruncateClamped(float value, int lo, int hi) {
    // Written as a negated test so that NaN also returns lo.
    if (!(value > static_cast<float>(lo))) {
        return lo;
    }
    if (value >= static_cast<float>(hi)) {
        return hi;
    }
    return static_cast<int>(value);
}

} // namespace

// The caller sets Origin beforehand and BirthTime itself. a1 is the bearing and a2 the tilt from
// vertical, at most 45 degrees, so with kx and kz at 2.5 the sideways speed stays below about
// 1.77. The upward speed runs from 0 to ky.
void CParticleSystem::Launch(Particle& p, float kx, float ky, float kz) {
    const float a1 = intro::rnd() * TWO_PI;
    const float a2 = intro::rnd() * QUARTER_PI;
    const float u = intro::rnd();
    p.StartVelocity.x = std::cos(a1) * std::sin(a2) * kx;
    p.StartVelocity.y = std::cos(a2) * u * ky;
    p.StartVelocity.z = std::sin(a1) * std::sin(a2) * kz;
    p.Position = p.Origin;
    p.Velocity = p.StartVelocity;
}

// After a failed lock the pointer stays null; the updates test it before each write and carry on
// with the physics alone.
void CParticleSystem::LockVertices() {
    lockedVertices = nullptr;
    if (!vertexBuffer) {
        return;
    }
    BYTE* data = nullptr;
    if (SUCCEEDED(vertexBuffer->Lock(0, 0, &data, 0))) {
        lockedVertices = reinterpret_cast<PointVertex*>(data);
    }
}

void CParticleSystem::UnlockVertices() {
    if (lockedVertices) {
        vertexBuffer->Unlock();
    }
    lockedVertices = nullptr;
}

void CParticleSystem::Init(float count, bool randomStart, IDirect3DDevice8* d3dDevice) {
    device = d3dDevice;
    particleCount = count;
    vertexBuffer = nullptr;
    if (device) {
        IDirect3DVertexBuffer8* buffer = nullptr;
        if (SUCCEEDED(device->CreateVertexBuffer(VERTEX_BUFFER_BYTES, 0, POINTVERTEX_FVF,
                                                 D3DPOOL_DEFAULT, &buffer))) {
            vertexBuffer = buffer;
        }
    }
    LockVertices();
    // Uses 7 draws per particle, or 10 with randomStart, whatever count is. Changing that number
    // alters every later value of the sequence.
    for (int i = 0; i < MAX_PARTICLES; ++i) {
        Particle& p = l_Particles[i];
        D3DXVECTOR3 start = {0.0f, 0.0f, 0.0f};
        if (randomStart) {
            start.x = intro::rnd() * 200.0f - 100.0f;
            start.y = intro::rnd() * 200.0f - 100.0f;
            start.z = intro::rnd() * 200.0f - 100.0f;
        }
        // Three draws whose values the effect never used; kept so the sequence stays the same.
        intro::rand();
        intro::rand();
        intro::rand();
        p.Origin = start;
        Launch(p, 4.5f, 10.0f, 4.5f);
        // Births are spread over the first timeline unit so that the particles do not all expire
        // in the same frame.
        p.BirthTime = intro::rnd();
        if (lockedVertices) {
            PointVertex& v = lockedVertices[i];
            v.x = start.x;
            v.y = start.y;
            v.z = start.z;
            v.colour = 0;
        }
    }
    UnlockVertices();
}

void CParticleSystem::UpdateBurst(float t, int row, int pattern) {
    LockVertices();
    // Row 1 can last for several calls. The ring restarts at 6 and passes 20 only after (20 - 6) /
    // 150, about 0.093 units, so the second condition stops repeated restarts within that time.
    if (row == 1 && expLine > 20.0f) {
        expLine = 0.0f;
        expStartTime = t;
        intro::AppendLogLine("exp.log", "row:%i pattern:%i timeline:%f\n", row, pattern,
                             static_cast<double>(t));
    }
    expLine = (t - expStartTime) * 150.0f + 6.0f;

    for (int i = 0; i < 1000; ++i) {
        Particle& p = l_Particles[i];
        const float s = (t - p.BirthTime) * 20.0f;
        // The index fixes the bearing: 1000 particles stand 0.36 degrees apart around the ring.
        const float theta = static_cast<float>(i) * TWO_PI * 0.001f;
        const float sinTheta = std::sin(theta);
        const float cosTheta = std::cos(theta);
        // The ring drifts by a fixed step per call, not per unit of time.
        p.Origin.x -= sinTheta * 0.2f;
        p.Origin.z -= cosTheta * 0.2f;
        p.Position.x = p.Origin.x + s * p.StartVelocity.x;
        p.Position.y = p.Origin.y + s * p.StartVelocity.y;
        p.Position.z = p.Origin.z + s * p.StartVelocity.z;
        p.Position.x += sinTheta * expLine * 2.0f;
        p.Position.z += cosTheta * expLine * 2.0f;
        // Half of the 5.0 in the next line, which is the derivative of this fall; change both
        // together.
        p.Position.y -= s * s * 2.5f;
        p.Velocity.y = p.StartVelocity.y - s * 5.0f;

        // Age 0.1 gives 154. The level is taken before the relaunch below, so a particle
        // relaunched in this call appears at the centre with its old, dim level.
        const int fade = TruncateClamped(254.0f - (t - p.BirthTime) * 1000.0f, 50, 255);
        if (t - p.BirthTime > 0.2f) {
            p.BirthTime = t;
            p.Origin = {0.0f, 0.0f, 0.0f};
            Launch(p, 2.5f, 10.0f, 2.5f);
        }
        // The growing ring dims its sparks as well: once expLine reaches 255, about 1.66 units
        // after a restart, all of them are black.
        const int a = TruncateClamped(static_cast<float>(fade) - expLine, 0, 255);
        if (lockedVertices) {
            PointVertex& v = lockedVertices[i];
            v.colour = SparkColour(static_cast<uint32_t>(a));
            v.x = p.Position.x * 2.0f;
            v.y = p.Position.y * 2.0f;
            v.z = p.Position.z * 2.0f;
        }
    }
    UnlockVertices();
}

void CParticleSystem::UpdateColumn(float t, D3DXVECTOR3 drift) {
    LockVertices();
    // A fixed share of drift is added per call, whatever time has passed since the last one.
    const float step = 0.033333335f; // the float nearest 1/30
    const D3DXVECTOR3 d = {drift.x * step, drift.y * step, drift.z * step};
    for (int i = 0; i < MAX_PARTICLES; ++i) {
        Particle& p = l_Particles[i];
        const float s = (t - p.BirthTime) * 10.0f;
        p.Origin.x += d.x;
        p.Origin.y += d.y;
        p.Origin.z += d.z;
        p.Position.x = p.Origin.x + s * p.StartVelocity.x;
        p.Position.y = p.Origin.y + s * p.StartVelocity.y;
        p.Position.z = p.Origin.z + s * p.StartVelocity.z;
        p.Position.y -= s * s * 2.5f;
        p.Velocity.y = p.StartVelocity.y - s * 5.0f;
        // Height is not tested, so a spark that stays inside the column falls until its age passes
        // 2.3. By then s is 23 and the fall is 1322.5 units, less up to 230 gained from the
        // launch.
        const bool respawn = t - p.BirthTime > 2.3f || p.Position.x < -1.0f ||
                             p.Position.x > 1.0f || p.Position.z < -1.0f || p.Position.z > 1.0f;
        if (respawn) {
            p.BirthTime = t;
            p.Origin = {0.0f, 350.0f, 0.0f};
            Launch(p, 2.5f, 10.0f, 2.5f);
            if (lockedVertices) {
                // Colour is written only here, so sparks do not fade, and those from Init keep
                // colour 0 until their first relaunch.
                lockedVertices[i].colour = 0xFFFF0000u;
            }
        }
        if (lockedVertices) {
            PointVertex& v = lockedVertices[i];
            v.x = p.Position.x;
            v.y = p.Position.y;
            v.z = p.Position.z;
        }
    }
    UnlockVertices();
}

void CParticleSystem::UpdateEmitter(D3DXVECTOR3 emitterPosition, D3DXVECTOR3 speedScale,
                                    int gravityOn, float gravity, float lifetime, float t) {
    // Shifting the clock by lifetime makes Init's births act as start delays. With lifetime 3 and
    // BirthTime 0.4, the age passes 3 just when t passes 0.4, and the first launch happens then.
    const float now = t + lifetime;
    LockVertices();
    for (int i = 0; static_cast<float>(i) < particleCount && i < MAX_PARTICLES; ++i) {
        Particle& p = l_Particles[i];
        const float s = (now - p.BirthTime) * 10.0f;
        p.Position.x = p.Origin.x + s * p.StartVelocity.x;
        p.Position.y = p.Origin.y + s * p.StartVelocity.y;
        p.Position.z = p.Origin.z + s * p.StartVelocity.z;
        if (gravityOn != 0) {
            // Gravity is signed: -5 gives the same fall as the 2.5 factor in the other two
            // updates.
            p.Position.y += s * s * (gravity * 0.5f);
            p.Velocity.y = p.StartVelocity.y + s * gravity;
        }
        // Comes before the level is computed, so a new spark has age 0 and starts at 255.
        if (now - p.BirthTime > lifetime) {
            p.BirthTime = now;
            p.Origin = emitterPosition;
            Launch(p, speedScale.x, speedScale.y, speedScale.z);
            p.Alive = 1;
        }
        // Half the lifetime gives 127. With lifetime 0 a fresh spark yields NaN, which fails both
        // comparisons below and ends as level 0.
        float a = (1.0f - (now - p.BirthTime) / lifetime) * 255.0f;
        if (a < 0.0f) {
            a = 0.0f;
        }
        // A clock moved back gives a negative age and levels above 255: only the low 8 bits
        // reach the colour. The range check keeps the conversion defined for absurd ages.
        const uint32_t level =
            a < 9.0e18f ? static_cast<uint32_t>(static_cast<int64_t>(a)) & 0xFFu : 0u;
        if (lockedVertices) {
            PointVertex& v = lockedVertices[i];
            // Before its first launch a particle's vertex stays where it was last written, though
            // its colour is still updated.
            if (p.Alive != 0) {
                v.x = p.Position.x;
                v.y = p.Position.y;
                v.z = p.Position.z;
            }
            v.colour = SparkColour(level);
        }
    }
    UnlockVertices();
}

D3DXMATRIX EffectWorldMatrix(D3DXVECTOR3 position, D3DXVECTOR3 rotation) {
    D3DXMATRIX rx, ry, rz, move, world;
    D3DXMatrixRotationX(&rx, rotation.x * DEGREES_TO_RADIANS);
    D3DXMatrixRotationY(&ry, rotation.y * DEGREES_TO_RADIANS);
    D3DXMatrixRotationZ(&rz, rotation.z * DEGREES_TO_RADIANS);
    D3DXMatrixTranslation(&move, position.x, position.y, position.z);
    // Direct3D uses row vectors, so the leftmost matrix acts first; the move comes last and is
    // therefore not rotated. world is both input and output, which D3DXMatrixMultiply allows.
    D3DXMatrixMultiply(&world, &rx, &ry);
    D3DXMatrixMultiply(&world, &world, &rz);
    D3DXMatrixMultiply(&world, &world, &move);
    return world;
}

namespace {
// Render states take a DWORD, and the float ones expect the raw bits: 1.0f must arrive as
// 0x3F800000, where a plain cast would pass 1.
DWORD FloatBits(float value) {
    DWORD bits;
    static_assert(sizeof(bits) == sizeof(value));
    __builtin_memcpy(&bits, &value, sizeof(bits));
    return bits;
}
} // namespace

void CParticleSystem::Render(int count, D3DXVECTOR3 position, D3DXVECTOR3 rotation,
                             int pointSprites, float pointSize) {
    // A system whose buffer could not be made draws nothing.
    if (!device || !vertexBuffer) {
        return;
    }
    // A negative particleCount also passes through here and is raised to 0 below.
    if (static_cast<float>(count) > particleCount) {
        count = static_cast<int>(particleCount);
    }
    // Never past the buffer, whatever count Init was given.
    if (count > MAX_PARTICLES) {
        count = MAX_PARTICLES;
    }
    if (count < 0) {
        count = 0;
    }
    const D3DXMATRIX world = EffectWorldMatrix(position, rotation);
    D3DMATRIX keptWorld;
    device->GetTransform(D3DTS_WORLD, &keptWorld);
    device->SetTransform(D3DTS_WORLD, &world);

    // Sparks are still tested against the depth buffer but leave no depth behind, so they cannot
    // hide one another.
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    DWORD keptSpriteEnable = 0, keptScaleEnable = 0, keptSize = 0;
    if (pointSprites) {
        device->GetRenderState(D3DRS_POINTSPRITEENABLE, &keptSpriteEnable);
        device->GetRenderState(D3DRS_POINTSCALEENABLE, &keptScaleEnable);
        device->GetRenderState(D3DRS_POINTSIZE, &keptSize);
        device->SetRenderState(D3DRS_POINTSIZE, FloatBits(pointSize));
        device->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
        device->SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
        device->SetRenderState(D3DRS_POINTSIZE_MIN, FloatBits(0.0f));
        device->SetRenderState(D3DRS_POINTSCALE_A, FloatBits(0.0f));
        device->SetRenderState(D3DRS_POINTSCALE_B, FloatBits(0.0f));
        // With A and B at 0 and C at 1, the size on screen is viewport height x pointSize /
        // distance: height 480, size 2 and distance 48 give 20 pixels.
        device->SetRenderState(D3DRS_POINTSCALE_C, FloatBits(1.0f));
    }
    device->SetStreamSource(0, vertexBuffer, sizeof(PointVertex));
    // In Direct3D 8 an FVF code passed here selects the fixed-function pipeline and describes the
    // vertex layout, which must match PointVertex.
    device->SetVertexShader(POINTVERTEX_FVF);
    device->DrawPrimitive(D3DPT_POINTLIST, 0, static_cast<UINT>(count));
    // Z writes go back on, whatever they were before.
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    if (pointSprites) {
        device->SetRenderState(D3DRS_POINTSPRITEENABLE, keptSpriteEnable);
        device->SetRenderState(D3DRS_POINTSCALEENABLE, keptScaleEnable);
        device->SetRenderState(D3DRS_POINTSIZE, keptSize);
    }
    device->SetTransform(D3DTS_WORLD, &keptWorld);
}
