// gen_pictures: makes the intro's two pictures and writes them as baseline JFIF JPEG files.
//
//   gen_pictures [OUTDIR]      (default: intro/data)
//
// surface.jpg  256 x 256  a tileable pattern of bevelled metal plates with seams, grime and
//                         rivets; it wraps six times around the spheroid and four times around
//                         the tube, so every noise and cell lattice repeats exactly at the edges.
// sprite.jpg   32 x 32    a soft round glow; the intro turns its green channel into the
//                         particles' alpha, so green falls smoothly to zero before the border.
//
// Everything is computed from fixed seeds: the same program writes the same bytes.

#include <cstddef>
#include <cstdio>

#include <jpeglib.h> // needs size_t and FILE declared first

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Rgb {
    float r, g, b;
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // width * height * 3
};

// ---- random numbers and periodic noise --------------------------------------------------------

uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

float HashUnit(uint32_t x, uint32_t y, uint32_t seed) {
    return static_cast<float>(Hash(x, y, seed) & 0xFFFFFF) / static_cast<float>(0xFFFFFF);
}

float Smooth(float t) {
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

// Value noise on a lattice of period x period cells over the unit square: tiles exactly.
float PeriodicNoise(float u, float v, int period, uint32_t seed) {
    const float x = u * static_cast<float>(period);
    const float y = v * static_cast<float>(period);
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    const float fx = Smooth(x - static_cast<float>(x0));
    const float fy = Smooth(y - static_cast<float>(y0));
    auto at = [&](int ix, int iy) {
        const auto wx = static_cast<uint32_t>(((ix % period) + period) % period);
        const auto wy = static_cast<uint32_t>(((iy % period) + period) % period);
        return HashUnit(wx, wy, seed);
    };
    const float a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
    const float b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
    return a + (b - a) * fy;
}

// Fractal sum of periodic noise, 0..1.
float PeriodicFbm(float u, float v, int period, int octaves, uint32_t seed) {
    float sum = 0.0f;
    float amplitude = 0.5f;
    float norm = 0.0f;
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * PeriodicNoise(u, v, period << i, seed + static_cast<uint32_t>(i));
        norm += amplitude;
        amplitude *= 0.5f;
    }
    return sum / norm;
}

// Cellular pattern on a wrapped grid of cells x cells jittered points: distance to the nearest
// and second nearest point (in cell units) and the id of the nearest cell.
struct CellSample {
    float nearest;
    float second;
    uint32_t id;
};

CellSample PeriodicCells(float u, float v, int cells, uint32_t seed) {
    const float x = u * static_cast<float>(cells);
    const float y = v * static_cast<float>(cells);
    const int cx = static_cast<int>(std::floor(x));
    const int cy = static_cast<int>(std::floor(y));
    CellSample best{1e9f, 1e9f, 0};
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            const int ix = cx + dx;
            const int iy = cy + dy;
            const auto wx = static_cast<uint32_t>(((ix % cells) + cells) % cells);
            const auto wy = static_cast<uint32_t>(((iy % cells) + cells) % cells);
            const float px = static_cast<float>(ix) + 0.15f + 0.7f * HashUnit(wx, wy, seed);
            const float py = static_cast<float>(iy) + 0.15f + 0.7f * HashUnit(wx, wy, seed + 1);
            const float d = std::hypot(px - x, py - y);
            if (d < best.nearest) {
                best.second = best.nearest;
                best.nearest = d;
                best.id = wy * static_cast<uint32_t>(cells) + wx;
            } else if (d < best.second) {
                best.second = d;
            }
        }
    }
    return best;
}

// ---- the surface ------------------------------------------------------------------------------

constexpr int kSurfaceSize = 256;
constexpr int kPlateCells = 6; // plates across one tile

// Height of the plate relief at (u, v): plates raised, seams cut in, a rivet near each plate's
// centre, a little grain.
float SurfaceHeight(float u, float v) {
    const CellSample c = PeriodicCells(u, v, kPlateCells, 11);
    const float edge = c.second - c.nearest; // 0 on a seam
    float h = std::clamp(edge * 9.0f, 0.0f, 1.0f);
    h = Smooth(h);
    const float rivet = std::clamp(1.0f - c.nearest * 9.0f, 0.0f, 1.0f);
    h += 0.35f * rivet * rivet;
    h += 0.06f * PeriodicFbm(u, v, 32, 3, 21);
    return h;
}

Rgb SurfaceColour(float u, float v) {
    const CellSample c = PeriodicCells(u, v, kPlateCells, 11);
    const float tint = HashUnit(c.id, 7, 5); // each plate a slightly different metal
    const float grime = PeriodicFbm(u, v, 8, 4, 31);
    const float rust = std::clamp((PeriodicFbm(u, v, 4, 5, 41) - 0.52f) * 4.0f, 0.0f, 1.0f);
    Rgb base{0.50f + 0.10f * tint, 0.56f + 0.08f * tint, 0.66f + 0.06f * tint};
    const Rgb rustColour{0.62f, 0.34f, 0.20f};
    base.r += (rustColour.r - base.r) * rust * 0.7f;
    base.g += (rustColour.g - base.g) * rust * 0.7f;
    base.b += (rustColour.b - base.b) * rust * 0.7f;
    const float dirt = 0.70f + 0.45f * grime;
    return {base.r * dirt, base.g * dirt, base.b * dirt};
}

Image MakeSurface() {
    Image image{kSurfaceSize, kSurfaceSize, {}};
    image.rgb.resize(static_cast<size_t>(kSurfaceSize * kSurfaceSize * 3));
    const float texel = 1.0f / kSurfaceSize;
    // Relief lit from the upper left; the emboss makes the plates read even under the intro's
    // single red point light.
    const float lx = -0.55f, ly = -0.55f, lz = 0.63f;
    for (int y = 0; y < kSurfaceSize; ++y) {
        for (int x = 0; x < kSurfaceSize; ++x) {
            const float u = (static_cast<float>(x) + 0.5f) * texel;
            const float v = (static_cast<float>(y) + 0.5f) * texel;
            const float h = SurfaceHeight(u, v);
            const float hx = SurfaceHeight(u + texel, v) - SurfaceHeight(u - texel, v);
            const float hy = SurfaceHeight(u, v + texel) - SurfaceHeight(u, v - texel);
            float nx = -hx * 6.0f, ny = -hy * 6.0f, nz = 1.0f;
            const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
            nx /= len;
            ny /= len;
            nz /= len;
            const float diffuse = std::max(0.0f, nx * lx + ny * ly + nz * lz);
            // Kept dark overall: the tube is blended over the scene and the red text is drawn
            // over the tube, so a bright surface would drown the text.
            const float shade = 0.6f * (0.35f + 0.65f * diffuse / lz) * (0.55f + 0.45f * h);
            const Rgb colour = SurfaceColour(u, v);
            const size_t at = static_cast<size_t>((y * kSurfaceSize + x) * 3);
            image.rgb[at + 0] =
                static_cast<uint8_t>(std::clamp(colour.r * shade, 0.0f, 1.0f) * 255.0f + 0.5f);
            image.rgb[at + 1] =
                static_cast<uint8_t>(std::clamp(colour.g * shade, 0.0f, 1.0f) * 255.0f + 0.5f);
            image.rgb[at + 2] =
                static_cast<uint8_t>(std::clamp(colour.b * shade, 0.0f, 1.0f) * 255.0f + 0.5f);
        }
    }
    return image;
}

// ---- the sprite -------------------------------------------------------------------------------

constexpr int kSpriteSize = 32;

Image MakeSprite() {
    Image image{kSpriteSize, kSpriteSize, {}};
    image.rgb.resize(static_cast<size_t>(kSpriteSize * kSpriteSize * 3));
    const float centre = (kSpriteSize - 1) * 0.5f;
    const float radius = kSpriteSize * 0.5f - 1.0f; // zero one texel inside the border
    for (int y = 0; y < kSpriteSize; ++y) {
        for (int x = 0; x < kSpriteSize; ++x) {
            const float d =
                std::hypot(static_cast<float>(x) - centre, static_cast<float>(y) - centre) / radius;
            // A bright core inside a wide halo, both falling to exactly zero at the rim.
            const float rim = std::clamp(1.0f - d * d, 0.0f, 1.0f);
            const float halo = rim * rim;
            const float core = std::exp(-d * d * 9.0f);
            const float glow = std::clamp(0.55f * halo + 0.45f * core * rim, 0.0f, 1.0f);
            const size_t at = static_cast<size_t>((y * kSpriteSize + x) * 3);
            image.rgb[at + 0] = static_cast<uint8_t>(std::pow(glow, 0.7f) * 255.0f + 0.5f);
            image.rgb[at + 1] = static_cast<uint8_t>(glow * 255.0f + 0.5f);
            image.rgb[at + 2] = static_cast<uint8_t>(std::pow(glow, 1.6f) * 255.0f + 0.5f);
        }
    }
    return image;
}

// ---- JPEG output ------------------------------------------------------------------------------

bool WriteJpeg(const std::string& path, const Image& image, int quality, bool fullChroma) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "gen_pictures: cannot write %s\n", path.c_str());
        return false;
    }
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(image.width);
    cinfo.image_height = static_cast<JDIMENSION>(image.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE); // baseline quantisation tables
    cinfo.write_JFIF_header = TRUE;
    cinfo.optimize_coding = TRUE; // still baseline: only the Huffman tables are tuned
    if (fullChroma) {
        // The sprite's alpha comes from green; keep colour at full resolution so that the
        // conversion to YCbCr and back does not smear it.
        cinfo.comp_info[0].h_samp_factor = 1;
        cinfo.comp_info[0].v_samp_factor = 1;
    }
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&image.rgb[static_cast<size_t>(cinfo.next_scanline) *
                                                       static_cast<size_t>(image.width) * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    const bool ok = std::fclose(file) == 0;
    if (!ok) {
        std::fprintf(stderr, "gen_pictures: cannot finish %s\n", path.c_str());
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && std::string(argv[1]) == "--help")) {
        std::fprintf(stderr, "usage: gen_pictures [OUTDIR]   (default intro/data)\n");
        return argc == 2 ? 0 : 2;
    }
    const std::string dir = argc == 2 ? argv[1] : "intro/data";
    if (!WriteJpeg(dir + "/surface.jpg", MakeSurface(), 88, false)) {
        return 1;
    }
    if (!WriteJpeg(dir + "/sprite.jpg", MakeSprite(), 95, true)) {
        return 1;
    }
    std::printf("wrote %s/surface.jpg and %s/sprite.jpg\n", dir.c_str(), dir.c_str());
    return 0;
}
