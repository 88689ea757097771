// gen_installer_art: draws the installer's artwork for the art pack "vuk 25" and writes it,
// with the form description that carries it, into a folder (installer/assets in the tree).
//
//   gen_installer_art OUTDIR
//
// Writes skin.bmp (218 x 283), twelve button images <name>_up.bmp, <name>_down.bmp and
// <name>_over.bmp, and TFORM1.dfm, the main form's description in the text form format with
// every bitmap inside it. All bitmaps are 8-bit palettised BMPs with a 40-byte info header.
//
// The skin keeps these properties, which the installer's window shape relies on (the program
// checks them and fails loudly when a change breaks one):
//   - pure fuchsia marks the outside: exactly 1,062 pixels, only in the top 21 and bottom 42
//     rows; the top-left, bottom-left and bottom-right corner pixels are fuchsia, the top-right
//     one is black;
//   - every row has exactly one unbroken run of other colours;
//   - no fuchsia under a button.
// The button images contain no pure white (the buttons' transparent colour).
//
// The output is deterministic: the same fonts give the same bytes.
//
// [SECTION] Index
//   Image and drawing helpers     float RGB canvas, blending, gradients
//   Text                          FreeType glyphs, found through fontconfig
//   Outline                       per-row opaque runs that give exactly 1,062 fuchsia pixels
//   Skin                          background, sun, grid, logo, tray, rim
//   Buttons                       pills drawn over the skin beneath them
//   Palette and BMP               median-cut quantisation, 8-bit BMP writer
//   Form description              TFORM1 in the text form format

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kSkinWidth = 218;
constexpr int kSkinHeight = 283;
constexpr int kFuchsiaCount = 1062;
constexpr int kTopRows = 21;
constexpr int kBottomRows = 42;

struct ButtonLayout {
    const char* name;  // component name in the form
    const char* label; // text on the face
    const char* file;  // file stem
    int left, top, width, height;
};
constexpr std::array<ButtonLayout, 4> kButtons{{
    {"btnInstall", "Install", "install", 17, 266, 59, 15},
    {"btnMusic", "Music", "music", 78, 267, 45, 14},
    {"btnNfo", "Nfo", "nfo", 127, 268, 29, 13},
    {"btnExit", "Exit", "exit", 160, 268, 33, 13},
}};

// --- [SECTION] Image and drawing helpers --------------------------------------------------------

struct Color {
    float r = 0, g = 0, b = 0;
};
Color Mix(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Color Hex(uint32_t rgb) {
    return {float((rgb >> 16) & 255), float((rgb >> 8) & 255), float(rgb & 255)};
}
float Clamp01(float v) {
    return std::min(1.0f, std::max(0.0f, v));
}
float SmoothStep(float e0, float e1, float x) {
    float t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

struct Image {
    int width = 0, height = 0;
    std::vector<Color> pixels;
    Image(int w, int h) : width(w), height(h), pixels(size_t(w) * h) {}
    Color& At(int x, int y) { return pixels[size_t(y) * width + x]; }
    const Color& At(int x, int y) const { return pixels[size_t(y) * width + x]; }
    void Blend(int x, int y, Color c, float alpha) {
        if (x < 0 || y < 0 || x >= width || y >= height || alpha <= 0)
            return;
        At(x, y) = Mix(At(x, y), c, Clamp01(alpha));
    }
};

// --- [SECTION] Text -----------------------------------------------------------------------------

class Font {
public:
    explicit Font(const char* pattern) {
        if (FT_Init_FreeType(&library_))
            throw std::runtime_error("cannot start FreeType");
        std::string path = FindFontFile(pattern);
        if (FT_New_Face(library_, path.c_str(), 0, &face_))
            throw std::runtime_error("cannot open font " + path);
    }
    ~Font() {
        FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Advance width of text at a pixel size, in pixels.
    int Measure(const std::string& text, int pixelSize, int letterSpacing = 0) {
        FT_Set_Pixel_Sizes(face_, 0, pixelSize);
        int width = 0;
        for (char c : text) {
            if (FT_Load_Char(face_, static_cast<unsigned char>(c), FT_LOAD_DEFAULT))
                continue;
            width += static_cast<int>(face_->glyph->advance.x >> 6) + letterSpacing;
        }
        return width - (text.empty() ? 0 : letterSpacing);
    }

    // Calls plot(x, y, coverage) for every covered pixel of text whose baseline starts at
    // (x, baseline).
    template <typename Plot>
    void Render(const std::string& text, int pixelSize, int x, int baseline, Plot plot,
                int letterSpacing = 0) {
        FT_Set_Pixel_Sizes(face_, 0, pixelSize);
        for (char c : text) {
            if (FT_Load_Char(face_, static_cast<unsigned char>(c), FT_LOAD_RENDER))
                continue;
            FT_GlyphSlot glyph = face_->glyph;
            const FT_Bitmap& bm = glyph->bitmap;
            for (unsigned row = 0; row < bm.rows; ++row)
                for (unsigned col = 0; col < bm.width; ++col) {
                    int value = bm.buffer[row * bm.pitch + col];
                    if (value)
                        plot(x + glyph->bitmap_left + int(col),
                             baseline - glyph->bitmap_top + int(row), value / 255.0f);
                }
            x += static_cast<int>(glyph->advance.x >> 6) + letterSpacing;
        }
    }

private:
    static std::string FindFontFile(const char* pattern) {
        FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
        FcConfigSubstitute(nullptr, pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        FcResult result;
        FcPattern* match = FcFontMatch(nullptr, pat, &result);
        std::string path;
        FcChar8* file = nullptr;
        if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
            path = reinterpret_cast<const char*>(file);
        if (match)
            FcPatternDestroy(match);
        FcPatternDestroy(pat);
        if (path.empty())
            throw std::runtime_error(std::string("no font for ") + pattern);
        return path;
    }

    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

// Draws text with a vertical colour gradient between top and bottom rows.
void DrawText(Image& img, Font& font, const std::string& text, int size, int x, int baseline,
              Color top, Color bottom, int y0, int y1, int spacing = 0) {
    font.Render(
        text, size, x, baseline,
        [&](int px, int py, float a) {
            float t = Clamp01(float(py - y0) / float(std::max(1, y1 - y0)));
            img.Blend(px, py, Mix(top, bottom, t), a);
        },
        spacing);
}

// Blurred silhouette of text, for shadows and glows.
void DrawTextGlow(Image& img, Font& font, const std::string& text, int size, int x, int baseline,
                  Color color, float strength, int radius, int spacing = 0) {
    std::vector<float> mask(size_t(img.width) * img.height, 0.0f);
    font.Render(
        text, size, x, baseline,
        [&](int px, int py, float a) {
            if (px >= 0 && py >= 0 && px < img.width && py < img.height)
                mask[size_t(py) * img.width + px] = std::max(mask[size_t(py) * img.width + px], a);
        },
        spacing);
    std::vector<float> blurred(mask.size(), 0.0f);
    for (int y = 0; y < img.height; ++y)
        for (int x0 = 0; x0 < img.width; ++x0) {
            float sum = 0, weight = 0;
            for (int dy = -radius; dy <= radius; ++dy)
                for (int dx = -radius; dx <= radius; ++dx) {
                    int sx = x0 + dx, sy = y + dy;
                    float w = 1.0f / (1.0f + float(dx * dx + dy * dy));
                    weight += w;
                    if (sx >= 0 && sy >= 0 && sx < img.width && sy < img.height)
                        sum += w * mask[size_t(sy) * img.width + sx];
                }
            blurred[size_t(y) * img.width + x0] = sum / weight;
        }
    for (int y = 0; y < img.height; ++y)
        for (int x0 = 0; x0 < img.width; ++x0)
            img.Blend(x0, y, color, blurred[size_t(y) * img.width + x0] * strength);
}

// --- [SECTION] Outline --------------------------------------------------------------------------

struct Run {
    int left = 0, right = kSkinWidth; // opaque pixels [left, right)
};

// The window's outline: a rounded top-left corner, a square top-right corner, and a bottom that
// narrows into a tray under the buttons with rounded corners. The rounding of the last rows takes
// up whatever makes the fuchsia count exactly 1,062.
std::vector<Run> MakeOutline() {
    std::vector<Run> rows(kSkinHeight);
    const float radius = 20.0f;
    for (int y = 0; y < kTopRows; ++y) {
        float dy = radius - (float(y) + 0.5f);
        if (dy > 0)
            rows[y].left = int(std::lround(radius - std::sqrt(radius * radius - dy * dy)));
    }
    // The tray is centred under the buttons, which span x = 17 to 192.
    const int trayLeft = 11, trayRight = 19;
    const int taperStart = kSkinHeight - kBottomRows; // 241
    const int trayStart = 262;
    for (int y = taperStart; y < kSkinHeight; ++y) {
        float t = SmoothStep(float(taperStart - 1), float(trayStart), float(y));
        rows[y].left = int(std::lround(trayLeft * t));
        rows[y].right = kSkinWidth - int(std::lround(trayRight * t));
    }
    auto count = [&] {
        int n = 0;
        for (const Run& r : rows)
            n += kSkinWidth - (r.right - r.left);
        return n;
    };
    // Round the bottom corners, one pixel at a time, bottom rows first, until the count is right.
    const std::array<int, 7> rowsToRound{282, 282, 281, 282, 280, 281, 279};
    const std::array<int, 7> roundLimit{9, 9, 5, 9, 3, 5, 2};
    std::array<int, 7> added{};
    for (int pass = 0; count() < kFuchsiaCount; ++pass) {
        bool grew = false;
        for (size_t i = 0; i < rowsToRound.size() && count() < kFuchsiaCount; ++i) {
            if (added[i] >= roundLimit[i] + pass)
                continue;
            Run& r = rows[rowsToRound[i]];
            if ((added[i] & 1) == 0)
                ++r.left;
            else
                --r.right;
            ++added[i];
            grew = true;
        }
        if (!grew && pass > 40)
            break;
    }
    if (count() != kFuchsiaCount)
        throw std::runtime_error("outline gives " + std::to_string(count()) + " fuchsia pixels");
    return rows;
}

// --- [SECTION] Skin -----------------------------------------------------------------------------

bool Inside(const std::vector<Run>& outline, int x, int y) {
    return y >= 0 && y < kSkinHeight && x >= outline[y].left && x < outline[y].right;
}

Image DrawSkin(const std::vector<Run>& outline, Font& bold, Font& regular) {
    Image img(kSkinWidth, kSkinHeight);
    const Color skyTop = Hex(0x120a33), skyMid = Hex(0x3d1463), skyLow = Hex(0xa02a6e);
    const int horizon = 204;

    // Sky: deep indigo to purple to a warm band above the horizon.
    for (int y = 0; y < kSkinHeight; ++y)
        for (int x = 0; x < kSkinWidth; ++x) {
            float t = float(y) / horizon;
            Color c =
                t < 0.6f ? Mix(skyTop, skyMid, t / 0.6f) : Mix(skyMid, skyLow, (t - 0.6f) / 0.4f);
            img.At(x, y) = c;
        }
    // A few stars, placed by a fixed sequence.
    uint32_t seed = 2525;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int i = 0; i < 70; ++i) {
        int x = int(next() % kSkinWidth), y = 22 + int(next() % 150);
        float a = 0.25f + float(next() % 100) / 160.0f;
        img.Blend(x, y, Hex(0xe8e0ff), a);
        if (i % 9 == 0) {
            img.Blend(x + 1, y, Hex(0xc8c0ff), a * 0.4f);
            img.Blend(x - 1, y, Hex(0xc8c0ff), a * 0.4f);
            img.Blend(x, y + 1, Hex(0xc8c0ff), a * 0.4f);
            img.Blend(x, y - 1, Hex(0xc8c0ff), a * 0.4f);
        }
    }

    // The sun: a disc with a yellow-to-pink gradient, cut by widening bands near its bottom.
    const float sunX = 109.0f, sunY = 170.0f, sunR = 50.0f;
    for (int y = 0; y < horizon; ++y)
        for (int x = 0; x < kSkinWidth; ++x) {
            float dx = float(x) + 0.5f - sunX, dy = float(y) + 0.5f - sunY;
            float d = std::sqrt(dx * dx + dy * dy);
            float glow = std::exp(-std::max(0.0f, d - sunR) / 22.0f) * 0.45f;
            img.Blend(x, y, Hex(0xff4f9a), glow);
            float cover = Clamp01(sunR - d + 0.5f);
            if (cover <= 0)
                continue;
            float rel = (float(y) - (sunY - sunR)) / (2 * sunR);
            if (rel > 0.5f) { // bands
                float bandPos = (rel - 0.5f) * 2.0f;
                float period = 9.0f;
                float phase = std::fmod(float(y) - (sunY), period);
                float gap = 1.0f + bandPos * 5.0f;
                if (phase < gap)
                    continue;
            }
            img.Blend(x, y, Mix(Hex(0xffe66b), Hex(0xff3f8e), Clamp01(rel * 1.1f)), cover);
        }

    // Mountains: two layers of jagged silhouettes on the horizon.
    auto ridge = [](float x, float a, float b, float c) {
        return a * std::sin(x * 0.071f + b) + 0.6f * a * std::sin(x * 0.19f + c) +
               0.3f * a * std::sin(x * 0.43f + b * 2);
    };
    for (int x = 0; x < kSkinWidth; ++x) {
        float back = horizon - 14 - ridge(float(x), 7.0f, 1.3f, 0.2f);
        float front = horizon - 6 - ridge(float(x), 5.0f, 4.1f, 2.7f);
        for (int y = 0; y < horizon; ++y) {
            float fy = float(y) + 0.5f;
            img.Blend(x, y, Mix(Hex(0x3a1a5e), Hex(0x23123f), Clamp01((fy - back) / 20)),
                      Clamp01(fy - back));
            img.Blend(x, y, Mix(Hex(0x1d0f33), Hex(0x140a26), Clamp01((fy - front) / 10)),
                      Clamp01(fy - front));
        }
    }

    // The floor: a dark plane with a glowing perspective grid.
    for (int y = horizon; y < kSkinHeight; ++y) {
        float depth = float(y - horizon) / float(kSkinHeight - horizon);
        for (int x = 0; x < kSkinWidth; ++x)
            img.At(x, y) = Mix(Hex(0x1a0830), Hex(0x07051a), depth);
    }
    for (int y = horizon; y < kSkinHeight; ++y) {
        float z = float(y - horizon) + 0.5f;
        // Vertical grid lines converge on the vanishing point at the horizon's centre.
        for (int x = 0; x < kSkinWidth; ++x) {
            float u = (float(x) + 0.5f - sunX) / z * 6.0f; // ground units
            float f = std::fabs(u - std::round(u / 4.0f) * 4.0f);
            float line = Clamp01(1.0f - f * z / 6.0f);
            img.Blend(x, y, Hex(0x27d6ff), line * 0.6f * SmoothStep(0.0f, 24.0f, z));
        }
        // Horizontal lines at depths 1/z evenly spaced.
        float w = 240.0f / z;
        float g = std::fabs(w - std::round(w / 6.0f) * 6.0f);
        float line = Clamp01(1.0f - g * z * z / 240.0f) * SmoothStep(0.0f, 10.0f, z);
        for (int x = 0; x < kSkinWidth; ++x)
            img.Blend(x, y, Hex(0xff48c8), line * 0.6f);
    }
    for (int x = 0; x < kSkinWidth; ++x) { // horizon glow line
        img.Blend(x, horizon, Hex(0xffb0e8), 0.8f);
        img.Blend(x, horizon - 1, Hex(0xff70c8), 0.35f);
        img.Blend(x, horizon + 1, Hex(0xff70c8), 0.35f);
    }

    // The logo: "vuk" and "25" in large bold letters with a glow and a dark drop shadow.
    const int logoSize = 58, baseline = 86;
    int vukWidth = bold.Measure("vuk", logoSize), numWidth = bold.Measure("25", logoSize);
    int gap = 8;
    int logoX = (kSkinWidth - (vukWidth + gap + numWidth)) / 2;
    int numX = logoX + vukWidth + gap;
    DrawTextGlow(img, bold, "vuk", logoSize, logoX, baseline, Hex(0xff3fa4), 1.6f, 4);
    DrawTextGlow(img, bold, "25", logoSize, numX, baseline, Hex(0x20c8ff), 1.6f, 4);
    auto shadow = [&](const char* t, int x) {
        bold.Render(t, logoSize, x + 2, baseline + 3,
                    [&](int px, int py, float a) { img.Blend(px, py, Hex(0x0a0418), a * 0.85f); });
    };
    shadow("vuk", logoX);
    shadow("25", numX);
    const int capTop = baseline - 42;
    DrawText(img, bold, "vuk", logoSize, logoX, baseline, Hex(0xfff6c0), Hex(0xff7a3c), capTop,
             baseline);
    DrawText(img, bold, "25", logoSize, numX, baseline, Hex(0xe6fbff), Hex(0x2f9cff), capTop - 10,
             baseline);
    // A chrome highlight line across the letters.
    bold.Render("vuk", logoSize, logoX, baseline, [&](int px, int py, float a) {
        if (py == baseline - 20)
            img.Blend(px, py, Hex(0xfffbe8), a * 0.7f);
    });

    // Subtitle, letter-spaced.
    const std::string subtitle = "ART PACK INSTALLER";
    int subSize = 9, spacing = 2;
    int subWidth = regular.Measure(subtitle, subSize, spacing);
    int subX = (kSkinWidth - subWidth) / 2;
    for (int x = 24; x < kSkinWidth - 24; ++x) { // thin rule above and below
        float fade = 1.0f - std::fabs(float(x) - 109.0f) / 85.0f;
        img.Blend(x, 95, Hex(0xff8ad8), fade * 0.8f);
        img.Blend(x, 109, Hex(0x6ad8ff), fade * 0.8f);
    }
    DrawText(img, regular, subtitle, subSize, subX, 106, Hex(0xf4e8ff), Hex(0xd0c0ff), 97, 106,
             spacing);

    // The button tray: a dark bevelled panel behind the buttons.
    const int trayTop = 258;
    for (int y = trayTop; y < kSkinHeight; ++y)
        for (int x = 0; x < kSkinWidth; ++x) {
            float t = float(y - trayTop) / float(kSkinHeight - trayTop);
            img.Blend(x, y, Mix(Hex(0x24183e), Hex(0x0c0818), t), 0.92f);
        }
    for (int x = 0; x < kSkinWidth; ++x) {
        img.Blend(x, trayTop, Hex(0x05030c), 0.9f);
        img.Blend(x, trayTop + 1, Hex(0x9a7ad8), 0.7f);
        img.Blend(x, trayTop + 2, Hex(0x5a4090), 0.4f);
    }
    // A small caption above the tray.
    DrawText(img, regular, "vuk 25", 8, 170, 252, Hex(0xa8d8ff), Hex(0x6aa8ff), 245, 252);

    // The rim: black at the very edge, a light bevel inside it (lit from the top left).
    std::vector<int> ring(size_t(kSkinWidth) * kSkinHeight, 0);
    for (int y = 0; y < kSkinHeight; ++y)
        for (int x = 0; x < kSkinWidth; ++x) {
            if (!Inside(outline, x, y))
                continue;
            bool edge = x == 0 || y == 0 || x == kSkinWidth - 1 || y == kSkinHeight - 1;
            for (int d = 0; d < 4 && !edge; ++d) {
                static const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
                edge = !Inside(outline, x + dx[d], y + dy[d]);
            }
            ring[size_t(y) * kSkinWidth + x] = edge ? 1 : 0;
        }
    for (int y = 0; y < kSkinHeight; ++y)
        for (int x = 0; x < kSkinWidth; ++x) {
            if (!Inside(outline, x, y) || ring[size_t(y) * kSkinWidth + x])
                continue;
            bool lit = false, dark = false;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    int sx = x + dx, sy = y + dy;
                    if (std::abs(dx) + std::abs(dy) > 2)
                        continue;
                    bool out = sx < 0 || sy < 0 || sx >= kSkinWidth || sy >= kSkinHeight ||
                               ring[size_t(sy) * kSkinWidth + sx] || !Inside(outline, sx, sy);
                    if (!out)
                        continue;
                    if (dx < 0 || dy < 0)
                        lit = true;
                    else
                        dark = true;
                }
            if (lit)
                img.Blend(x, y, Hex(0xd8b8ff), 0.75f);
            else if (dark)
                img.Blend(x, y, Hex(0x6a3aa8), 0.6f);
        }
    for (int y = 0; y < kSkinHeight; ++y)
        for (int x = 0; x < kSkinWidth; ++x)
            if (Inside(outline, x, y) && ring[size_t(y) * kSkinWidth + x])
                img.At(x, y) = Color{};
    return img;
}

// --- [SECTION] Buttons --------------------------------------------------------------------------

// A button face: a rounded pill drawn over the piece of skin beneath it, so that its corners
// blend into the tray. Colours stay below pure white.
Image DrawButton(const Image& skin, const ButtonLayout& b, bool over, Font& bold) {
    Image img(b.width, b.height);
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            img.At(x, y) = skin.At(b.left + x, b.top + y);
    const float radius = float(b.height) / 2.0f - 0.5f;
    const Color top = over ? Hex(0x9a5ae0) : Hex(0x3c3f86);
    const Color bottom = over ? Hex(0x4a1c8a) : Hex(0x17183e);
    const Color border = over ? Hex(0xffa8ec) : Hex(0x7d8cf0);
    auto coverage = [&](float px, float py, float inset) {
        // Signed distance to a rounded rectangle (a stadium), shrunk by inset.
        float cx = std::clamp(px, radius + 0.5f, float(b.width) - radius - 0.5f);
        float cy = float(b.height) / 2.0f;
        float d = std::sqrt((px - cx) * (px - cx) + (py - cy) * (py - cy));
        return Clamp01(radius - inset - d + 0.5f);
    };
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            float px = float(x) + 0.5f, py = float(y) + 0.5f;
            float outer = coverage(px, py, 0.0f), inner = coverage(px, py, 1.0f);
            float t = float(y) / float(b.height - 1);
            img.Blend(x, y, border, outer);
            img.Blend(x, y, Mix(top, bottom, t), inner);
            if (y == 2) // gloss line
                img.Blend(x, y, over ? Hex(0xf0c8ff) : Hex(0x8a94e8), inner * 0.5f);
        }
    const int size = b.height >= 15 ? 11 : 10;
    const int textWidth = bold.Measure(b.label, size);
    const int textX = (b.width - textWidth) / 2;
    const int baseline = b.height / 2 + 4;
    const Color ink = over ? Hex(0xfff2a0) : Hex(0xc6ecff);
    bold.Render(b.label, size, textX + 1, baseline + 1,
                [&](int x, int y, float a) { img.Blend(x, y, Hex(0x06040e), a * 0.8f); });
    bold.Render(b.label, size, textX, baseline,
                [&](int x, int y, float a) { img.Blend(x, y, ink, a); });
    return img;
}

// --- [SECTION] Palette and BMP ------------------------------------------------------------------

struct Rgb8 {
    uint8_t r, g, b;
    bool operator==(const Rgb8&) const = default;
};
Rgb8 ToRgb8(Color c) {
    auto q = [](float v) { return uint8_t(std::lround(std::min(255.0f, std::max(0.0f, v)))); };
    return {q(c.r), q(c.g), q(c.b)};
}

struct Indexed {
    int width = 0, height = 0;
    std::vector<Rgb8> palette; // 256 entries
    std::vector<uint8_t> indices;
};

// Median cut over the image's colours into `count` entries, after the fixed ones.
Indexed Quantize(const std::vector<Rgb8>& pixels, int width, int height,
                 const std::vector<Rgb8>& fixed, const std::vector<Rgb8>& forbidden) {
    Indexed out;
    out.width = width;
    out.height = height;
    out.palette = fixed;
    std::vector<Rgb8> free;
    for (const Rgb8& p : pixels)
        if (std::find(fixed.begin(), fixed.end(), p) == fixed.end())
            free.push_back(p);
    std::vector<std::vector<Rgb8>> boxes;
    if (!free.empty())
        boxes.push_back(free);
    const size_t want = 256 - fixed.size();
    auto channel = [](const Rgb8& c, int ch) { return ch == 0 ? c.r : ch == 1 ? c.g : c.b; };
    while (boxes.size() < want) {
        size_t best = boxes.size();
        int bestScore = 0, bestChannel = 0;
        for (size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i].size() < 2)
                continue;
            for (int ch = 0; ch < 3; ++ch) {
                int lo = 255, hi = 0;
                for (const Rgb8& c : boxes[i]) {
                    lo = std::min<int>(lo, channel(c, ch));
                    hi = std::max<int>(hi, channel(c, ch));
                }
                // Weigh by range and, gently, by population, so big smooth areas get entries.
                int score = (hi - lo) * int(std::sqrt(double(boxes[i].size())));
                if (hi > lo && score > bestScore) {
                    bestScore = score;
                    best = i;
                    bestChannel = ch;
                }
            }
        }
        if (best == boxes.size())
            break;
        std::vector<Rgb8>& box = boxes[best];
        std::sort(box.begin(), box.end(), [&](const Rgb8& a, const Rgb8& b) {
            int ca = channel(a, bestChannel), cb = channel(b, bestChannel);
            if (ca != cb)
                return ca < cb;
            return std::tie(a.r, a.g, a.b) < std::tie(b.r, b.g, b.b);
        });
        size_t mid = box.size() / 2;
        // Keep equal values on one side so both halves have a range to split later.
        while (mid < box.size() - 1 && mid > 0 &&
               channel(box[mid], bestChannel) == channel(box[mid - 1], bestChannel))
            ++mid;
        if (mid == box.size() - 1 &&
            channel(box[mid], bestChannel) == channel(box[mid - 1], bestChannel))
            mid = box.size() / 2;
        std::vector<Rgb8> upper(box.begin() + long(mid), box.end());
        box.resize(mid);
        boxes.push_back(std::move(upper));
    }
    for (const auto& box : boxes) {
        if (box.empty())
            continue;
        uint64_t r = 0, g = 0, b = 0;
        for (const Rgb8& c : box) {
            r += c.r;
            g += c.g;
            b += c.b;
        }
        Rgb8 mean{uint8_t((r + box.size() / 2) / box.size()),
                  uint8_t((g + box.size() / 2) / box.size()),
                  uint8_t((b + box.size() / 2) / box.size())};
        while (std::find(forbidden.begin(), forbidden.end(), mean) != forbidden.end())
            mean.g = uint8_t(mean.g == 255 ? 254 : mean.g + 1);
        out.palette.push_back(mean);
    }
    while (out.palette.size() < 256)
        out.palette.push_back(Rgb8{0, 0, 0});
    out.indices.resize(pixels.size());
    std::map<uint32_t, uint8_t> cache;
    for (size_t i = 0; i < pixels.size(); ++i) {
        const Rgb8 p = pixels[i];
        uint32_t key = (uint32_t(p.r) << 16) | (uint32_t(p.g) << 8) | p.b;
        auto it = cache.find(key);
        if (it != cache.end()) {
            out.indices[i] = it->second;
            continue;
        }
        int bestIndex = 0, bestDist = 1 << 30;
        for (size_t k = 0; k < out.palette.size(); ++k) {
            // Fixed entries match only exactly; everything else goes to the nearest free entry.
            if (k < fixed.size()) {
                if (out.palette[k] == p) {
                    bestIndex = int(k);
                    bestDist = -1;
                    break;
                }
                continue;
            }
            int dr = out.palette[k].r - p.r, dg = out.palette[k].g - p.g,
                db = out.palette[k].b - p.b;
            int dist = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
            if (dist < bestDist) {
                bestDist = dist;
                bestIndex = int(k);
            }
        }
        cache[key] = uint8_t(bestIndex);
        out.indices[i] = uint8_t(bestIndex);
    }
    return out;
}

void Put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

// A Windows BMP: 14-byte file header, 40-byte BITMAPINFOHEADER, 256-entry palette, 8-bit rows
// bottom-up, each padded to 4 bytes.
std::vector<uint8_t> EncodeBmp8(const Indexed& img) {
    const uint32_t stride = (uint32_t(img.width) + 3) & ~3u;
    const uint32_t imageSize = stride * uint32_t(img.height);
    const uint32_t offset = 14 + 40 + 256 * 4;
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    Put32(out, offset + imageSize);
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, 40);
    Put32(out, uint32_t(img.width));
    Put32(out, uint32_t(img.height));
    Put16(out, 1);
    Put16(out, 8);
    Put32(out, 0); // BI_RGB
    Put32(out, imageSize);
    Put32(out, 3780); // 96 dpi
    Put32(out, 3780);
    Put32(out, 256);
    Put32(out, 0);
    for (const Rgb8& c : img.palette) {
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
        out.push_back(0);
    }
    for (int y = img.height - 1; y >= 0; --y) {
        for (int x = 0; x < img.width; ++x)
            out.push_back(img.indices[size_t(y) * img.width + x]);
        for (uint32_t p = uint32_t(img.width); p < stride; ++p)
            out.push_back(0);
    }
    return out;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!f)
        throw std::runtime_error("cannot write " + path);
}

// --- [SECTION] Form description -----------------------------------------------------------------

// Binary property data: hex digits, 64 to a line, each line indented.
std::string HexBlock(const std::vector<uint8_t>& data, const std::string& indent) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "{";
    for (size_t i = 0; i < data.size(); ++i) {
        if (i % 32 == 0)
            out += "\n" + indent;
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out + "}";
}

// A bitmap property's data: its length as a 32-bit little-endian word, then the BMP file.
std::vector<uint8_t> BitmapData(const std::vector<uint8_t>& bmp) {
    std::vector<uint8_t> out;
    Put32(out, uint32_t(bmp.size()));
    out.insert(out.end(), bmp.begin(), bmp.end());
    return out;
}

// A picture's data: the graphic's class name as a short string, then the graphic's data.
std::vector<uint8_t> PictureData(const std::vector<uint8_t>& bmp) {
    const std::string cls = "TBitmap";
    std::vector<uint8_t> out{uint8_t(cls.size())};
    out.insert(out.end(), cls.begin(), cls.end());
    std::vector<uint8_t> data = BitmapData(bmp);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::string FormDescription(const std::vector<uint8_t>& skinBmp,
                            const std::vector<std::array<std::vector<uint8_t>, 3>>& buttons) {
    std::string s;
    s += "object Form1: TForm1\n"
         "  Left = 339\n"
         "  Top = 273\n"
         "  BorderStyle = bsSingle\n"
         "  Caption = 'vuk 25 installer'\n"
         "  ClientHeight = 283\n"
         "  ClientWidth = 218\n"
         "  Color = clBtnFace\n"
         "  Font.Charset = DEFAULT_CHARSET\n"
         "  Font.Color = clWindowText\n"
         "  Font.Height = -11\n"
         "  Font.Name = 'MS Sans Serif'\n"
         "  Font.Style = []\n"
         "  OldCreateOrder = False\n"
         "  Position = poDesktopCenter\n"
         "  PixelsPerInch = 96\n"
         "  TextHeight = 13\n"
         "  object ImageForm1: TImageForm\n"
         "    Left = 0\n"
         "    Top = 0\n"
         "    Width = 218\n"
         "    Height = 283\n"
         "    AutoSize = True\n"
         "    Picture.Data = " +
         HexBlock(PictureData(skinBmp), "      ") +
         "\n"
         "    Transparent = True\n"
         "    TransparentColor = clFuchsia\n"
         "    Tolerance = 0\n"
         "    MoveForm = True\n"
         "    SolidControls = False\n"
         "    AutoRender = arColor\n"
         "  end\n";
    for (size_t i = 0; i < kButtons.size(); ++i) {
        const ButtonLayout& b = kButtons[i];
        const std::string indent = "      ";
        s += std::string("  object ") + b.name + ": TBI_ImageButton\n";
        s += "    Left = " + std::to_string(b.left) + "\n";
        s += "    Top = " + std::to_string(b.top) + "\n";
        s += "    Width = " + std::to_string(b.width) + "\n";
        s += "    Height = " + std::to_string(b.height) + "\n";
        s += "    LightColor = clBtnHighlight\n"
             "    ShadowColor = clBtnShadow\n"
             "    GrayedInactive = True\n"
             "    Layout = blGlyphLeft\n"
             "    BevelWidth = 0\n"
             "    GroupIndex = 0\n";
        if (std::string(b.name) == "btnExit")
            s += "    OnClick = btnExitClick\n";
        s += "    Stretch = True\n";
        s += "    UpImage.Data = " + HexBlock(BitmapData(buttons[i][0]), indent) + "\n";
        s += "    TransparentColor = clWhite\n";
        s += "    DownImage.Data = " + HexBlock(BitmapData(buttons[i][1]), indent) + "\n";
        s += "    MouseOverImage.Data = " + HexBlock(BitmapData(buttons[i][2]), indent) + "\n";
        s += "    Transparent = True\n";
        s += "  end\n";
    }
    s += "end\n";
    return s;
}

// --- Checks of the properties the window shape relies on ---------------------------------------

void CheckSkin(const Indexed& skin) {
    const Rgb8 fuchsia{255, 0, 255};
    auto isFuchsia = [&](int x, int y) {
        return skin.palette[skin.indices[size_t(y) * skin.width + x]] == fuchsia;
    };
    int count = 0;
    for (int y = 0; y < skin.height; ++y) {
        int runs = 0;
        bool inRun = false;
        for (int x = 0; x < skin.width; ++x) {
            bool f = isFuchsia(x, y);
            count += f;
            if (f && y >= kTopRows && y < skin.height - kBottomRows)
                throw std::runtime_error("fuchsia outside the top and bottom rows");
            if (!f && !inRun)
                ++runs;
            inRun = !f;
        }
        if (runs != 1)
            throw std::runtime_error("row " + std::to_string(y) + " has " + std::to_string(runs) +
                                     " opaque runs");
    }
    if (count != kFuchsiaCount)
        throw std::runtime_error("skin has " + std::to_string(count) + " fuchsia pixels");
    if (!isFuchsia(0, 0) || !isFuchsia(0, skin.height - 1) ||
        !isFuchsia(skin.width - 1, skin.height - 1))
        throw std::runtime_error("a corner that should be fuchsia is not");
    if (!(skin.palette[skin.indices[size_t(skin.width) - 1]] == Rgb8{0, 0, 0}))
        throw std::runtime_error("the top-right corner is not black");
    for (const ButtonLayout& b : kButtons)
        for (int y = b.top; y < b.top + b.height; ++y)
            for (int x = b.left; x < b.left + b.width; ++x)
                if (isFuchsia(x, y))
                    throw std::runtime_error(std::string("fuchsia under ") + b.name);
}

void CheckButton(const Indexed& img, const ButtonLayout& b) {
    for (uint8_t i : img.indices)
        if (img.palette[i] == Rgb8{255, 255, 255})
            throw std::runtime_error(std::string("white in the image of ") + b.name);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::string(argv[1]) == "--help") {
        std::fprintf(stderr, "usage: gen_installer_art OUTDIR\n"
                             "Draws the installer's skin and button images and writes them with "
                             "the form description TFORM1.dfm into OUTDIR.\n");
        return argc == 2 ? 0 : 2;
    }
    const std::string dir = argv[1];
    try {
        Font bold("Liberation Sans:bold");
        Font regular("Liberation Sans");
        const std::vector<Run> outline = MakeOutline();
        Image skin = DrawSkin(outline, bold, regular);

        const Rgb8 fuchsia{255, 0, 255}, black{0, 0, 0}, white{255, 255, 255};
        std::vector<Rgb8> skinPixels(skin.pixels.size());
        for (int y = 0; y < kSkinHeight; ++y)
            for (int x = 0; x < kSkinWidth; ++x) {
                Rgb8 c = ToRgb8(skin.At(x, y));
                if (c == fuchsia) // never by accident
                    c.g = 1;
                skinPixels[size_t(y) * kSkinWidth + x] = Inside(outline, x, y) ? c : fuchsia;
            }
        Indexed skinIndexed =
            Quantize(skinPixels, kSkinWidth, kSkinHeight, {fuchsia, black}, {fuchsia, black});
        CheckSkin(skinIndexed);
        const std::vector<uint8_t> skinBmp = EncodeBmp8(skinIndexed);
        WriteFile(dir + "/skin.bmp", skinBmp);

        std::vector<std::array<std::vector<uint8_t>, 3>> buttonBmps;
        for (const ButtonLayout& b : kButtons) {
            std::array<std::vector<uint8_t>, 3> set;
            for (int over = 0; over < 2; ++over) {
                Image face = DrawButton(skin, b, over != 0, bold);
                std::vector<Rgb8> px(face.pixels.size());
                for (size_t i = 0; i < px.size(); ++i) {
                    px[i] = ToRgb8(face.pixels[i]);
                    if (px[i] == white)
                        px[i] = Rgb8{254, 254, 254};
                }
                Indexed q = Quantize(px, b.width, b.height, {}, {white});
                CheckButton(q, b);
                std::vector<uint8_t> bmp = EncodeBmp8(q);
                if (over) {
                    set[2] = bmp;
                } else {
                    set[0] = bmp;
                    set[1] = bmp; // the down image is the up image
                }
            }
            WriteFile(dir + "/" + b.file + "_up.bmp", set[0]);
            WriteFile(dir + "/" + b.file + "_down.bmp", set[1]);
            WriteFile(dir + "/" + b.file + "_over.bmp", set[2]);
            buttonBmps.push_back(set);
        }
        const std::string form = FormDescription(skinBmp, buttonBmps);
        WriteFile(dir + "/TFORM1.dfm", std::vector<uint8_t>(form.begin(), form.end()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gen_installer_art: %s\n", e.what());
        FcFini();
        return 1;
    }
    FcFini(); // fontconfig's caches, which it does not free by itself
    return 0;
}
