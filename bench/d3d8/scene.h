// The benchmark scene, made of the intro's kinds of draws: a lit, fogged, textured strip, two
// sets of point sprites, a blended strip without depth test, additive sprites and screen-space
// text. The geometry is built once and drawn by the device and by the OpenGL peer alike.
#pragma once

#include "platform/d3dx8/d3dx8.h"

#include <vector>

struct SceneVertex { // FVF 0x142
    float x, y, z;
    DWORD color;
    float u, v;
};

struct TextVertex { // FVF 0x144
    float x, y, z, rhw;
    DWORD color;
    float u, v;
};

struct SceneData {
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;
    std::vector<SceneVertex> spheroid; // 1200 vertices, triangle strip
    std::vector<SceneVertex> tube;     // 800 vertices, triangle strip
    std::vector<SceneVertex> sparks;   // 1000 sprites, size 15
    std::vector<SceneVertex> column;   // 2000 sprites, size 5
    std::vector<SceneVertex> embers;   // 200 additive sprites, size 1
    std::vector<TextVertex> text;      // 40 lines of glyph quads, 6 vertices each
    std::vector<uint32_t> surface;     // 256 x 256 ARGB picture
    std::vector<uint32_t> sprite;      // 32 x 32 ARGB: white with a round alpha
    std::vector<uint32_t> glyphs;      // 256 x 256 ARGB: white with glyph-like alpha
    D3DXMATRIX view, projection, textView, textProjection;
    D3DXMATRIX tubeWorld;
};

SceneData buildScene();

// Draws one frame of the scene on the device (textures made by makeSceneTextures).
struct SceneTextures {
    IDirect3DTexture8* surface = nullptr;
    IDirect3DTexture8* sprite = nullptr;
    IDirect3DTexture8* glyphs = nullptr;
    IDirect3DVertexBuffer8* textBuffer = nullptr;
};
bool makeSceneTextures(IDirect3DDevice8* device, const SceneData& scene, SceneTextures& out);
void drawSceneFrame(IDirect3DDevice8* device, const SceneData& scene, const SceneTextures& t);
