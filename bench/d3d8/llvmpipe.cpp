// The same scene through OpenGL 1.x fixed function on Mesa's llvmpipe (OSMesa), the frame
// read back each time. Only the benchmark links this.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/osmesa.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include "bench/d3d8/scene.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// Holds the colour as bytes in r, g, b, a order, because glColorPointer reads four unsigned bytes
// in memory order and a packed ARGB word would arrive with its channels shuffled.
struct GlVertex {
    float x, y, z;
    uint8_t r, g, b, a;
    float u, v;
};

// Unpacks each ARGB word by shifts: 0xC0FF0000 becomes r 255, g 0, b 0, a 192. Positions stay in
// Direct3D's left-handed space; the matrices loaded later account for that.
std::vector<GlVertex> toGl(const std::vector<SceneVertex>& in) {
    std::vector<GlVertex> out;
    for (const SceneVertex& v : in)
        out.push_back({v.x, v.y, v.z, static_cast<uint8_t>(v.color >> 16),
                       static_cast<uint8_t>(v.color >> 8), static_cast<uint8_t>(v.color),
                       static_cast<uint8_t>(v.color >> 24), v.u, v.v});
    return out;
}

// Drops rhw, which buildScene sets to 1 for all text, so the positions are already plain 640 x 480
// screen coordinates for the orthographic projection.
std::vector<GlVertex> textToGl(const std::vector<TextVertex>& in) {
    std::vector<GlVertex> out;
    for (const TextVertex& v : in)
        out.push_back({v.x, v.y, v.z, static_cast<uint8_t>(v.color >> 16),
                       static_cast<uint8_t>(v.color >> 8), static_cast<uint8_t>(v.color),
                       static_cast<uint8_t>(v.color >> 24), v.u, v.v});
    return out;
}

// GL_BGRA with unsigned bytes reads 0xAARRGGBB words directly on a little-endian machine. The
// caller owns the returned name, and the texture stays bound.
GLuint texture(const std::vector<uint32_t>& argb, int size, GLenum internalFormat) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), size, size, 0, GL_BGRA,
                 GL_UNSIGNED_BYTE, argb.data());
    // Only level 0 is uploaded. GL's default minifying filter expects mipmaps, so without this
    // line the texture would be incomplete and not be applied.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    return id;
}

// The pointers refer to the vector's own memory, which GL reads at draw time. The vector must be
// non-empty and must stay unchanged until the draw call returns.
void bindArrays(const std::vector<GlVertex>& v) {
    glVertexPointer(3, GL_FLOAT, sizeof(GlVertex), &v[0].x);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(GlVertex), &v[0].r);
    glTexCoordPointer(2, GL_FLOAT, sizeof(GlVertex), &v[0].u);
}

// Point sizes are given for 640 x 480 and grow with the picture, as the device's do.
float pointScale = 1.0f;

// Expects the caller to have set blending, texture, lighting and matrices. Depth writes are
// switched off so that overlapping sprites don't cut each other out, then switched on again, since
// a later glClear of depth also obeys the mask.
void sprites(const std::vector<GlVertex>& v, float size) {
    glDepthMask(GL_FALSE);
    glEnable(GL_POINT_SPRITE);
    // The sprite vertices carry texture coordinates 0, 0. Replacement spreads 0 to 1 across each
    // point; without it a whole sprite would show a single texel.
    glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, GL_TRUE);
    // Direct3D's scale: viewport height x size / distance, so c = 1 / height^2.
    const float attenuation[3] = {0.0f, 0.0f, 1.0f / (480.0f * 480.0f)};
    glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, attenuation);
    glPointParameterf(GL_POINT_SIZE_MIN, 0.0f);
    glPointParameterf(GL_POINT_SIZE_MAX, 64.0f);
    // With this attenuation the drawn size is size x pointScale x 480 / distance. An ember of size
    // 1 seen from 40 units at scale 1 is 12 pixels wide.
    glPointSize(size * pointScale);
    bindArrays(v);
    glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(v.size()));
    glDisable(GL_POINT_SPRITE);
    glDepthMask(GL_TRUE);
}

} // namespace

// Renders frames of width x height (4:3: the scene scaled up) for about `seconds`; returns
// frames per second, or a negative value when OSMesa cannot be set up. The first frame is
// written to `firstFrame` when not null.
double runLlvmpipe(const SceneData& s, double seconds, std::vector<uint32_t>* firstFrame,
                   double* cpuMsPerFrame, int w, int h) {
    // A height of 960 gives 2. This is file-wide state that sprites reads, so it has to be set
    // before the first draw of a run.
    pointScale = static_cast<float>(h) / SceneData::kHeight;
    // Asks for 16 depth bits and no stencil or accumulation buffer.
    OSMesaContext context = OSMesaCreateContextExt(OSMESA_BGRA, 16, 0, 0, nullptr);
    if (!context)
        return -1.0;
    std::vector<uint32_t> buffer(static_cast<size_t>(w) * h), readBack(buffer.size());
    // The context renders straight into buffer, so the vector has to outlive it; the context is
    // destroyed below before the vector goes out of scope.
    if (!OSMesaMakeCurrent(context, buffer.data(), GL_UNSIGNED_BYTE, w, h)) {
        OSMesaDestroyContext(context);
        return -1.0;
    }
    const std::vector<GlVertex> spheroid = toGl(s.spheroid), tube = toGl(s.tube),
                                sparks = toGl(s.sparks), column = toGl(s.column),
                                embers = toGl(s.embers), text = textToGl(s.text);
    // The internal formats follow those makeSceneTextures asks for: 8 bits a channel for the
    // surface, 4 for the sprite and glyphs.
    const GLuint surface = texture(s.surface, 256, GL_RGBA8);
    const GLuint sprite = texture(s.sprite, 32, GL_RGBA4);
    const GLuint glyphs = texture(s.glyphs, 256, GL_RGBA4);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glViewport(0, 0, w, h);
    glDisable(GL_CULL_FACE);
    glShadeModel(GL_SMOOTH);
    // Light 0: red point light at the origin; global ambient dark blue; colour material.
    const float red[4] = {1, 0, 0, 1}, origin[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1};
    const float ambient[4] = {0, 0, 0.5f, 1};
    glLightfv(GL_LIGHT0, GL_AMBIENT, red);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, red);
    glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 1.0f);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
    // The tracking mode is chosen before tracking is enabled. The default mode also covers
    // ambient, so enabling first would replace the white ambient material with the current colour.
    glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_LIGHT0);
    // The vertices have no normals. A zero normal removes the diffuse term, so lit draws get
    // ambient light only: red 1 from the light plus blue 0.5 from the model, (1, 0, 0.5) before
    // texturing.
    glNormal3f(0, 0, 0);
    const float black[4] = {0, 0, 0, 1};
    glFogi(GL_FOG_MODE, GL_EXP2);
    glFogf(GL_FOG_DENSITY, 0.0025f);
    glFogfv(GL_FOG_COLOR, black);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    glDepthFunc(GL_LEQUAL);

    D3DXMATRIX tubeModelView;
    // Row-vector order: world first, then view. GL has one model-view matrix, so the product is
    // made once, outside the timed loop.
    D3DXMatrixMultiply(&tubeModelView, &s.tubeWorld, &s.view);
    int frames = 0;
    timespec cpu0, cpu1;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
    const auto start = std::chrono::steady_clock::now();
    double elapsed = 0.0;
    // At least three frames are drawn however short the time, so a request for 0.01 seconds still
    // gives an average.
    while (elapsed < seconds || frames < 3) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        // A Direct3D matrix for row vectors has the same memory layout as a GL matrix for column
        // vectors, so it is loaded without transposing.
        glLoadMatrixf(&s.projection._11);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(&s.view._11);
        // GL transforms the light position by the model-view matrix current at this call. The view
        // must be loaded first, and loading the tube's matrix later doesn't move the light.
        glLightfv(GL_LIGHT0, GL_POSITION, origin);
        // Spheroid.
        glDisable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_LIGHTING);
        glEnable(GL_FOG);
        glBindTexture(GL_TEXTURE_2D, surface);
        bindArrays(spheroid);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(spheroid.size()));
        // Sprites.
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBindTexture(GL_TEXTURE_2D, sprite);
        glDisable(GL_LIGHTING);
        sprites(sparks, 15.0f);
        sprites(column, 5.0f);
        // Tube.
        glEnable(GL_LIGHTING);
        // Gives source + destination x (1 - source), which can't exceed 1: 0.5 over 0.5 makes
        // 0.75.
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR);
        glBindTexture(GL_TEXTURE_2D, surface);
        glDisable(GL_DEPTH_TEST);
        glLoadMatrixf(&tubeModelView._11);
        bindArrays(tube);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(tube.size()));
        // Text in screen space.
        glDisable(GL_LIGHTING);
        glDisable(GL_FOG);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Top is 0 and bottom is 480, so y runs downwards. The units stay 640 x 480 at any
        // viewport size, which scales the text with the picture.
        glOrtho(0, SceneData::kWidth, SceneData::kHeight, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glBindTexture(GL_TEXTURE_2D, glyphs);
        glBlendFunc(GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR);
        glEnable(GL_ALPHA_TEST);
        // Empty glyph texels are white with alpha 0, and the blend looks at colour, not alpha.
        // Without this test each glyph would fill its whole quad.
        glAlphaFunc(GL_GEQUAL, 8.0f / 255.0f);
        // Batches of 300 vertices are 50 whole glyphs, as on the device: 10560 vertices make 36
        // draws, the last with 60.
        for (size_t first = 0; first < text.size(); first += 300) {
            const size_t count = std::min<size_t>(300, text.size() - first);
            bindArrays(text);
            glDrawArrays(GL_TRIANGLES, static_cast<GLint>(first), static_cast<GLsizei>(count));
        }
        glDisable(GL_ALPHA_TEST);
        // Embers, additive, under the text camera.
        glEnable(GL_FOG);
        glEnable(GL_DEPTH_TEST);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(&s.textProjection._11);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(&s.textView._11);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glBindTexture(GL_TEXTURE_2D, sprite);
        sprites(embers, 1.0f);
        glDisable(GL_BLEND);
        // The frame is read back, as a presentation would copy it out.
        glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, readBack.data());
        if (frames == 0 && firstFrame) {
            firstFrame->resize(readBack.size());
            for (int y = 0; y < h; ++y) // bottom-up rows
                std::copy_n(readBack.data() + static_cast<size_t>(h - 1 - y) * w, w,
                            firstFrame->data() + static_cast<size_t>(y) * w);
        }
        ++frames;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
    if (cpuMsPerFrame)
        *cpuMsPerFrame = (static_cast<double>(cpu1.tv_sec - cpu0.tv_sec) * 1e3 +
                          static_cast<double>(cpu1.tv_nsec - cpu0.tv_nsec) / 1e6) /
                         frames;
    OSMesaDestroyContext(context);
    return frames / elapsed;
}
