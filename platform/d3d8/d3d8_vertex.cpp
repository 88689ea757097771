// The vertex stage: reads the vertices of a draw, transforms, lights and fogs them, clips the
// primitives against the near and far planes and the guard band, culls them, expands points
// to sprites and sets up the screen-space triangles that the rasteriser fills.
//
// [SECTION] Matrices and vectors
// [SECTION] Draw state for the rasteriser
// [SECTION] Vertex processing (transform, lighting, fog)
// [SECTION] Clipping
// [SECTION] Triangle set-up
// [SECTION] Draw entry points
#include "platform/d3d8/d3d8_device.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace d3d8 {

namespace {

// ---------------------------------------------------------------------------------------------
// [SECTION] Matrices and vectors
// ---------------------------------------------------------------------------------------------

struct Vec3 {
    float x, y, z;
};
struct Vec4 {
    float x, y, z, w;
};

inline Vec3 operator-(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline float dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline float length(Vec3 a) {
    return std::sqrt(dot(a, a));
}
inline Vec3 normalize(Vec3 a) {
    const float l = length(a);
    // A zero vector stays zero instead of becoming NaN; in lighting it then gives a zero dot
    // product and no diffuse light.
    return l > 0.0f ? Vec3{a.x / l, a.y / l, a.z / l} : Vec3{0, 0, 0};
}

// Vectors are rows, so multiply(a, b) applies a first and b second. The draw code depends on this
// for world, then view, then projection.
D3DMATRIX multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                        a.m[i][3] * b.m[3][j];
    return r;
}

// Row vector (p, 1) times m.
inline Vec4 transformPoint(const D3DMATRIX& m, Vec3 p) {
    // The fourth row is added unscaled because the point has an implied w of 1; this is the
    // translation. With a projection matrix the last component is the w to divide by later.
    return {p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41,
            p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42,
            p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43,
            p.x * m._14 + p.y * m._24 + p.z * m._34 + m._44};
}

inline Vec3 transformDirection(const D3DMATRIX& m, Vec3 d) {
    // The fourth row is left out, so moving the camera or the object does not change a direction.
    return {d.x * m._11 + d.y * m._21 + d.z * m._31, d.x * m._12 + d.y * m._22 + d.z * m._32,
            d.x * m._13 + d.y * m._23 + d.z * m._33};
}

// The matrix that carries normals: the inverse transpose of the upper 3 x 3 (as rows of a
// matrix applied to row vectors, like transformDirection).
D3DMATRIX normalMatrix(const D3DMATRIX& m) {
    const float a = m._11, b = m._12, c = m._13, d = m._21, e = m._22, f = m._23, g = m._31,
                h = m._32, i = m._33;
    // Each capital is the cofactor of the matching small letter, with its sign already applied.
    const float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const float D = -(b * i - c * h), E = a * i - c * g, F = -(a * h - b * g);
    const float G = b * f - c * e, H = -(a * f - c * d), I = a * e - b * d;
    const float det = a * A + b * B + c * C;
    // A matrix with no inverse gives all zeros, so its normals vanish and receive no diffuse
    // light. For a scale of 2 along x, A = 1 and det = 2, so _11 becomes 0.5 and normals tilt the
    // right way.
    const float s = det != 0.0f ? 1.0f / det : 0.0f;
    D3DMATRIX r{};
    // inverse = adjugate / det; inverse transpose = cofactor matrix / det.
    r._11 = A * s, r._12 = B * s, r._13 = C * s;
    r._21 = D * s, r._22 = E * s, r._23 = F * s;
    r._31 = G * s, r._32 = H * s, r._33 = I * s;
    r._44 = 1.0f;
    return r;
}

// Direct3D passes float render states as raw DWORD bits: 0x3F800000 is 1.0. A numeric cast would
// give a huge number instead.
inline float asFloat(DWORD bits) {
    return std::bit_cast<float>(bits);
}

struct Color {
    float r, g, b, a; // 0..1
};

inline Color fromArgb(DWORD c) {
    // 0xFF804020 gives red 128 / 255, about 0.502, and alpha 1.
    return {static_cast<float>((c >> 16) & 0xFF) / 255.0f,
            static_cast<float>((c >> 8) & 0xFF) / 255.0f, static_cast<float>(c & 0xFF) / 255.0f,
            static_cast<float>(c >> 24) / 255.0f};
}
inline Color fromValue(const D3DCOLORVALUE& c) {
    // Values are taken as they are, so material and light colours may lie outside 0..1; light()
    // clamps its final sum.
    return {c.r, c.g, c.b, c.a};
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Draw state for the rasteriser
// ---------------------------------------------------------------------------------------------

Filter toFilter(DWORD f) {
    // Any filter other than point or none, anisotropic included, is sampled as linear.
    return f == D3DTEXF_POINT || f == D3DTEXF_NONE ? Filter::Point : Filter::Linear;
}

void fillSampler(Sampler& sampler, IDirect3DBaseTexture8* base, const DWORD* ts, DrawState& state) {
    // Starting from a cleared sampler means a stage without a texture has no levels and takes no
    // reference.
    sampler = Sampler{};
    if (!base)
        return;
    auto* texture = static_cast<Texture*>(static_cast<IDirect3DTexture8*>(base));
    const auto& levels = texture->levels();
    // Mip levels after the sixteenth are ignored.
    sampler.levelCount = static_cast<int>(std::min<size_t>(levels.size(), 16));
    for (int i = 0; i < sampler.levelCount; ++i) {
        int shift = 0;
        // Finds the smallest power of two that is not less than the width: 64 gives 6, and 1 gives
        // 0.
        while ((1 << shift) < levels[i].width)
            ++shift;
        // These are plain pointers into the texture's own arrays, so the texture has to outlive
        // the queued draw. The reference taken below ensures that.
        sampler.levels[i] = {levels[i].argb.data(), levels[i].width,
                             levels[i].height,      shift,
                             levels[i].palette,     levels[i].paletteIndex.data(),
                             levels[i].paletteSize};
    }
    sampler.magFilter = toFilter(ts[D3DTSS_MAGFILTER]);
    sampler.minFilter = toFilter(ts[D3DTSS_MINFILTER]);
    // 0 stays on one level, 1 picks the nearest level and 2 blends between levels.
    sampler.mipFilter = ts[D3DTSS_MIPFILTER] == D3DTEXF_NONE    ? 0
                        : ts[D3DTSS_MIPFILTER] == D3DTEXF_POINT ? 1
                                                                : 2;
    sampler.lodBias = asFloat(ts[D3DTSS_MIPMAPLODBIAS]);
    // Keeps the limit on an existing level: with 4 levels, a requested 7 becomes 3.
    sampler.maxMipLevel =
        std::min(static_cast<int>(ts[D3DTSS_MAXMIPLEVEL]), sampler.levelCount - 1);
    // The application may release the texture before the queued draw has run. Each entry in
    // keepAlive stands for one reference that has to be released once.
    texture->AddRef();
    state.keepAlive.push_back(texture);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Vertex processing
// ---------------------------------------------------------------------------------------------

// Where each element of a vertex sits, from its FVF code.
struct VertexLayout {
    bool transformed; // XYZRHW
    // An offset of -1 means that the vertex has no such element; the readers test for it before
    // they touch the data.
    int normal = -1, pointSize = -1, diffuse = -1, specular = -1, texCoord = -1;
    int size = 0;
};

// Walks the elements in the fixed order that FVF vertices use, so the order of the tests below
// matters. Position, normal, diffuse and one texture set give normal at 12, diffuse at 24, texture
// coordinates at 28 and a size of 36.
VertexLayout layoutOf(DWORD fvf, DWORD texCoordIndex) {
    VertexLayout l;
    l.transformed = (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
    // XYZRHW carries a fourth float, so the next element starts 4 bytes later.
    int offset = l.transformed ? 16 : 12;
    if (fvf & D3DFVF_NORMAL)
        l.normal = offset, offset += 12;
    if (fvf & D3DFVF_PSIZE)
        l.pointSize = offset, offset += 4;
    if (fvf & D3DFVF_DIFFUSE)
        l.diffuse = offset, offset += 4;
    if (fvf & D3DFVF_SPECULAR)
        l.specular = offset, offset += 4;
    const DWORD sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // A set counts as two floats, 8 bytes. An index past the last set leaves texCoord at -1, and
    // the vertex then gets coordinates 0, 0.
    if (texCoordIndex < sets)
        l.texCoord = offset + static_cast<int>(texCoordIndex) * 8;
    offset += static_cast<int>(sets) * 8;
    l.size = offset;
    return l;
}

inline float readFloat(const uint8_t* p) {
    // Vertices can start at any byte address, so the value is copied rather than read through a
    // cast pointer.
    float f;
    std::memcpy(&f, p, 4);
    return f;
}
inline DWORD readDword(const uint8_t* p) {
    DWORD d;
    std::memcpy(&d, p, 4);
    return d;
}

// A vertex in clip space with its lit colour (0..255), fog factor and texture coordinates.
struct ClipVertex {
    // Every member has to stay a float, with x first: lerpVertex walks the struct as one array of
    // floats.
    float x, y, z, w;
    float r, g, b, a;
    float fog;
    float u, v;
    float pointSize; // pixels, for point lists
};

// One enabled light, moved to eye space once per draw. The cosines of the half cone angles are
// kept so that a vertex can be tested against the cone without a trigonometric call.
struct LightEye {
    D3DLIGHTTYPE type;
    Color diffuse, specular, ambient;
    Vec3 position, direction; // eye space; direction normalised, pointing away from the light
    float range, falloff, a0, a1, a2, cosHalfTheta, cosHalfPhi;
};

// Everything the vertex functions need from the device state, gathered once per draw and then just
// read. Lights are filled in only when lighting is on.
struct VertexContext {
    D3DMATRIX worldView, worldViewProjection, normals;
    bool lighting, fog, rangeFog, specularEnable, localViewer, normalize;
    DWORD fogMode;
    float fogStart, fogEnd, fogDensity;
    Color ambient;
    D3DMATERIAL8 material;
    DWORD diffuseSource, ambientSource, specularSource, emissiveSource;
    bool colorVertex;
    std::vector<LightEye> lights;
    float pointSize, pointMin, pointMax, scaleA, scaleB, scaleC;
    bool pointScale;
    float viewportHeight;
};

// Returns how much of the vertex colour survives: 1 is no fog and 0 is full fog.
float fogFactor(const VertexContext& c, float distance) {
    switch (c.fogMode) {
    case D3DFOG_EXP:
        return std::exp(-distance * c.fogDensity);
    case D3DFOG_EXP2: {
        const float d = distance * c.fogDensity;
        return std::exp(-d * d);
    }
    case D3DFOG_LINEAR:
        // Equal start and end would divide by zero, so the ramp becomes a step at that distance.
        if (c.fogEnd == c.fogStart)
            return distance < c.fogStart ? 1.0f : 0.0f;
        // With start 10 and end 50, a distance of 20 gives 30 / 40 = 0.75.
        return std::clamp((c.fogEnd - distance) / (c.fogEnd - c.fogStart), 0.0f, 1.0f);
    default:
        return 1.0f;
    }
}

// Fixed-function lighting in eye space.
Color light(const VertexContext& c, Vec3 position, const Vec3* normal, const Color* vertexDiffuse,
            const Color* vertexSpecular) {
    // Picks each material colour from the vertex or from the material. A vertex colour is used
    // only if colour vertices are enabled and the vertex has it; otherwise the material's own
    // value stands in.
    auto source = [&](DWORD which, const D3DCOLORVALUE& materialColor) {
        if (c.colorVertex) {
            if (which == D3DMCS_COLOR1 && vertexDiffuse)
                return *vertexDiffuse;
            if (which == D3DMCS_COLOR2 && vertexSpecular)
                return *vertexSpecular;
        }
        return fromValue(materialColor);
    };
    const Color md = source(c.diffuseSource, c.material.Diffuse);
    const Color ma = source(c.ambientSource, c.material.Ambient);
    const Color ms = source(c.specularSource, c.material.Specular);
    const Color me = source(c.emissiveSource, c.material.Emissive);

    Color ambient = c.ambient, diffuse = {0, 0, 0, 0}, specular = {0, 0, 0, 0};
    // The eye is at the origin of eye space. Without a local viewer one fixed direction towards it
    // serves for all vertices, which saves a normalisation.
    const Vec3 toEye =
        c.localViewer ? normalize(Vec3{-position.x, -position.y, -position.z}) : Vec3{0, 0, -1};
    for (const LightEye& l : c.lights) {
        Vec3 toLight;
        float attenuation = 1.0f;
        if (l.type == D3DLIGHT_DIRECTIONAL) {
            // A directional light has no position, so range and attenuation do not apply and the
            // factor stays 1.
            toLight = {-l.direction.x, -l.direction.y, -l.direction.z};
        } else {
            const Vec3 delta = l.position - position;
            const float d = length(delta);
            // Beyond its range a light adds nothing, not even its ambient part.
            if (d > l.range)
                continue;
            // A vertex exactly at the light has no direction to it; zero then gives no diffuse
            // light.
            toLight = d > 0.0f ? Vec3{delta.x / d, delta.y / d, delta.z / d} : Vec3{0, 0, 0};
            // With a0 = 1, a1 = 0 and a2 = 0.25, a distance of 2 gives 1 / (1 + 1) = 0.5. A
            // denominator that is not positive counts as no attenuation.
            const float denominator = l.a0 + l.a1 * d + l.a2 * d * d;
            attenuation = denominator > 0.0f ? 1.0f / denominator : 1.0f;
            if (l.type == D3DLIGHT_SPOT) {
                // rho is the cosine of the angle between the spot's axis and the line to the
                // vertex, so a larger rho is nearer the axis. Outside the outer cone the light is
                // zero and inside the inner cone it is full. Between them, with cosines 0.5 and
                // 0.9, rho = 0.7 gives 0.5, and a falloff of 2 makes that 0.25.
                const float rho = -dot(toLight, l.direction);
                if (rho <= l.cosHalfPhi)
                    attenuation = 0.0f;
                else if (rho < l.cosHalfTheta && l.cosHalfTheta > l.cosHalfPhi)
                    attenuation *=
                        std::pow((rho - l.cosHalfPhi) / (l.cosHalfTheta - l.cosHalfPhi), l.falloff);
            }
        }
        // The ambient part is added before the normal is looked at, so it also reaches vertices
        // that face away or have no normal.
        ambient.r += l.ambient.r * attenuation;
        ambient.g += l.ambient.g * attenuation;
        ambient.b += l.ambient.b * attenuation;
        if (!normal)
            continue;
        const float nl = dot(*normal, toLight);
        // A surface turned away from the light gets no diffuse part, and no highlight either.
        if (nl <= 0.0f)
            continue;
        diffuse.r += l.diffuse.r * nl * attenuation;
        diffuse.g += l.diffuse.g * nl * attenuation;
        diffuse.b += l.diffuse.b * nl * attenuation;
        if (c.specularEnable && c.material.Power > 0.0f) {
            // The highlight follows the half vector between the light and the eye; it is strongest
            // when the normal points along it.
            const float nh = dot(*normal, normalize(toLight + toEye));
            if (nh > 0.0f) {
                const float s = std::pow(nh, c.material.Power) * attenuation;
                specular.r += l.specular.r * s;
                specular.g += l.specular.g * s;
                specular.b += l.specular.b * s;
            }
        }
    }
    Color out;
    out.r = me.r + ma.r * ambient.r + md.r * diffuse.r + ms.r * specular.r;
    out.g = me.g + ma.g * ambient.g + md.g * diffuse.g + ms.g * specular.g;
    out.b = me.b + ma.b * ambient.b + md.b * diffuse.b + ms.b * specular.b;
    // Alpha comes from the diffuse source alone; lights do not change it.
    out.a = md.a;
    // Clamping waits until everything is summed, so several lights can add up before the result is
    // cut to 1.
    out.r = std::clamp(out.r, 0.0f, 1.0f);
    out.g = std::clamp(out.g, 0.0f, 1.0f);
    out.b = std::clamp(out.b, 0.0f, 1.0f);
    out.a = std::clamp(out.a, 0.0f, 1.0f);
    return out;
}

// Turns one untransformed vertex into clip space with its colour, fog, texture coordinates and
// point size. The division by w is left to the caller, because clipping has to come first.
ClipVertex processVertex(const VertexContext& c, const VertexLayout& l, const uint8_t* v) {
    ClipVertex out;
    const Vec3 p = {readFloat(v), readFloat(v + 4), readFloat(v + 8)};
    const Vec4 clip = transformPoint(c.worldViewProjection, p);
    out.x = clip.x, out.y = clip.y, out.z = clip.z, out.w = clip.w;
    // Lighting, fog and point scaling measure from the eye, so they need this position and not the
    // projected one.
    const Vec4 eye4 = transformPoint(c.worldView, p);
    const Vec3 eye = {eye4.x, eye4.y, eye4.z};

    Color diffuseIn, specularIn;
    const bool hasDiffuse = l.diffuse >= 0, hasSpecular = l.specular >= 0;
    if (hasDiffuse)
        diffuseIn = fromArgb(readDword(v + l.diffuse));
    if (hasSpecular)
        specularIn = fromArgb(readDword(v + l.specular));
    Color color;
    if (c.lighting) {
        Vec3 normal;
        // A null normal tells light() to add just emissive and ambient light.
        const Vec3* n = nullptr;
        if (l.normal >= 0) {
            normal = normalize(
                transformDirection(c.normals, {readFloat(v + l.normal), readFloat(v + l.normal + 4),
                                               readFloat(v + l.normal + 8)}));
            n = &normal;
        }
        color = light(c, eye, n, hasDiffuse ? &diffuseIn : nullptr,
                      hasSpecular ? &specularIn : nullptr);
    } else {
        // An unlit vertex without a colour is white, so a texture modulated by it is unchanged.
        color = hasDiffuse ? diffuseIn : Color{1, 1, 1, 1};
    }
    out.r = color.r * 255.0f, out.g = color.g * 255.0f, out.b = color.b * 255.0f;
    out.a = color.a * 255.0f;
    // Range fog uses the true distance to the eye; otherwise the depth along the view axis is
    // used, which is cheaper but changes as the camera turns.
    out.fog = c.fog ? fogFactor(c, c.rangeFog ? length(eye) : eye.z) : 1.0f;
    if (l.texCoord >= 0) {
        out.u = readFloat(v + l.texCoord);
        out.v = readFloat(v + l.texCoord + 4);
    } else {
        out.u = out.v = 0.0f;
    }
    float size = l.pointSize >= 0 ? readFloat(v + l.pointSize) : c.pointSize;
    if (c.pointScale) {
        const float d = length(eye);
        // Size falls with distance as sqrt(1 / q). With A = B = 0, C = 1 and distance 4 the factor
        // is 0.25, so size 0.1 in a viewport 480 high gives 12 pixels. If q is not positive, the
        // largest size is taken.
        const float q = c.scaleA + c.scaleB * d + c.scaleC * d * d;
        size = q > 0.0f ? c.viewportHeight * size * std::sqrt(1.0f / q) : c.pointMax;
    }
    out.pointSize = std::clamp(size, c.pointMin, c.pointMax);
    return out;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Clipping
// ---------------------------------------------------------------------------------------------

// Planes as dot(plane, (x, y, z, w)) >= 0 inside: near, far, and the guard band.
struct Plane {
    float x, y, z, w;
};

inline float planeDistance(const Plane& p, const ClipVertex& v) {
    // The result is positive inside and zero on the plane. It is not a true distance, since the
    // planes are not normalised, but clipping needs just signs and ratios.
    return p.x * v.x + p.y * v.y + p.z * v.z + p.w * v.w;
}

// Blending before the division by w is what keeps colours and texture coordinates correct in
// perspective at a clipped edge.
ClipVertex lerpVertex(const ClipVertex& a, const ClipVertex& b, float t) {
    ClipVertex r;
    const float* pa = &a.x;
    const float* pb = &b.x;
    float* pr = &r.x;
    for (size_t i = 0; i < sizeof(ClipVertex) / sizeof(float); ++i)
        pr[i] = pa[i] + (pb[i] - pa[i]) * t;
    return r;
}

// Sutherland-Hodgman against each plane the polygon crosses.
int clipPolygon(ClipVertex* poly, int count, const Plane* planes, int planeCount,
                ClipVertex* scratch) {
    // The two buffers swap roles after each plane. Clipping a triangle by six planes adds at most
    // one corner per plane, nine in all, so the callers' arrays of 16 suffice.
    ClipVertex* in = poly;
    ClipVertex* out = scratch;
    for (int p = 0; p < planeCount && count > 0; ++p) {
        int n = 0;
        for (int i = 0; i < count; ++i) {
            const ClipVertex& a = in[i];
            // The remainder closes the polygon: the last corner is joined to the first.
            const ClipVertex& b = in[(i + 1) % count];
            const float da = planeDistance(planes[p], a), db = planeDistance(planes[p], b);
            if (da >= 0.0f)
                out[n++] = a;
            // One corner is inside and the other outside, so da - db cannot be zero. With da = 3
            // and db = -1 the crossing lies at t = 0.75.
            if ((da >= 0.0f) != (db >= 0.0f))
                out[n++] = lerpVertex(a, b, da / (da - db));
        }
        std::swap(in, out);
        count = n;
    }
    // After an odd number of passes the result is in scratch, while callers read it from poly.
    if (in != poly)
        std::copy(in, in + count, poly);
    return count;
}

// The three positions snapped to 1/16 pixel: edges shared by two triangles then give exactly
// the same crossing points, and no pixel is drawn twice or missed. False when one is not finite.
bool snapPositions(const ScreenVertex* const v[3], double x[3], double y[3]) {
    for (int i = 0; i < 3; ++i) {
        // Infinity or NaN would survive the rounding and could not be turned into pixel bounds
        // later.
        if (!std::isfinite(v[i]->x) || !std::isfinite(v[i]->y))
            return false;
        // 10.03 * 16 = 160.48 rounds to 160, which is 10.0. Doubles leave room for the products of
        // such coordinates in the edge equations.
        x[i] = std::nearbyint(static_cast<double>(v[i]->x) * 16.0) / 16.0;
        y[i] = std::nearbyint(static_cast<double>(v[i]->y) * 16.0) / 16.0;
    }
    return true;
}

// The attributes the rasteriser interpolates, as it interpolates them (premultiplied by w).
void planeValues(const ScreenVertex& s, float* out) {
    // z and w are already linear across the screen and go in unchanged. s.w holds 1 / w, and the
    // other attributes become linear only when multiplied by it.
    out[AttrZ] = s.z;
    out[AttrW] = s.w;
    out[AttrR] = s.r * s.w;
    out[AttrG] = s.g * s.w;
    out[AttrB] = s.b * s.w;
    out[AttrA] = s.a * s.w;
    out[AttrFog] = s.fog * s.w;
    out[AttrU] = s.u * s.w;
    out[AttrV] = s.v * s.w;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// [SECTION] Triangle set-up
// ---------------------------------------------------------------------------------------------

void setupTriangle(const ScreenVertex& va, const ScreenVertex& vb, const ScreenVertex& vc,
                   const DrawState& state, uint32_t drawIndex, std::vector<Triangle>& out) {
    const ScreenVertex* v[3] = {&va, &vb, &vc};
    double x[3], y[3];
    if (!snapPositions(v, x, y))
        return;
    // Twice the signed area. Screen y points down, so a positive value means clockwise. A zero
    // area covers no pixels and would be a zero divisor in the gradients.
    double area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (area == 0.0)
        return;
    // Swapping two corners makes the triangle clockwise, so that positive edge values mean inside.
    // Culling cannot be done after this, because the original facing is lost; callers do it
    // beforehand.
    if (area < 0.0) {
        std::swap(v[1], v[2]);
        std::swap(x[1], x[2]);
        std::swap(y[1], y[2]);
        area = -area;
    }
    Triangle t;
    t.rectangle = false;
    const double minX = std::min({x[0], x[1], x[2]}), maxX = std::max({x[0], x[1], x[2]});
    const double minY = std::min({y[0], y[1], y[2]}), maxY = std::max({y[0], y[1], y[2]});
    // Pixel centres lie on whole coordinates, so a span from 2.25 to 7.5 covers columns 3 to 7.
    // The right and bottom clip edges are exclusive, hence the - 1.
    t.minX = static_cast<int>(std::max(std::ceil(minX), static_cast<double>(state.clipLeft)));
    t.maxX = static_cast<int>(std::min(std::floor(maxX), state.clipRight - 1.0));
    t.minY = static_cast<int>(std::max(std::ceil(minY), static_cast<double>(state.clipTop)));
    t.maxY = static_cast<int>(std::min(std::floor(maxY), state.clipBottom - 1.0));
    // Nothing is left within the clip rectangle, or the triangle slips between pixel centres.
    if (t.minX > t.maxX || t.minY > t.maxY)
        return;
    // Edge i runs from vertex i to vertex i + 1; E > 0 inside. Top edges (horizontal, inside
    // below) and left edges (inside to the right) own the pixel centres on them.
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        // E(x, y) = a * x + b * y + c is zero on the edge. In the triangle (0,0), (4,0), (0,4) the
        // edges are 4y, 16 - 4x - 4y and 4x, all positive inside.
        const double a = -(y[j] - y[i]), b = x[j] - x[i];
        t.edgeA[i] = a;
        t.edgeB[i] = b;
        t.edgeC[i] = x[i] * y[j] - x[j] * y[i];
        // A horizontal edge has no crossing along a row, so its inverse is set to 0 instead of
        // dividing by zero.
        t.invA[i] = a != 0.0 ? 1.0 / a : 0.0;
        // In that triangle the top edge (a = 0, b = 4) and the left edge (a = 4) are included and
        // the slanted one (a = -4) is not. A neighbour sharing it runs it the other way and owns
        // its pixels.
        t.include[i] = a > 0.0 || (a == 0.0 && b > 0.0);
    }
    // Attribute planes about vertex 0.
    float values[3][AttrCount];
    for (int i = 0; i < 3; ++i)
        planeValues(*v[i], values[i]);
    // Solves the two edge differences for the change per pixel in x and y; the determinant is the
    // area. With corners (0,0), (4,0), (0,4) and values 0, 8, 4 this gives dx = 2 and dy = 1.
    const double dx1 = x[1] - x[0], dy1 = y[1] - y[0], dx2 = x[2] - x[0], dy2 = y[2] - y[0];
    for (int a = 0; a < AttrCount; ++a) {
        const double d1 = values[1][a] - values[0][a], d2 = values[2][a] - values[0][a];
        t.value[a] = values[0][a];
        t.dx[a] = static_cast<float>((d1 * dy2 - d2 * dy1) / area);
        t.dy[a] = static_cast<float>((d2 * dx1 - d1 * dx2) / area);
    }
    // The planes start from the snapped corner, the same position that the edges use.
    t.x0 = static_cast<float>(x[0]);
    t.y0 = static_cast<float>(y[0]);
    t.draw = drawIndex;
    out.push_back(t);
}

void setupRectangle(const ScreenVertex& topLeft, const ScreenVertex& topRight,
                    const ScreenVertex& bottomLeft, const DrawState& state, uint32_t drawIndex,
                    std::vector<Triangle>& out) {
    const ScreenVertex* v[3] = {&topLeft, &topRight, &bottomLeft};
    double x[3], y[3];
    if (!snapPositions(v, x, y))
        return;
    // Three corners are enough: the right side comes from topRight and the bottom from bottomLeft,
    // and the fourth corner is implied.
    const double left = x[0], right = x[1], top = y[0], bottom = y[2];
    if (!(right > left) || !(bottom > top))
        return;
    Triangle t;
    t.rectangle = true;
    // Pixel centres in [left, right) x [top, bottom): the top-left rule of the two triangles.
    t.minX = static_cast<int>(std::max(std::ceil(left), static_cast<double>(state.clipLeft)));
    // A right side at 7.0 ends at column 6, and one at 7.5 ends at column 7, so rectangles that
    // touch do not share a column.
    t.maxX = static_cast<int>(std::min(std::ceil(right) - 1.0, state.clipRight - 1.0));
    t.minY = static_cast<int>(std::max(std::ceil(top), static_cast<double>(state.clipTop)));
    t.maxY = static_cast<int>(std::min(std::ceil(bottom) - 1.0, state.clipBottom - 1.0));
    if (t.minX > t.maxX || t.minY > t.maxY)
        return;
    for (int i = 0; i < 3; ++i) {
        // A rectangle has no slanted edges, so the edge fields get neutral values rather than
        // being left unset.
        t.edgeA[i] = t.edgeB[i] = t.edgeC[i] = t.invA[i] = 0.0;
        t.include[i] = true;
    }
    const float width = static_cast<float>(right - left), height = static_cast<float>(bottom - top);
    float a[AttrCount], b[AttrCount], c[AttrCount];
    planeValues(topLeft, a);
    planeValues(topRight, b);
    planeValues(bottomLeft, c);
    for (int k = 0; k < AttrCount; ++k) {
        t.value[k] = a[k];
        // The sides are parallel to the axes, so each gradient needs one difference. Width and
        // height are above zero after the test above.
        t.dx[k] = (b[k] - a[k]) / width;
        t.dy[k] = (c[k] - a[k]) / height;
    }
    t.x0 = static_cast<float>(left);
    t.y0 = static_cast<float>(top);
    t.draw = drawIndex;
    out.push_back(t);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Draw entry points
// ---------------------------------------------------------------------------------------------

namespace {

// Two pre-transformed triangles v[0..2] and v[3..5] that make one screen-aligned rectangle
// split along a diagonal (text and other screen quads) are set up as that rectangle: the same
// pixels (the top-left rule of both triangles), filled row by row without edge tests. Only
// when both triangles survive culling and every attribute lies on one plane over the four
// corners; returns false to leave them to the triangle path.
bool emitScreenRectangle(const ScreenVertex* v, DWORD cull, const DrawState& state,
                         uint32_t drawIndex, std::vector<Triangle>& out) {
    auto same = [](const ScreenVertex& a, const ScreenVertex& b) {
        // All bytes must match, so a corner at the same place with another colour or texture
        // coordinate does not count as shared.
        return std::memcmp(&a, &b, sizeof a) == 0;
    };
    // The vertex of the second triangle that is not shared with the first.
    int odd = -1, shared = 0;
    for (int k = 3; k < 6; ++k) {
        if (same(v[k], v[0]) || same(v[k], v[1]) || same(v[k], v[2]))
            ++shared;
        else
            odd = k;
    }
    // Two shared corners and one new one are what two halves of a rectangle have.
    if (shared != 2 || odd < 0)
        return false;
    const ScreenVertex* corner[4] = {&v[0], &v[1], &v[2], &v[odd]};
    const float left = std::min({v[0].x, v[1].x, v[2].x}),
                right = std::max({v[0].x, v[1].x, v[2].x});
    const float top = std::min({v[0].y, v[1].y, v[2].y}),
                bottom = std::max({v[0].y, v[1].y, v[2].y});
    if (!(right > left) || !(bottom > top))
        return false;
    // Each corner must sit on an extreme in both x and y and take a place that is still free. Four
    // corners passing this fill all four places.
    const ScreenVertex* at[2][2] = {}; // [bottom][right]
    for (const ScreenVertex* c : corner) {
        const bool isLeft = c->x == left, isTop = c->y == top;
        if ((!isLeft && c->x != right) || (!isTop && c->y != bottom) || at[!isTop][!isLeft])
            return false;
        at[!isTop][!isLeft] = c;
    }
    // The odd corner lies opposite the first triangle's corner that the second lacks, so the
    // shared edge is a diagonal; and both triangles face the way culling keeps.
    auto facing = [](const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c) {
        // The same formula as in emitTriangle, so both paths agree on what is front and back.
        return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    };
    const float f1 = facing(v[0], v[1], v[2]), f2 = facing(v[3], v[4], v[5]);
    // If the two triangles face opposite ways, culling could keep one and drop the other, which a
    // single rectangle cannot show.
    if ((f1 > 0.0f) != (f2 > 0.0f))
        return false;
    if ((cull == D3DCULL_CCW && f1 < 0.0f) || (cull == D3DCULL_CW && f1 > 0.0f))
        return false;
    const ScreenVertex* missing = nullptr; // the first triangle's corner not in the second
    for (int k = 0; k < 3; ++k)
        if (!same(v[k], v[3]) && !same(v[k], v[4]) && !same(v[k], v[5]))
            missing = &v[k];
    // If the two differ in just one coordinate, the triangles share a side of the rectangle rather
    // than a diagonal and would not cover it.
    if (!missing || missing->x == v[odd].x || missing->y == v[odd].y)
        return false;
    float tl[AttrCount], tr[AttrCount], bl[AttrCount], br[AttrCount];
    planeValues(*at[0][0], tl);
    planeValues(*at[0][1], tr);
    planeValues(*at[1][0], bl);
    planeValues(*at[1][1], br);
    for (int a = 0; a < AttrCount; ++a) {
        // On one plane the fourth corner follows from the other three: u values 0, 1 and 0 require
        // 1. The rectangle is drawn from three corners, so a different fourth value would be lost.
        const float expected = tr[a] + bl[a] - tl[a];
        const float scale = std::max({1.0f, std::fabs(tl[a]), std::fabs(tr[a]), std::fabs(bl[a])});
        // The tolerance grows with the size of the values. The negated comparison also rejects
        // NaN.
        if (!(std::fabs(br[a] - expected) <= 1e-5f * scale))
            return false;
    }
    setupRectangle(*at[0][0], *at[0][1], *at[1][0], state, drawIndex, out);
    return true;
}

// A strip or fan of 4 triangles needs 6 vertices. An unknown type gives 0, which draw() takes as
// an error.
UINT vertexCountOf(D3DPRIMITIVETYPE type, UINT primitives) {
    switch (type) {
    case D3DPT_POINTLIST:
        return primitives;
    case D3DPT_LINELIST:
        return primitives * 2;
    case D3DPT_LINESTRIP:
        return primitives + 1;
    case D3DPT_TRIANGLELIST:
        return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return primitives + 2;
    default:
        return 0;
    }
}

} // namespace

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
    auto* buffer = static_cast<VertexBuffer*>(m_state.stream);
    if (!buffer || m_state.streamStride == 0)
        return D3DERR_INVALIDCALL;
    const size_t offset = static_cast<size_t>(startVertex) * m_state.streamStride;
    // An offset equal to the size passes here with no bytes left, and draw() then refuses it if
    // there is anything to draw.
    if (offset > buffer->size())
        return D3DERR_INVALIDCALL;
    return draw(type, primitiveCount, buffer->data() + offset, buffer->size() - offset,
                m_state.streamStride);
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                                UINT vertexStride) {
    if (!vertexData || vertexStride == 0)
        return D3DERR_INVALIDCALL;
    // The array comes without a length, so the size given to draw() is the one that the primitive
    // count implies.
    const UINT count = vertexCountOf(type, primitiveCount);
    const HRESULT hr = draw(type, primitiveCount, static_cast<const uint8_t*>(vertexData),
                            static_cast<size_t>(count) * vertexStride, vertexStride);
    // As with the original, the stream source is unset afterwards.
    SetStreamSource(0, nullptr, 0);
    return hr;
}

// Checks the call, copies the state it needs into a DrawState, transforms the vertices and appends
// set-up triangles plus one command to the queues. Nothing is filled here. Since state and
// vertices are copied, the caller may change both after the call.
HRESULT Device::draw(D3DPRIMITIVETYPE type, UINT primitiveCount, const uint8_t* vertices,
                     size_t available, UINT stride) {
    if (m_recording)
        return D3DERR_INVALIDCALL;
    const UINT vertexCount = vertexCountOf(type, primitiveCount);
    if (vertexCount == 0 && primitiveCount > 0)
        return D3DERR_INVALIDCALL; // unknown primitive type
    // Drawing nothing succeeds. The test also keeps vertexCount - 1 below from wrapping for a
    // point or line list.
    if (primitiveCount == 0)
        return D3D_OK;
    const DWORD* rs = m_state.renderStates;
    // The vertexShader state holds the FVF code here. The low 16 bits of the index state choose
    // the set; the high bits are flags for generated coordinates.
    const VertexLayout layout =
        layoutOf(m_state.vertexShader, m_state.stageStates[0][D3DTSS_TEXCOORDINDEX] & 0xFFFF);
    if (m_state.vertexShader == 0 || static_cast<int>(stride) < layout.size)
        return D3DERR_INVALIDCALL;
    // The last vertex needs just its own elements, not a full stride: 3 vertices with stride 32
    // and size 24 need 88 bytes.
    if (static_cast<size_t>(vertexCount - 1) * stride + layout.size > available)
        return D3DERR_INVALIDCALL; // the vertices would run past the end of the buffer

    // Pixel state of the draw.
    auto state = std::make_unique<DrawState>();
    DrawState& s = *state;
    const D3DVIEWPORT8& vp = m_state.viewport;
    // Everything given in back-buffer pixels goes to render pixels through the mapping (exact
    // and without effect at the back buffer's own size).
    const RenderMapping& map = m_map;
    s.clipLeft = map.edgeX(vp.X);
    s.clipTop = map.edgeY(vp.Y);
    // Adding as double keeps X plus Width from wrapping in 32 bits.
    s.clipRight = map.edgeX(static_cast<double>(vp.X) + vp.Width);
    s.clipBottom = map.edgeY(static_cast<double>(vp.Y) + vp.Height);
    for (int stage = 0; stage < 2; ++stage) {
        const DWORD* ts = m_state.stageStates[stage];
        s.stages[stage] = {ts[D3DTSS_COLOROP], ts[D3DTSS_COLORARG1], ts[D3DTSS_COLORARG2],
                           ts[D3DTSS_ALPHAOP], ts[D3DTSS_ALPHAARG1], ts[D3DTSS_ALPHAARG2]};
    }
    // Stage 0 is counted even when it is disabled; the second stage matters only if its colour
    // operation is on.
    s.stageCount = s.stages[1].colorOp == D3DTOP_DISABLE ? 1 : 2;
    // From here on the draw holds texture references, so leaving early means releasing them, as
    // the exit without triangles does.
    for (int stage = 0; stage < s.stageCount; ++stage)
        fillSampler(s.samplers[stage], m_state.textures[stage], m_state.stageStates[stage], s);
    const bool fogEnable = rs[D3DRS_FOGENABLE] != FALSE;
    // Table fog takes precedence over vertex fog. Either way the factor is worked out per vertex
    // in fogFactor.
    const DWORD fogMode =
        rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE ? rs[D3DRS_FOGTABLEMODE] : rs[D3DRS_FOGVERTEXMODE];
    // Pre-transformed vertices can be fogged without a mode, because they bring their own factor.
    s.fog = fogEnable && (fogMode != D3DFOG_NONE || layout.transformed);
    s.fogColor = rs[D3DRS_FOGCOLOR];
    s.textureFactor = rs[D3DRS_TEXTUREFACTOR];
    s.alphaFunc = rs[D3DRS_ALPHAFUNC];
    s.alphaRef = static_cast<int>(rs[D3DRS_ALPHAREF] & 0xFF);
    s.zFunc = rs[D3DRS_ZFUNC];
    // Coarse depth pays for draws that only test depth (sprites, glows): for draws that write
    // it the tiles would be recomputed behind every span.
    s.coarseDepth = rs[D3DRS_ZENABLE] != D3DZB_FALSE && !m_frame.depth.empty() &&
                    rs[D3DRS_ZWRITEENABLE] == FALSE &&
                    (s.zFunc == D3DCMP_LESS || s.zFunc == D3DCMP_LESSEQUAL);
    s.zWrite = rs[D3DRS_ZWRITEENABLE] != FALSE;
    s.srcBlend = rs[D3DRS_SRCBLEND];
    s.destBlend = rs[D3DRS_DESTBLEND];
    s.blendOp = rs[D3DRS_BLENDOP];
    // Without a depth buffer the depth test is passed as off, whatever the render state says.
    selectPixelStages(s, rs[D3DRS_ZENABLE] != D3DZB_FALSE && !m_frame.depth.empty(),
                      rs[D3DRS_ALPHATESTENABLE] != FALSE, rs[D3DRS_ALPHABLENDENABLE] != FALSE);

    // Vertex state of the draw.
    VertexContext c;
    // Row vectors pass through world first, then view. Lighting needs this product by itself, and
    // the projection is added to a copy.
    c.worldView = multiply(m_state.transforms[kTransformWorld], m_state.transforms[kTransformView]);
    c.worldViewProjection = multiply(c.worldView, m_state.transforms[kTransformProjection]);
    c.normals = normalMatrix(c.worldView);
    c.lighting = rs[D3DRS_LIGHTING] != FALSE;
    // fogFactor needs an eye position, which pre-transformed vertices do not have.
    c.fog = s.fog && !layout.transformed;
    c.fogMode = fogMode;
    // Range distance applies to vertex fog; table fog works from depth.
    c.rangeFog = rs[D3DRS_RANGEFOGENABLE] != FALSE && rs[D3DRS_FOGTABLEMODE] == D3DFOG_NONE;
    c.fogStart = asFloat(rs[D3DRS_FOGSTART]);
    c.fogEnd = asFloat(rs[D3DRS_FOGEND]);
    c.fogDensity = asFloat(rs[D3DRS_FOGDENSITY]);
    c.specularEnable = rs[D3DRS_SPECULARENABLE] != FALSE;
    c.localViewer = rs[D3DRS_LOCALVIEWER] != FALSE;
    c.normalize = rs[D3DRS_NORMALIZENORMALS] != FALSE;
    c.ambient = fromArgb(rs[D3DRS_AMBIENT]);
    c.material = m_state.material;
    c.colorVertex = rs[D3DRS_COLORVERTEX] != FALSE;
    c.diffuseSource = rs[D3DRS_DIFFUSEMATERIALSOURCE];
    c.ambientSource = rs[D3DRS_AMBIENTMATERIALSOURCE];
    c.specularSource = rs[D3DRS_SPECULARMATERIALSOURCE];
    c.emissiveSource = rs[D3DRS_EMISSIVEMATERIALSOURCE];
    if (c.lighting) {
        const D3DMATRIX& view = m_state.transforms[kTransformView];
        for (const auto& [index, slot] : m_state.lights) {
            // Once kMaxLights are collected, further enabled lights are skipped in the order of
            // the container.
            if (!slot.enabled || c.lights.size() >= kMaxLights)
                continue;
            const D3DLIGHT8& l = slot.light;
            LightEye e;
            e.type = l.Type;
            e.diffuse = fromValue(l.Diffuse);
            e.specular = fromValue(l.Specular);
            e.ambient = fromValue(l.Ambient);
            // Lights are given in world space, so they go through the view matrix alone and meet
            // the vertices in eye space.
            const Vec4 p = transformPoint(view, {l.Position.x, l.Position.y, l.Position.z});
            e.position = {p.x, p.y, p.z};
            e.direction =
                normalize(transformDirection(view, {l.Direction.x, l.Direction.y, l.Direction.z}));
            e.range = l.Range;
            e.falloff = l.Falloff;
            e.a0 = l.Attenuation0, e.a1 = l.Attenuation1, e.a2 = l.Attenuation2;
            // Theta and Phi are the full angles of the inner and outer cone, while the test
            // compares angles from the axis.
            e.cosHalfTheta = std::cos(l.Theta * 0.5f);
            e.cosHalfPhi = std::cos(l.Phi * 0.5f);
            c.lights.push_back(e);
        }
    }
    const bool sprites = rs[D3DRS_POINTSPRITEENABLE] != FALSE;
    c.pointSize = asFloat(rs[D3DRS_POINTSIZE]);
    c.pointMin = asFloat(rs[D3DRS_POINTSIZE_MIN]);
    c.pointMax = std::min(asFloat(rs[D3DRS_POINTSIZE_MAX]), 256.0f);
    // Scaling depends on the distance to the eye, so pre-transformed points keep their size in
    // pixels.
    c.pointScale = rs[D3DRS_POINTSCALEENABLE] != FALSE && !layout.transformed;
    c.scaleA = asFloat(rs[D3DRS_POINTSCALE_A]);
    c.scaleB = asFloat(rs[D3DRS_POINTSCALE_B]);
    c.scaleC = asFloat(rs[D3DRS_POINTSCALE_C]);
    c.viewportHeight = static_cast<float>(vp.Height);

    // Transform every vertex once.
    std::vector<ClipVertex> clip(vertexCount);
    // Both arrays share the vertex index. A screen entry is filled for pre-transformed vertices
    // and for those inside all planes; for the others it must not be read. A pre-transformed
    // vertex uses its clip entry for the point size alone.
    std::vector<ScreenVertex> screen(vertexCount);
    const float halfW = static_cast<float>(vp.Width) * 0.5f * map.scaleX;
    const float halfH = static_cast<float>(vp.Height) * 0.5f * map.scaleY;
    const float left = map.mapX(static_cast<float>(vp.X));
    const float top = map.mapY(static_cast<float>(vp.Y));
    const float zScale = vp.MaxZ - vp.MinZ;
    auto toScreen = [&](const ClipVertex& cv) {
        ScreenVertex sv;
        const float invW = 1.0f / cv.w;
        // In a viewport 640 wide at 0, without scaling, x / w = 0.5 gives 1.5 * 320 = 480. The y
        // line subtracts because clip space points up and the screen down.
        sv.x = left + (1.0f + cv.x * invW) * halfW;
        sv.y = top + (1.0f - cv.y * invW) * halfH;
        sv.z = vp.MinZ + cv.z * invW * zScale;
        // Stores 1 / w, the same meaning as the RHW of pre-transformed vertices, so both kinds
        // share the set-up code.
        sv.w = invW;
        sv.r = cv.r, sv.g = cv.g, sv.b = cv.b, sv.a = cv.a;
        sv.fog = cv.fog, sv.u = cv.u, sv.v = cv.v;
        return sv;
    };
    // Pre-transformed vertices count as inside; others get outcodes for the planes below.
    const float guard = 16000.0f / std::max(static_cast<float>(vp.Width) * map.scaleX,
                                            static_cast<float>(vp.Height) * map.scaleY);
    // Near is z >= 0 and far is z <= w. The side planes lie far outside the viewport: at 640
    // pixels wide guard is 25, which is 8000 pixels from the centre. Triangles reaching a little
    // past the screen are thus cut by the pixel bounds and need no clipping.
    const Plane planes[6] = {{0, 0, 1, 0},      {0, 0, -1, 1},    {1, 0, 0, guard},
                             {-1, 0, 0, guard}, {0, 1, 0, guard}, {0, -1, 0, guard}};
    std::vector<uint8_t> outcode(vertexCount, 0);
    for (UINT i = 0; i < vertexCount; ++i) {
        const uint8_t* src = vertices + static_cast<size_t>(i) * stride;
        if (layout.transformed) {
            ScreenVertex& sv = screen[i];
            sv.x = readFloat(src);
            sv.y = readFloat(src + 4);
            if (!map.identity) {
                sv.x = map.mapX(sv.x);
                sv.y = map.mapY(sv.y);
            }
            sv.z = readFloat(src + 8);
            const float rhw = readFloat(src + 12);
            // The attributes are multiplied by this value, so zero or a value that is not finite
            // would destroy them; 1 gives plain linear interpolation.
            sv.w = rhw > 0.0f && std::isfinite(rhw) ? rhw : 1.0f;
            const Color d =
                layout.diffuse >= 0 ? fromArgb(readDword(src + layout.diffuse)) : Color{1, 1, 1, 1};
            sv.r = d.r * 255.0f, sv.g = d.g * 255.0f, sv.b = d.b * 255.0f, sv.a = d.a * 255.0f;
            // Vertex fog of pre-transformed vertices comes in the specular alpha.
            sv.fog = layout.specular >= 0
                         ? static_cast<float>(readDword(src + layout.specular) >> 24) / 255.0f
                         : 1.0f;
            sv.u = layout.texCoord >= 0 ? readFloat(src + layout.texCoord) : 0.0f;
            sv.v = layout.texCoord >= 0 ? readFloat(src + layout.texCoord + 4) : 0.0f;
            ClipVertex& cv = clip[i];
            // Point sizes are read from the clip array for both kinds of vertex, so this one field
            // is filled here.
            cv.pointSize =
                std::clamp(layout.pointSize >= 0 ? readFloat(src + layout.pointSize) : c.pointSize,
                           c.pointMin, c.pointMax);
        } else {
            clip[i] = processVertex(c, layout, src);
            uint8_t code = 0;
            // Bit p is set when the vertex is outside plane p. The negated comparison makes NaN
            // count as outside.
            for (int p = 0; p < 6; ++p)
                if (!(planeDistance(planes[p], clip[i]) >= 0.0f))
                    code |= static_cast<uint8_t>(1u << p);
            outcode[i] = code;
            if (code == 0)
                screen[i] = toScreen(clip[i]);
        }
    }

    // The index this draw will have once it is pushed at the end. Triangles are stamped with it
    // beforehand, so nothing else may be pushed to m_draws in between.
    const uint32_t drawIndex = static_cast<uint32_t>(m_draws.size());
    const uint32_t firstTriangle = static_cast<uint32_t>(m_triangles.size());
    const DWORD cull = rs[D3DRS_CULLMODE];

    auto emitTriangle = [&](UINT i0, UINT i1, UINT i2) {
        // Facing: clockwise on screen is the front. For clip-space vertices the sign of the
        // (x, y, w) determinant gives the facing even for triangles that cross w = 0.
        float facing;
        if (layout.transformed) {
            const ScreenVertex &a = screen[i0], &b = screen[i1], &d = screen[i2];
            facing = (b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y);
        } else {
            const ClipVertex &a = clip[i0], &b = clip[i1], &d = clip[i2];
            // The minus sign makes up for clip-space y pointing up. For w = 1, the points (0,0),
            // (0,1), (1,0) have determinant -1, so facing is 1: clockwise, a front face.
            facing = -(a.x * (b.y * d.w - b.w * d.y) - a.y * (b.x * d.w - b.w * d.x) +
                       a.w * (b.x * d.y - b.y * d.x));
        }
        if (facing == 0.0f || !std::isfinite(facing))
            return;
        // Here positive is clockwise, so D3DCULL_CCW drops the negative ones.
        if ((cull == D3DCULL_CCW && facing < 0.0f) || (cull == D3DCULL_CW && facing > 0.0f))
            return;
        if (layout.transformed) {
            setupTriangle(screen[i0], screen[i1], screen[i2], s, drawIndex, m_triangles);
            return;
        }
        // The union of the outcodes is zero when all three corners are inside, and then their
        // screen positions are ready for use.
        const uint8_t all = outcode[i0] | outcode[i1] | outcode[i2];
        if (all == 0) {
            setupTriangle(screen[i0], screen[i1], screen[i2], s, drawIndex, m_triangles);
            return;
        }
        if (outcode[i0] & outcode[i1] & outcode[i2])
            return; // wholly outside one plane
        // Planes that no corner is outside of cannot cut the triangle, so they are left out.
        Plane crossing[6];
        int crossingCount = 0;
        for (int p = 0; p < 6; ++p)
            if (all & (1u << p))
                crossing[crossingCount++] = planes[p];
        ClipVertex polygon[16], scratch[16];
        polygon[0] = clip[i0], polygon[1] = clip[i1], polygon[2] = clip[i2];
        const int n = clipPolygon(polygon, 3, crossing, crossingCount, scratch);
        if (n < 3)
            return;
        ScreenVertex fan[16];
        // The division by w comes after clipping, when no corner lies in front of the near plane
        // any more.
        for (int k = 0; k < n; ++k)
            fan[k] = toScreen(polygon[k]);
        // A clipped triangle stays convex, so it can be split from its first corner: 5 corners
        // give 3 triangles. All have the facing tested above.
        for (int k = 1; k + 1 < n; ++k)
            setupTriangle(fan[0], fan[k], fan[k + 1], s, drawIndex, m_triangles);
    };

    // Sprites whose transparent texels cannot change the target (blending by source alpha
    // onto the target, no depth write, alpha from the texture alone) are cut down to the part
    // of the texture that has any alpha: the pixels left out would blend to the target itself.
    float spriteU0 = 0.0f, spriteU1 = 1.0f, spriteV0 = 0.0f, spriteV1 = 1.0f;
    if (sprites && type == D3DPT_POINTLIST) {
        const Sampler& sampler = s.samplers[0];
        const DWORD* ts = m_state.stageStates[0];
        auto fromTexture = [&](DWORD arg) { return arg == D3DTA_TEXTURE; };
        // Modulating counts as well, because zero alpha times anything is still zero.
        const bool alphaFromTexture =
            (ts[D3DTSS_ALPHAOP] == D3DTOP_SELECTARG1 && fromTexture(ts[D3DTSS_ALPHAARG1])) ||
            (ts[D3DTSS_ALPHAOP] == D3DTOP_SELECTARG2 && fromTexture(ts[D3DTSS_ALPHAARG2])) ||
            (ts[D3DTSS_ALPHAOP] == D3DTOP_MODULATE &&
             (fromTexture(ts[D3DTSS_ALPHAARG1]) || fromTexture(ts[D3DTSS_ALPHAARG2])));
        const bool blendKeepsTarget =
            rs[D3DRS_ALPHABLENDENABLE] != FALSE && s.srcBlend == D3DBLEND_SRCALPHA &&
            (s.destBlend == D3DBLEND_INVSRCALPHA || s.destBlend == D3DBLEND_ONE) &&
            s.blendOp == D3DBLENDOP_ADD;
        const bool noDepthWrite = !s.zWrite || rs[D3DRS_ZENABLE] == D3DZB_FALSE;
        auto* texture = static_cast<Texture*>(static_cast<IDirect3DTexture8*>(m_state.textures[0]));
        // Point sampling from the top level is required because a linear filter or a smaller level
        // could spread alpha beyond the seen texels. A second stage could change the alpha again.
        if (alphaFromTexture && blendKeepsTarget && noDepthWrite && s.stageCount == 1 && texture &&
            sampler.levelCount > 0 && ts[D3DTSS_COLOROP] != D3DTOP_DISABLE &&
            sampler.minFilter == Filter::Point && sampler.magFilter == Filter::Point &&
            (sampler.mipFilter == 0 || sampler.levelCount == 1)) {
            const TextureLevel& level = texture->levels()[0];
            const float w = static_cast<float>(level.width), h = static_cast<float>(level.height);
            // With 64 texels across and alpha in columns 16 to 47, u runs from 0.25 to 48 / 64 =
            // 0.75. The + 1 takes in the whole last column.
            spriteU0 = static_cast<float>(level.seenLeft) / w;
            spriteU1 = static_cast<float>(level.seenRight + 1) / w;
            spriteV0 = static_cast<float>(level.seenTop) / h;
            spriteV1 = static_cast<float>(level.seenBottom + 1) / h;
            if (level.seenRight < level.seenLeft)
                spriteU0 = spriteU1 = 0.0f; // nothing visible at all
        }
    }

    // Points and lines become screen-aligned quads.
    auto emitQuad = [&](const ScreenVertex& centre, float halfX, float halfY, bool spriteCoords) {
        float u0 = 0.0f, u1 = 1.0f, v0 = 0.0f, v1 = 1.0f;
        if (spriteCoords) {
            // An empty range means that the texture has no alpha at all, so the sprite would
            // change nothing.
            if (!(spriteU1 > spriteU0))
                return;
            u0 = spriteU0, u1 = spriteU1, v0 = spriteV0, v1 = spriteV1;
        }
        ScreenVertex corner[3];
        for (int k = 0; k < 3; ++k) {
            // k = 0, 1, 2 gives top left, top right and bottom left, the order that setupRectangle
            // expects.
            const float u = (k & 1) ? u1 : u0, v = (k & 2) ? v1 : v0;
            corner[k] = centre;
            // The position follows the same fraction as the coordinate, so trimming does not
            // stretch the picture. Centre 100 and half size 32 with u from 0.25 to 0.75 cover 84
            // to 116.
            corner[k].x = centre.x - halfX + 2.0f * halfX * u;
            corner[k].y = centre.y - halfY + 2.0f * halfY * v;
            if (spriteCoords) {
                corner[k].u = u;
                corner[k].v = v;
            }
        }
        setupRectangle(corner[0], corner[1], corner[2], s, drawIndex, m_triangles);
    };

    switch (type) {
    case D3DPT_POINTLIST:
        for (UINT i = 0; i < vertexCount; ++i) {
            // A point outside the near or far plane or behind the eye is dropped whole.
            if (!layout.transformed && (outcode[i] & 3))
                continue;
            // A point whose centre is outside the guard band has no stored screen position, so it
            // is projected here. Its quad may still reach the viewport.
            ScreenVertex centre = layout.transformed ? screen[i] : toScreen(clip[i]);
            const float half = clip[i].pointSize * 0.5f;
            emitQuad(centre, half * map.scaleX, half * map.scaleY, sprites);
        }
        break;
    case D3DPT_LINELIST:
    case D3DPT_LINESTRIP: {
        // A list takes separate pairs of vertices; in a strip each vertex after the first ends one
        // line and starts the next, if there is one.
        const UINT step = type == D3DPT_LINELIST ? 2 : 1;
        for (UINT i = 0; i + 1 < vertexCount; i += step) {
            if (!layout.transformed && (outcode[i] | outcode[i + 1]))
                continue; // lines are drawn only when wholly inside
            const ScreenVertex& a = screen[i];
            const ScreenVertex& b = screen[i + 1];
            const float dx = b.x - a.x, dy = b.y - a.y;
            const float len = std::sqrt(dx * dx + dy * dy);
            // A line without length has no direction to build its width from.
            if (len == 0.0f)
                continue;
            // Half a pixel to either side across the line makes it one back-buffer pixel thick. A
            // horizontal line gets nx = 0 and ny = 0.5.
            const float nx = -dy / len * 0.5f * map.scaleX, ny = dx / len * 0.5f * map.scaleY;
            ScreenVertex q[4] = {a, a, b, b};
            q[0].x += nx, q[0].y += ny, q[1].x -= nx, q[1].y -= ny;
            q[2].x += nx, q[2].y += ny, q[3].x -= nx, q[3].y -= ny;
            // Lines have no facing, so these triangles skip the cull test, and setupTriangle puts
            // their corners in order.
            setupTriangle(q[0], q[1], q[2], s, drawIndex, m_triangles);
            setupTriangle(q[1], q[3], q[2], s, drawIndex, m_triangles);
        }
        break;
    }
    case D3DPT_TRIANGLELIST:
        for (UINT i = 0; i + 2 < vertexCount; i += 3) {
            // Looks ahead six vertices for two triangles that form one rectangle; at the end of
            // the list the single-triangle path takes over.
            if (layout.transformed && i + 5 < vertexCount &&
                emitScreenRectangle(&screen[i], cull, s, drawIndex, m_triangles)) {
                // Skips the second triangle; the loop's own step skips the first.
                i += 3;
                continue;
            }
            emitTriangle(i, i + 1, i + 2);
        }
        break;
    case D3DPT_TRIANGLESTRIP:
        // Every second triangle of a strip runs the other way round: swap to keep the facing.
        for (UINT i = 0; i + 2 < vertexCount; ++i) {
            if (i & 1)
                emitTriangle(i + 1, i, i + 2);
            else
                emitTriangle(i, i + 1, i + 2);
        }
        break;
    case D3DPT_TRIANGLEFAN:
        // All triangles of a fan share vertex 0.
        for (UINT i = 1; i + 1 < vertexCount; ++i)
            emitTriangle(0, i, i + 1);
        break;
    default:
        break;
    }

    const uint32_t count = static_cast<uint32_t>(m_triangles.size()) - firstTriangle;
    // Everything was culled or clipped away, so nothing is queued. The state is dropped here and
    // its texture references have to be given back by hand.
    if (count == 0) {
        for (auto* texture : s.keepAlive)
            texture->Release();
        return D3D_OK;
    }
    Command command{};
    command.kind = Command::Draw;
    // The triangles of this draw lie together in m_triangles, so a start and a count describe
    // them.
    command.firstTriangle = firstTriangle;
    command.triangleCount = count;
    command.draw = drawIndex;
    m_commands.push_back(command);
    // The state moves into the queue along with its texture references, and lands at the index
    // stamped on the triangles.
    m_draws.push_back(std::move(state));
    return D3D_OK;
}

} // namespace d3d8
