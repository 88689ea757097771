// Fonts and text on FreeType and fontconfig.
//
// [SECTION] Face lookup and loading
// [SECTION] Glyphs
// [SECTION] Font objects
// [SECTION] Extents and metrics
// [SECTION] Text output
#include "platform/gdi/gdi_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#if !defined(__EMSCRIPTEN__)
#include <fontconfig/fontconfig.h>
#endif

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// [SECTION] Face lookup and loading

// FreeType's library object is not thread-safe for creating and freeing faces.
std::mutex& LibraryLock() {
    // Constructed on first use and not recursive: code holding it must not call FindFace or
    // destroy a GdiFontFace that has an open face, as either may lock it again.
    static std::mutex lock;
    return lock;
}

FT_Library Library() {
    // Initialisation runs once, and a failure is remembered as null, so callers must test the
    // result. LoadFace calls this with LibraryLock held.
    static FT_Library library = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) {
            return static_cast<FT_Library>(nullptr);
        }
        return l;
    }();
    return library;
}

// Describes the face that was found, which may differ from the one asked for. LoadFace compares
// isBold and isItalic with the request to decide which styles to synthesise. The index picks a
// face within a file that holds several.
struct FaceLocation {
    std::string file;
    int index = 0;
    std::string family;
    bool isBold = false;
    bool isItalic = false;
};

#if defined(__EMSCRIPTEN__)
// The browser build carries its faces in its own file system, under /fonts: the Liberation
// faces, metric-compatible with the Windows ones. The best one for a name, weight and slant is
// the file of the family the name maps to with the style asked for, else another style of it,
// else any face there is.
bool FindFace(const char* name, int weight, bool italic, FaceLocation& out) {
    std::string family = "Sans";
    const std::string lower = [&] {
        std::string s = name;
        for (char& c : s) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return s;
    }();
    // The name must begin with "serif" to count, so "MS Sans Serif" stays with the sans family.
    if (lower.find("times") != std::string::npos || lower.find("serif") == 0 ||
        lower.find("georgia") != std::string::npos) {
        family = "Serif";
    } else if (lower.find("courier") != std::string::npos || lower.find("mono") != std::string::npos ||
               lower.find("consolas") != std::string::npos) {
        family = "Mono";
    }
    const bool bold = weight >= 600; // semibold and heavier, as fontconfig's demibold
    const char* styles[4] = {"Regular", "Bold", "Italic", "BoldItalic"};
    // Bit 0 is bold and bit 1 italic, matching the order of styles. Bold italic is 3 and tries 3,
    // 1, 2, 0: the exact style, then bold, italic and regular. Plain bold tries 1, 1, 0, 0; the
    // repeats only probe a file again.
    const int wanted = (bold ? 1 : 0) + (italic ? 2 : 0);
    const int order[4] = {wanted, wanted & 1, wanted & 2, 0};
    // Family is the outer loop, so another style of the wanted family wins over the right style of
    // a different one. The output is written only when a file opens.
    for (const std::string& f : {family, std::string("Sans"), std::string("Serif"), std::string("Mono")}) {
        for (int style : order) {
            const std::string file = "/fonts/Liberation" + f + "-" + styles[style] + ".ttf";
            if (FILE* probe = std::fopen(file.c_str(), "rb")) {
                std::fclose(probe);
                out.file = file;
                out.index = 0;
                out.family = "Liberation " + f;
                out.isBold = (style & 1) != 0;
                out.isItalic = (style & 2) != 0;
                return true;
            }
        }
    }
    return false;
}
#else
// Asks fontconfig for the best face for a name, weight and slant. Its configuration maps the
// Windows faces to metric-compatible ones (Arial to Liberation Sans, Times New Roman to
// Liberation Serif, ...).
bool FindFace(const char* name, int weight, bool italic, FaceLocation& out) {
    std::lock_guard guard(LibraryLock());
    // FcInit's configuration is freed at exit, so that leak checkers see only our own leaks.
    static const bool initialised = FcInit() == FcTrue && std::atexit(FcFini) == 0;
    if (!initialised) {
        return false;
    }
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) {
        return false;
    }
    // An empty name adds no family, leaving the choice to style and the configured defaults.
    if (name[0] != '\0') {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name));
    }
    // Fontconfig has its own weight scale, so the 100 to 900 value is converted first: 400 becomes
    // 80 and 700 becomes 200.
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitutions must come before the match. The first applies the configured aliases, the
    // second fills in properties still unset. The match is the nearest font available, so it can
    // succeed with another family or style.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) {
        return false;
    }
    FcChar8* file = nullptr;
    FcChar8* family = nullptr;
    int index = 0;
    // These defaults stand if the match does not state a weight or slant, which then counts as
    // regular and upright.
    int matchWeight = FC_WEIGHT_REGULAR;
    int matchSlant = FC_SLANT_ROMAN;
    const bool found = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch;
    if (found) {
        // The strings belong to match, so they are copied before the pattern is destroyed below.
        out.file = reinterpret_cast<const char*>(file);
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        out.index = index;
        if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch) {
            out.family = reinterpret_cast<const char*>(family);
        }
        FcPatternGetInteger(match, FC_WEIGHT, 0, &matchWeight);
        FcPatternGetInteger(match, FC_SLANT, 0, &matchSlant);
        out.isBold = matchWeight >= FC_WEIGHT_DEMIBOLD;
        out.isItalic = matchSlant != FC_SLANT_ROMAN;
    }
    FcPatternDestroy(match);
    return found;
}
#endif

// Windows-1252 bytes 0x80 to 0x9F; 0 where the code page has no character.
constexpr std::array<uint16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Outside 0x80 to 0x9F the byte equals its Unicode code point. Inside, 0x85 reads entry 5 and
// gives 0x2026, while 0x81 gives 0, which GetGlyph treats as no character.
uint32_t CodePoint(unsigned char c) {
    if (c >= 0x80 && c < 0xA0) {
        return kCp1252High[c - 0x80];
    }
    return c;
}

// Pixels are stored top row first without padding. A blank or failed glyph has no coverage, and
// the drawing loops then do nothing.
struct Glyph {
    int advance = 0;       // pixels
    int left = 0, top = 0; // bitmap origin relative to the pen on the baseline (top: upwards)
    int width = 0, rows = 0;
    std::vector<BYTE> coverage; // width x rows, 0 to 255
};

} // namespace

// A face opened and sized for one font, with its metrics in pixels. LoadFace fills in everything
// except the glyphs, which GetGlyph adds on demand. Afterwards only the FreeType face and the
// cache change, and both are guarded by lock.
struct GdiFontFace {
    FT_Face face = nullptr;
    std::string family;
    int ppem = 0;
    LONG ascent = 0;
    LONG descent = 0;
    LONG averageWidth = 0;
    LONG maxWidth = 0;
    LONG underlinePosition = 0; // below the baseline, pixels
    LONG underlineThickness = 1;
    LONG strikeoutPosition = 0; // above the baseline, pixels
    LONG weight = FW_NORMAL;
    bool syntheticBold = false;
    bool syntheticItalic = false;
    bool hardEdged = false;

    std::mutex lock; // guards the face and the glyph cache
    // Indexed by the text byte, not the code point. Entries are never replaced, so references from
    // GetGlyph last as long as the face.
    std::array<std::unique_ptr<Glyph>, 256> glyphs;

    // Freeing a face touches the shared library object, hence the library-wide lock and not this
    // face's own.
    ~GdiFontFace() {
        if (face != nullptr) {
            std::lock_guard guard(LibraryLock());
            FT_Done_Face(face);
        }
    }

    const Glyph& GetGlyph(unsigned char c);
};

// [SECTION] Glyphs

const Glyph& GdiFontFace::GetGlyph(unsigned char c) {
    // Held from lookup to storing, because FreeType loads each glyph into the same slot and
    // another thread's load would overwrite it before the copy is done.
    std::lock_guard guard(lock);
    if (glyphs[c]) {
        return *glyphs[c];
    }
    auto glyph = std::make_unique<Glyph>();
    const uint32_t code = CodePoint(c);
    // The hinting target must agree with the render mode used below: monochrome for hard edges,
    // light for grey coverage.
    const FT_Int32 loadFlags = hardEdged ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_LIGHT;
    if (code != 0 && FT_Load_Char(face, code, loadFlags) == 0) {
        FT_GlyphSlot slot = face->glyph;
        // Slant and emboldening alter the outline in the slot, so they come before rendering.
        // Emboldening also widens the advance, which is why that is read afterwards.
        if (syntheticItalic) {
            FT_GlyphSlot_Oblique(slot);
        }
        if (syntheticBold) {
            FT_GlyphSlot_Embolden(slot);
        }
        // The advance is in 1/64 pixel, and adding 32 rounds to nearest: 480 (7.5 pixels) gives
        // 512 >> 6 = 8, while 479 gives 7.
        glyph->advance = static_cast<int>((slot->advance.x + 32) >> 6);
        if (FT_Render_Glyph(slot, hardEdged ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) == 0) {
            const FT_Bitmap& b = slot->bitmap;
            glyph->left = slot->bitmap_left;
            glyph->top = slot->bitmap_top;
            glyph->width = static_cast<int>(b.width);
            glyph->rows = static_cast<int>(b.rows);
            glyph->coverage.resize(static_cast<size_t>(glyph->width) * glyph->rows);
            for (int y = 0; y < glyph->rows; ++y) {
                // Pitch is the byte distance between rows and can differ from the width because of
                // padding or packed bits, so rows cannot be copied as one block.
                const unsigned char* row = b.buffer + static_cast<ptrdiff_t>(y) * b.pitch;
                for (int x = 0; x < glyph->width; ++x) {
                    BYTE value = 0;
                    if (b.pixel_mode == FT_PIXEL_MODE_MONO) {
                        // Eight pixels share a byte with the leftmost in the highest bit. Pixel 10
                        // is in byte 1, shifted right by 7 - 2 = 5. Set bits become full coverage,
                        // so drawing needs no separate monochrome path.
                        value = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
                    } else if (b.pixel_mode == FT_PIXEL_MODE_GRAY) {
                        value = row[x];
                    }
                    glyph->coverage[static_cast<size_t>(y) * glyph->width + x] = value;
                }
            }
        }
    }
    // Failed and undefined characters are stored as well, so they are not loaded again. One that
    // failed to load has zero advance and draws nothing.
    glyphs[c] = std::move(glyph);
    return *glyphs[c];
}

// [SECTION] Font objects

namespace {

LONG ScaleUp(long units, int ppem, int unitsPerEm) {
    // The small subtraction keeps floating-point noise from lifting an exact result: 1024 units at
    // 16 pixels per 2048 is 8 and must not become 9. A real fraction still rounds up, so 11.77
    // gives 12.
    return static_cast<LONG>(std::ceil(static_cast<double>(units) * ppem / unitsPerEm - 1e-6));
}

LONG ScaleRound(long units, int ppem, int unitsPerEm) {
    return static_cast<LONG>(std::lround(static_cast<double>(units) * ppem / unitsPerEm));
}

// Opens the nearest face, sizes it and derives the pixel metrics. Any failure returns null, and
// the font's destructor then closes a face already opened.
std::shared_ptr<GdiFontFace> LoadFace(const LOGFONTA& logFont) {
    constexpr int kDefaultEmHeight = 13;
    constexpr int kMaxEmHeight = 2048;
    const int weight = logFont.lfWeight == FW_DONTCARE ? FW_NORMAL : logFont.lfWeight;
    const bool italic = logFont.lfItalic != 0;

    FaceLocation location;
    if (!FindFace(logFont.lfFaceName, weight, italic, location)) {
        return nullptr;
    }
    auto font = std::make_shared<GdiFontFace>();
    {
        // Taken only after FindFace has returned, because the fontconfig version locks the same
        // mutex. The scope ends before the later returns, whose cleanup needs the lock to free the
        // face.
        std::lock_guard guard(LibraryLock());
        if (Library() == nullptr ||
            FT_New_Face(Library(), location.file.c_str(), location.index, &font->face) != 0) {
            // Nothing was opened, so null makes the destructor skip FT_Done_Face.
            font->face = nullptr;
            return nullptr;
        }
    }
    FT_Face face = font->face;
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
        return nullptr;
    }
    const int upem = face->units_per_EM;
    long winAscent = face->ascender;
    // FreeType gives the descender as negative below the baseline, while the OS/2 table stores it
    // as positive. Negating makes both count downwards.
    long winDescent = -face->descender;
    long averageUnits = 0;
    long strikeUnits = upem / 4;
    // The Windows metrics in the OS/2 table take precedence when they describe a cell with some
    // height. Otherwise the face's general metrics stay, with the strikeout a quarter em above the
    // baseline and no known average width.
    if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        os2 != nullptr && os2->usWinAscent + os2->usWinDescent > 0) {
        winAscent = os2->usWinAscent;
        winDescent = os2->usWinDescent;
        averageUnits = os2->xAvgCharWidth;
        strikeUnits = os2->yStrikeoutPosition;
    }
    // This sum divides the requested cell height below, so it must be positive.
    if (winAscent + winDescent <= 0) {
        return nullptr;
    }

    // Negative height: the em height; positive: the cell height, ascent plus descent.
    long ppem = kDefaultEmHeight;
    // Zero keeps the default. An lfHeight of -18 means 18 pixels per em. With 2048 units per em
    // and a cell of 1854 + 434 = 2288 units, a height of 20 gives 20 * 2048 / 2288 = 17.9, so 18.
    if (logFont.lfHeight < 0) {
        ppem = -static_cast<long>(logFont.lfHeight);
    } else if (logFont.lfHeight > 0) {
        ppem = std::lround(static_cast<double>(logFont.lfHeight) * upem / (winAscent + winDescent));
    }
    // The lower bound matters because FreeType reads a zero pixel size as "same as the other
    // direction".
    ppem = std::clamp(ppem, 1L, static_cast<long>(kMaxEmHeight));
    long ppemX = ppem;
    // lfWidth asks for an average character width, so horizontal scale is solved from it: 10
    // pixels with an average of 1024 units in 2048 gives 20. Without a width or a known average,
    // the glyphs keep their natural proportions.
    if (logFont.lfWidth > 0 && averageUnits > 0) {
        ppemX = std::lround(static_cast<double>(logFont.lfWidth) * upem / averageUnits);
        ppemX = std::clamp(ppemX, 1L, static_cast<long>(kMaxEmHeight));
    }
    if (FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(ppemX), static_cast<FT_UInt>(ppem)) != 0) {
        return nullptr;
    }
    const int size = static_cast<int>(ppem);
    font->family = location.family;
    font->ppem = size;
    // Vertical metrics scale with size and horizontal ones with ppemX, since the two differ when
    // lfWidth is set. In the example above, 1854 and 434 units at 18 pixels round up to 17 and 4.
    font->ascent = ScaleUp(winAscent, size, upem);
    font->descent = ScaleUp(winDescent, size, upem);
    font->averageWidth =
        averageUnits > 0 ? ScaleRound(averageUnits, static_cast<int>(ppemX), upem) : size / 2;
    font->maxWidth = ScaleUp(face->max_advance_width, static_cast<int>(ppemX), upem);
    // FreeType counts the underline position upwards, so it is negated. The minimum of 1 keeps the
    // line below the baseline and at least one pixel thick at small sizes.
    font->underlinePosition = std::max<LONG>(1, ScaleRound(-face->underline_position, size, upem));
    font->underlineThickness = std::max<LONG>(1, ScaleRound(face->underline_thickness, size, upem));
    font->strikeoutPosition = ScaleRound(strikeUnits, size, upem);
    font->weight = weight;
    // A style is synthesised only when it was asked for and the found face lacks it; otherwise a
    // bold file would be emboldened twice. The threshold of 600 matches the one FindFace uses.
    font->syntheticBold = weight >= 600 && !location.isBold;
    font->syntheticItalic = italic && !location.isItalic;
    font->hardEdged = logFont.lfQuality == NONANTIALIASED_QUALITY;
    return font;
}

std::unique_ptr<HFONT__> MakeFont(const LOGFONTA& logFont) {
    auto font = std::make_unique<HFONT__>();
    font->logFont = logFont;
    // A caller may fill the whole name array, and FindFace reads it as a terminated string.
    font->logFont.lfFaceName[LF_FACESIZE - 1] = '\0';
    font->face = LoadFace(font->logFont);
    // No font is made without a face, so a font from here always has one to draw with.
    if (!font->face) {
        return nullptr;
    }
    return font;
}

// Checks the context and its font for every text call. Callers must test for null before reading
// dc, and the pointer is good only while the selected font lives.
GdiFontFace* SelectedFace(HDC dc) {
    if (!GdiIsLiveDC(dc) || dc->font == nullptr) {
        return nullptr;
    }
    return dc->font->face.get();
}

} // namespace

HFONT GdiMakeStockFont(int index) {
    LOGFONTA logFont{};
    logFont.lfHeight = index == SYSTEM_FONT ? -13 : -11;
    logFont.lfWeight = index == SYSTEM_FONT ? FW_BOLD : FW_NORMAL;
    std::strcpy(logFont.lfFaceName, "Arial");
    // Unlike CreateFontIndirectA, this does not register the object. The result is null when no
    // face could be loaded.
    return MakeFont(logFont).release();
}

HFONT CreateFontIndirectA(const LOGFONTA* logFont) {
    if (logFont == nullptr) {
        return nullptr;
    }
    auto font = MakeFont(*logFont);
    // Registration happens only after the face has loaded, so a failure leaves no handle behind.
    // The released pointer is from then on held through the handle.
    return font ? static_cast<HFONT>(GdiRegisterObject(font.release())) : nullptr;
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR faceName) {
    LOGFONTA logFont{};
    logFont.lfHeight = height;
    logFont.lfWidth = width;
    logFont.lfEscapement = escapement;
    logFont.lfOrientation = orientation;
    logFont.lfWeight = weight;
    // Tested against zero, not cast, because a nonzero value such as 256 would become 0 in a byte.
    logFont.lfItalic = italic ? 1 : 0;
    logFont.lfUnderline = underline ? 1 : 0;
    logFont.lfStrikeOut = strikeOut ? 1 : 0;
    logFont.lfCharSet = static_cast<BYTE>(charSet);
    logFont.lfOutPrecision = static_cast<BYTE>(outPrecision);
    logFont.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    logFont.lfQuality = static_cast<BYTE>(quality);
    logFont.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    if (faceName != nullptr) {
        // Copies at most LF_FACESIZE - 1 characters. The structure starts zeroed, so a longer name
        // is cut and still terminated.
        std::strncpy(logFont.lfFaceName, faceName, LF_FACESIZE - 1);
    }
    return CreateFontIndirectA(&logFont);
}

// [SECTION] Extents and metrics

namespace {

int Advance(GdiFontFace& face, const char* text, int i, const INT* dx) {
    // Caller-supplied spacing replaces the glyph's own advance. Measuring and drawing both come
    // through here, so the measured width matches where the pen ends.
    return dx != nullptr ? dx[i] : face.GetGlyph(static_cast<unsigned char>(text[i])).advance;
}

LONG TextWidth(GdiFontFace& face, const char* text, int count, const INT* dx) {
    LONG width = 0;
    for (int i = 0; i < count; ++i) {
        width += Advance(face, text, i, dx);
    }
    return width;
}

} // namespace

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE* size) {
    GdiFontFace* face = SelectedFace(dc);
    // An empty string may have a null pointer. It measures zero wide but still a full line high.
    if (face == nullptr || size == nullptr || count < 0 || (text == nullptr && count > 0)) {
        return FALSE;
    }
    size->cx = TextWidth(*face, text, count, nullptr);
    size->cy = face->ascent + face->descent;
    return TRUE;
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
    GdiFontFace* face = SelectedFace(dc);
    if (face == nullptr || metrics == nullptr) {
        return FALSE;
    }
    // Reading dc->font needs no further check, since SelectedFace returned a face from it. The
    // italic, underline and strikeout flags below report what was requested, not the style of the
    // face found.
    const LOGFONTA& lf = dc->font->logFont;
    *metrics = TEXTMETRICA{};
    metrics->tmHeight = face->ascent + face->descent;
    metrics->tmAscent = face->ascent;
    metrics->tmDescent = face->descent;
    // The part of the cell beyond the em height: 17 + 4 - 18 = 3. It is held at zero for faces
    // whose cell is smaller than the em.
    metrics->tmInternalLeading = std::max<LONG>(0, metrics->tmHeight - face->ppem);
    metrics->tmAveCharWidth = face->averageWidth;
    metrics->tmMaxCharWidth = face->maxWidth;
    metrics->tmWeight = face->weight;
    metrics->tmDigitizedAspectX = 96;
    metrics->tmDigitizedAspectY = 96;
    metrics->tmFirstChar = 32;
    metrics->tmLastChar = 255;
    metrics->tmDefaultChar = '?';
    metrics->tmBreakChar = ' ';
    metrics->tmItalic = lf.lfItalic;
    metrics->tmUnderlined = lf.lfUnderline;
    metrics->tmStruckOut = lf.lfStrikeOut;
    metrics->tmPitchAndFamily = static_cast<BYTE>(VARIABLE_PITCH | 0x04); // TrueType
    metrics->tmCharSet = lf.lfCharSet;
    return TRUE;
}

int GetTextFaceA(HDC dc, int count, LPSTR name) {
    GdiFontFace* face = SelectedFace(dc);
    if (face == nullptr) {
        return 0;
    }
    if (name == nullptr) {
        // The size query counts the terminator, while the copy below returns the length without
        // it. For a 15-character family the query returns 16, and a count of 11 copies and returns
        // 10.
        return static_cast<int>(face->family.size()) + 1;
    }
    if (count <= 0) {
        return 0;
    }
    // count is at least 1 here, so the subtraction cannot go negative before the cast to an
    // unsigned type.
    const size_t n = std::min(face->family.size(), static_cast<size_t>(count - 1));
    std::memcpy(name, face->family.data(), n);
    name[n] = '\0';
    return static_cast<int>(n);
}

// [SECTION] Text output

namespace {

// The device pixels a text draw may touch: the bitmap, narrowed by an optional rectangle.
struct DrawBounds {
    LONG left, top, right, bottom;
    bool Contains(LONG x, LONG y) const { return x >= left && y >= top && x < right && y < bottom; }
};

void FillRect(HDC dc, const DrawBounds& bounds, RECT r, COLORREF color) {
    // Clipping first keeps every write inside the bitmap and limits the loop to pixels that
    // matter. If nothing is left, or the rectangle is inverted, the loops do not run.
    r.left = std::max(r.left, bounds.left);
    r.top = std::max(r.top, bounds.top);
    r.right = std::min(r.right, bounds.right);
    r.bottom = std::min(r.bottom, bounds.bottom);
    for (LONG y = r.top; y < r.bottom; ++y) {
        for (LONG x = r.left; x < r.right; ++x) {
            if (dc->IsVisible(x, y)) {
                dc->bitmap->SetPixelColor(x, y, color);
            }
        }
    }
}

BYTE Blend(BYTE source, BYTE destination, unsigned coverage) {
    // Adding 127 rounds the division to nearest. Coverage 255 gives exactly the source and 0 the
    // destination; source 200 over 100 at coverage 128 gives (25600 + 12700 + 127) / 255 = 150.
    return static_cast<BYTE>((source * coverage + destination * (255 - coverage) + 127) / 255);
}

void DrawCoverage(HDC dc, const DrawBounds& bounds, LONG x, LONG y, unsigned coverage,
                  COLORREF color) {
    // The bounds test must pass before the direct memory access below, since Row and the pixel
    // offset are used without another range check.
    if (coverage == 0 || !bounds.Contains(x, y) || !dc->IsVisible(x, y)) {
        return;
    }
    HBITMAP b = dc->bitmap;
    if (b->bitsPerPixel == 32 || b->bitsPerPixel == 24) {
        // These formats store blue, green, red in memory. The fourth byte of a 32-bit pixel is
        // left as it was.
        BYTE* p = b->Row(y) + static_cast<size_t>(x) * (b->bitsPerPixel / 8);
        p[0] = Blend(GetBValue(color), p[0], coverage);
        p[1] = Blend(GetGValue(color), p[1], coverage);
        p[2] = Blend(GetRValue(color), p[2], coverage);
        return;
    }
    // Other depths go through the bitmap's colour conversion, so the stored result is what
    // SetPixelColor makes of the blended colour.
    const COLORREF under = b->GetPixelColor(x, y);
    b->SetPixelColor(x, y,
                     RGB(Blend(GetRValue(color), GetRValue(under), coverage),
                         Blend(GetGValue(color), GetGValue(under), coverage),
                         Blend(GetBValue(color), GetBValue(under), coverage)));
}

} // namespace

// Paints from back to front: the opaque rectangle or text background, then the glyphs, then
// underline and strikeout. Every write passes through bounds and the context's clip. Empty text
// with a rectangle still fills it.
BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                 const INT* dx) {
    GdiFontFace* face = SelectedFace(dc);
    if (face == nullptr || (text == nullptr && count > 0)) {
        return FALSE;
    }
    constexpr UINT kMaxCount = 1u << 20;
    // The limit also guarantees that the conversion of count to int below stays positive.
    if (count > kMaxCount) {
        return FALSE;
    }
    HBITMAP bitmap = dc->bitmap;
    DrawBounds bounds{0, 0, bitmap->width, bitmap->height};
    RECT deviceRect{};
    if (rect != nullptr) {
        const POINT a = dc->ToDevice(rect->left, rect->top);
        const POINT b = dc->ToDevice(rect->right, rect->bottom);
        deviceRect = RECT{a.x, a.y, b.x, b.y};
    }
    if (rect != nullptr && (options & ETO_OPAQUE)) {
        FillRect(dc, bounds, deviceRect, dc->backgroundColor);
    }
    // Only narrows the bounds, so later drawing cannot leave the bitmap even if the rectangle
    // reaches beyond it.
    if (rect != nullptr && (options & ETO_CLIPPED)) {
        bounds.left = std::max(bounds.left, deviceRect.left);
        bounds.top = std::max(bounds.top, deviceRect.top);
        bounds.right = std::min(bounds.right, deviceRect.right);
        bounds.bottom = std::min(bounds.bottom, deviceRect.bottom);
    }

    const int n = static_cast<int>(count);
    const LONG width = TextWidth(*face, text, n, dx);
    const UINT align = dc->textAlign;
    const bool updateCurrentPosition = (align & TA_UPDATECP) != 0;
    POINT origin = updateCurrentPosition ? dc->currentPosition : POINT{x, y};
    LONG left = origin.x;
    // TA_CENTER includes the TA_RIGHT bit, so the full value must be compared first or centred
    // text would be treated as right-aligned. Text 50 wide at x = 100 starts at 75 when centred
    // and at 50 when right-aligned.
    if ((align & TA_CENTER) == TA_CENTER) {
        left -= width / 2;
    } else if (align & TA_RIGHT) {
        left -= width;
    }
    // By default y is the top of the cell, so the baseline lies one ascent lower. TA_BASELINE
    // contains the TA_BOTTOM bit, hence the same order of tests as above.
    LONG baseline = origin.y + face->ascent;
    if ((align & TA_BASELINE) == TA_BASELINE) {
        baseline = origin.y;
    } else if (align & TA_BOTTOM) {
        baseline = origin.y - face->descent;
    }
    // Left-aligned text moves the position right by its width, right-aligned text moves it left,
    // and centred text leaves it alone. The origin was copied earlier, so this does not shift the
    // present draw.
    if (updateCurrentPosition) {
        if ((align & TA_CENTER) == TA_LEFT) {
            dc->currentPosition.x += width;
        } else if ((align & TA_CENTER) == TA_RIGHT) {
            dc->currentPosition.x -= width;
        }
    }

    const POINT start = dc->ToDevice(left, baseline);
    // The opaque rectangle already serves as background when given. Otherwise the whole cell is
    // filled, from ascent above the baseline to descent below it and across the full text width.
    if (dc->backgroundMode == OPAQUE && !(rect != nullptr && (options & ETO_OPAQUE))) {
        FillRect(dc, bounds,
                 RECT{start.x, start.y - face->ascent, start.x + width, start.y + face->descent},
                 dc->backgroundColor);
    }
    const COLORREF color = dc->textColor;
    LONG pen = start.x;
    for (int i = 0; i < n; ++i) {
        // The reference stays usable after GetGlyph releases its lock because cached glyphs are
        // never replaced.
        const Glyph& glyph = face->GetGlyph(static_cast<unsigned char>(text[i]));
        const LONG gx = pen + glyph.left;
        // The glyph's top counts upwards and device rows downwards: a baseline at 27 and a top of
        // 12 put the first row at 15.
        const LONG gy = start.y - glyph.top;
        // Skip whole glyphs that lie outside the bounds; clip the rest pixel by pixel.
        if (gx < bounds.right && gy < bounds.bottom && gx + glyph.width > bounds.left &&
            gy + glyph.rows > bounds.top) {
            for (int row = 0; row < glyph.rows; ++row) {
                const BYTE* coverage =
                    glyph.coverage.data() + static_cast<size_t>(row) * glyph.width;
                for (int column = 0; column < glyph.width; ++column) {
                    DrawCoverage(dc, bounds, gx + column, gy + row, coverage[column], color);
                }
            }
        }
        pen += Advance(*face, text, i, dx);
    }

    const LONG lineLeft = start.x;
    const LONG lineRight = start.x + width;
    // Lines use full coverage through the same pixel routine as the glyphs, so they obey the same
    // clipping. They span the measured width, including any caller-supplied spacing.
    auto drawLine = [&](LONG top, LONG thickness) {
        for (LONG ly = top; ly < top + thickness; ++ly) {
            for (LONG lx = lineLeft; lx < lineRight; ++lx) {
                DrawCoverage(dc, bounds, lx, ly, 255, color);
            }
        }
    };
    if (dc->font->logFont.lfUnderline) {
        drawLine(start.y + face->underlinePosition, face->underlineThickness);
    }
    if (dc->font->logFont.lfStrikeOut) {
        // The strikeout offset counts upwards from the baseline, unlike the underline's, and the
        // line borrows the underline's thickness.
        drawLine(start.y - face->strikeoutPosition, face->underlineThickness);
    }
    return TRUE;
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count) {
    // A negative count must be refused before the cast, which would turn -1 into a huge unsigned
    // value.
    if (count < 0) {
        return FALSE;
    }
    return ExtTextOutA(dc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}
