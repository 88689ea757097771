// CTextureFont: atlas sizes, layout and texels; batching, states and placement of the draws.
#include "tests/d3d8/device_setup.h"
#include "intro/effects/texture_font.h"
#include "platform/d3d8/recording_device.h"
#include "platform/gdi/wingdi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A device that passes everything on but reports a smaller largest texture.
class SmallTextureDevice final : public IDirect3DDevice8 {
public:
    // The inner device is borrowed: no reference is taken here and none is given back, so it must
    // outlive this wrapper.
    SmallTextureDevice(IDirect3DDevice8* inner, DWORD maxTextureWidth)
        : d(inner), maxWidth(maxTextureWidth) {}
    // The inner device fills the whole structure first and the two size limits are then
    // overwritten; done the other way round, the real limits would win. The other capabilities
    // stay those of the real device.
    HRESULT GetDeviceCaps(D3DCAPS8* caps) override {
        const HRESULT hr = d->GetDeviceCaps(caps);
        caps->MaxTextureWidth = caps->MaxTextureHeight = maxWidth;
        return hr;
    }
    // Everything else is forwarded.
    ULONG AddRef() override { return 1; }
    // The constant counts mean that a Release never destroys the wrapper, which therefore can live
    // on the stack. References taken through it do not reach the inner device either.
    ULONG Release() override { return 1; }
    HRESULT TestCooperativeLevel() override { return d->TestCooperativeLevel(); }
    UINT GetAvailableTextureMem() override { return d->GetAvailableTextureMem(); }
    HRESULT GetDirect3D(IDirect3D8** p) override { return d->GetDirect3D(p); }
    HRESULT GetDisplayMode(D3DDISPLAYMODE* m) override { return d->GetDisplayMode(m); }
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* p) override {
        return d->GetCreationParameters(p);
    }
    HRESULT Reset(D3DPRESENT_PARAMETERS* p) override { return d->Reset(p); }
    HRESULT Present(const RECT* a, const RECT* b, HWND w, const RGNDATA* r) override {
        return d->Present(a, b, w, r);
    }
    HRESULT GetBackBuffer(UINT i, D3DBACKBUFFER_TYPE t, IDirect3DSurface8** s) override {
        return d->GetBackBuffer(i, t, s);
    }
    // The limit is only reported by GetDeviceCaps and not enforced here: a request for a larger
    // texture still goes to the inner device. A caller has to read the capabilities to stay within
    // the limit.
    HRESULT CreateTexture(UINT w, UINT h, UINT l, DWORD u, D3DFORMAT f, D3DPOOL p,
                          IDirect3DTexture8** t) override {
        return d->CreateTexture(w, h, l, u, f, p, t);
    }
    HRESULT CreateVertexBuffer(UINT l, DWORD u, DWORD f, D3DPOOL p,
                               IDirect3DVertexBuffer8** v) override {
        return d->CreateVertexBuffer(l, u, f, p, v);
    }
    HRESULT BeginScene() override { return d->BeginScene(); }
    HRESULT EndScene() override { return d->EndScene(); }
    HRESULT Clear(DWORD n, const D3DRECT* r, DWORD f, D3DCOLOR c, float z, DWORD s) override {
        return d->Clear(n, r, f, c, z, s);
    }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE s, const D3DMATRIX* m) override {
        return d->SetTransform(s, m);
    }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE s, D3DMATRIX* m) override {
        return d->GetTransform(s, m);
    }
    HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE s, const D3DMATRIX* m) override {
        return d->MultiplyTransform(s, m);
    }
    HRESULT SetViewport(const D3DVIEWPORT8* v) override { return d->SetViewport(v); }
    HRESULT GetViewport(D3DVIEWPORT8* v) override { return d->GetViewport(v); }
    HRESULT SetMaterial(const D3DMATERIAL8* m) override { return d->SetMaterial(m); }
    HRESULT GetMaterial(D3DMATERIAL8* m) override { return d->GetMaterial(m); }
    HRESULT SetLight(DWORD i, const D3DLIGHT8* l) override { return d->SetLight(i, l); }
    HRESULT GetLight(DWORD i, D3DLIGHT8* l) override { return d->GetLight(i, l); }
    HRESULT LightEnable(DWORD i, BOOL e) override { return d->LightEnable(i, e); }
    HRESULT GetLightEnable(DWORD i, BOOL* e) override { return d->GetLightEnable(i, e); }
    HRESULT SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override {
        return d->SetRenderState(s, v);
    }
    HRESULT GetRenderState(D3DRENDERSTATETYPE s, DWORD* v) override {
        return d->GetRenderState(s, v);
    }
    HRESULT BeginStateBlock() override { return d->BeginStateBlock(); }
    HRESULT EndStateBlock(DWORD* t) override { return d->EndStateBlock(t); }
    HRESULT ApplyStateBlock(DWORD t) override { return d->ApplyStateBlock(t); }
    HRESULT CaptureStateBlock(DWORD t) override { return d->CaptureStateBlock(t); }
    HRESULT DeleteStateBlock(DWORD t) override { return d->DeleteStateBlock(t); }
    HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE t, DWORD* k) override {
        return d->CreateStateBlock(t, k);
    }
    HRESULT GetTexture(DWORD s, IDirect3DBaseTexture8** t) override { return d->GetTexture(s, t); }
    HRESULT SetTexture(DWORD s, IDirect3DBaseTexture8* t) override { return d->SetTexture(s, t); }
    HRESULT GetTextureStageState(DWORD s, D3DTEXTURESTAGESTATETYPE t, DWORD* v) override {
        return d->GetTextureStageState(s, t, v);
    }
    HRESULT SetTextureStageState(DWORD s, D3DTEXTURESTAGESTATETYPE t, DWORD v) override {
        return d->SetTextureStageState(s, t, v);
    }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE t, UINT s, UINT n) override {
        return d->DrawPrimitive(t, s, n);
    }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE t, UINT n, const void* v, UINT s) override {
        return d->DrawPrimitiveUP(t, n, v, s);
    }
    HRESULT SetVertexShader(DWORD h) override { return d->SetVertexShader(h); }
    HRESULT GetVertexShader(DWORD* h) override { return d->GetVertexShader(h); }
    HRESULT SetStreamSource(UINT s, IDirect3DVertexBuffer8* v, UINT n) override {
        return d->SetStreamSource(s, v, n);
    }
    HRESULT GetStreamSource(UINT s, IDirect3DVertexBuffer8** v, UINT* n) override {
        return d->GetStreamSource(s, v, n);
    }

private:
    IDirect3DDevice8* d;
    // One value serves as both the width and the height limit.
    DWORD maxWidth;
};

// The CPU device, windowed 640 x 480, shared by the tests of this file.
IDirect3DDevice8* RealDevice() {
    // The static is set on the first call and keeps its value until the process ends. A failed
    // creation is remembered as null too, so it is not tried again. Since the device is shared,
    // states that one test leaves behind are seen by the next.
    static IDirect3DDevice8* device = CreateTestDevice(Direct3DCreate8(D3D_SDK_VERSION));
    return device;
}

// The cell GDI gives a character of Arial at a pixel height.
SIZE GdiCell(int pixelHeight, bool bold, char c) {
    HDC dc = CreateCompatibleDC(nullptr);
    // A negative height asks for the height of the characters without internal leading; a positive
    // one would ask for the height of the whole cell and give a smaller font. The face, quality
    // and pitch have to match those of the font under test, or the measured cells would differ
    // from the atlas.
    HFONT font =
        CreateFontA(-pixelHeight, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0,
                    0, CLEARTYPE_NATURAL_QUALITY, VARIABLE_PITCH, "Arial");
    // The previous font is kept because a GDI object must not be deleted while it is selected into
    // a device context; it is selected back before DeleteObject.
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    // For a single character this gives its advance width and the line height of the font, so cy
    // is the same for every character of one font.
    GetTextExtentPoint32A(dc, &c, 1, &size);
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    return size;
}

// Base fixture for the font tests: it skips a test when there is no device and can read back the
// vertices a font has written.
class TextureFontTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip raised in SetUp keeps the test body from running, so the tests can use
        // RealDevice() without checking for null.
        if (RealDevice() == nullptr) {
            GTEST_SKIP() << "no device";
        }
    }
    // Vertices the last batch wrote (read back from the font's buffer).
    static std::vector<TextVertex> LastBatch(CTextureFont& font, size_t count) {
        // Reads from the start of the vertex buffer, six vertices for each glyph, so 12 covers the
        // first two glyphs of a batch. The count must not exceed the buffer. If the lock fails,
        // the vertices come back zeroed and the comparisons in the test fail rather than the read.
        BYTE* data = nullptr;
        std::vector<TextVertex> vertices(count);
        if (SUCCEEDED(font.vertexBuffer->Lock(0, 0, &data, D3DLOCK_READONLY)) && data) {
            std::memcpy(vertices.data(), data, count * sizeof(TextVertex));
            font.vertexBuffer->Unlock();
        }
        return vertices;
    }
};

// The heights sit on both sides of each step: 20 points is the last to fit 256 texels and 21 the
// first to need 512, then 40 and 41 do the same for 512 and 1024.
TEST_F(TextureFontTest, AtlasSizeFollowsTheHeight) {
    struct Case {
        DWORD height;
        DWORD size;
    } cases[] = {{8, 256}, {20, 256}, {21, 512}, {40, 512}, {41, 1024}};
    for (const Case& c : cases) {
        CTextureFont font("Arial", c.height, 0);
        ASSERT_EQ(font.CreateAtlas(RealDevice()), S_OK) << c.height;
        EXPECT_EQ(font.textureWidth, c.size) << c.height;
        EXPECT_EQ(font.textureHeight, c.size) << c.height;
        // A scale of 1 means that the atlas was not shrunk to fit the device.
        EXPECT_EQ(font.textScale, 1.0f);
    }
}

// At 30 points the atlas would be 512 texels wide, as the heights from 21 to 40 are. The device
// reports 256, so the atlas is halved and the text scale becomes 256 / 512 = 0.5.
TEST_F(TextureFontTest, AtlasShrinksToTheLargestTextureOfTheDevice) {
    SmallTextureDevice small(RealDevice(), 256);
    CTextureFont font("Arial", 30, 0);
    ASSERT_EQ(font.CreateAtlas(&small), S_OK);
    EXPECT_EQ(font.textureWidth, 256u);
    EXPECT_EQ(font.textureHeight, 256u);
    EXPECT_EQ(font.textScale, 0.5f);
    // The GDI font is made from half the vertical resolution: 30 points at 48 per inch.
    const SIZE cell = GdiCell(MulDiv(30, 48, 72), false, ' ');
    // MulDiv(30, 48, 72) gives a 20-pixel font. Multiplying the difference of the bottom and top
    // coordinates by the atlas size turns it back into texels, and rounding removes the error of
    // the float division.
    EXPECT_EQ(std::lround((font.texCoords[0][3] - font.texCoords[0][1]) * 256), cell.cy);
}

// Rebuilds the packing from the texture coordinates alone: each cell is compared with the one
// before it, either as its neighbour in the row or as the start of a new row.
TEST_F(TextureFontTest, CellsFollowTheRowWrapRule) {
    for (DWORD height : {8u, 20u, 41u}) {
        CTextureFont font("Arial", height, TEXTFONT_BOLD);
        ASSERT_EQ(font.CreateAtlas(RealDevice()), S_OK);
        const float size = static_cast<float>(font.textureWidth);
        // These three carry the previous cell and the common height from one character to the
        // next; the space sets them before any other character reads them.
        long previousRight = -1;
        long previousTop = 0;
        long cellHeight = 0;
        // Codes 32 to 126 are the 95 printable ASCII characters, stored at indices 0 to 94.
        for (int c = 32; c < 127; ++c) {
            const float* t = font.texCoords[c - 32];
            // An entry holds left, top, right and bottom as fractions of the atlas, so multiplying
            // by its size gives whole texels again after rounding.
            const long left = std::lround(t[0] * size);
            const long top = std::lround(t[1] * size);
            const long right = std::lround(t[2] * size);
            const long bottom = std::lround(t[3] * size);
            const long width = right - left;
            if (c == 32) {
                EXPECT_EQ(left, 0);
                EXPECT_EQ(top, 0);
                cellHeight = bottom - top;
            } else if (top == previousTop) {
                // The free texel keeps a filtered read at the edge of one glyph from picking up
                // its neighbour.
                EXPECT_EQ(left, previousRight + 1) << "one-texel gap, char " << c;
            } else {
                EXPECT_EQ(left, 0) << "a wrapped cell starts a row, char " << c;
                EXPECT_EQ(top, previousTop + cellHeight + 1) << c;
                // The pen stands at previousRight + 1, and a cell needs its width plus one texel
                // from there. In a 256 atlas with the pen at 250, a width of 5 gives 256 and still
                // fits, while a width of 6 gives 257 and wraps.
                EXPECT_GT(previousRight + 1 + width + 1, static_cast<long>(size))
                    << "wrapped only when it did not fit, char " << c;
            }
            EXPECT_LE(right + 1, static_cast<long>(size)) << "fits its row, char " << c;
            EXPECT_EQ(bottom - top, cellHeight) << c;
            previousRight = right;
            previousTop = top;
        }
        // Code 127 has no cell.
        for (float v : font.texCoords[95]) {
            // Index 95 is 127 - 32, one past the last character the loop above checks.
            EXPECT_EQ(v, 0.0f);
        }
    }
}

// Pins the first two cells to what GDI measures for the same font, then checks the texel format
// over the whole atlas.
TEST_F(TextureFontTest, KnownGlyphCellAndTexels) {
    CTextureFont font("Arial", 8, 0);
    ASSERT_EQ(font.CreateAtlas(RealDevice()), S_OK);
    // 8 points at 96 pixels per inch: an 11-pixel Arial; the space first, then '!'.
    const SIZE space = GdiCell(11, false, ' ');
    // The height comes from 8 * 96 / 72 = 10.67, rounded to 11.
    const SIZE bang = GdiCell(11, false, '!');
    EXPECT_FLOAT_EQ(font.texCoords[0][2], space.cx / 256.0f);
    EXPECT_FLOAT_EQ(font.texCoords[0][3], space.cy / 256.0f);
    // The '!' starts one texel after the right edge of the space.
    EXPECT_FLOAT_EQ(font.texCoords[1][0], (space.cx + 1) / 256.0f);
    EXPECT_FLOAT_EQ(font.texCoords[1][1], 0.0f);
    EXPECT_FLOAT_EQ(font.texCoords[1][2], (space.cx + 1 + bang.cx) / 256.0f);
    EXPECT_FLOAT_EQ(font.texCoords[1][3], bang.cy / 256.0f);

    // Texels are white with the coverage in alpha, or fully transparent.
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(font.texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), S_OK);
    int opaque = 0;
    int partial = 0;
    for (int y = 0; y < 256; ++y) {
        // Pitch is in bytes and may be larger than 256 texels of two bytes, so the row offset is
        // added to a byte pointer before the cast to WORD.
        const auto* row = reinterpret_cast<const WORD*>(static_cast<const BYTE*>(locked.pBits) +
                                                        y * locked.Pitch);
        for (int x = 0; x < 256; ++x) {
            const WORD t = row[x];
            // A texel has four bits per channel with alpha on top, so the low 12 bits are the
            // colour. 0x8FFF, for example, is white at about half coverage.
            ASSERT_TRUE(t == 0 || (t & 0x0FFF) == 0x0FFF) << x << "," << y;
            opaque += t == 0xFFFF;
            partial += t != 0 && t != 0xFFFF;
            // The space is the first cell, with its corner at (0, 0), so its own extent is enough
            // to tell whether a texel belongs to it.
            if (x < space.cx && y < space.cy) {
                EXPECT_EQ(t, 0) << "the space is empty";
            }
        }
    }
    font.texture->UnlockRect(0);
    EXPECT_GT(opaque, 40);
    EXPECT_GT(partial, 100) << "antialiased edges keep their coverage";
}

TEST_F(TextureFontTest, WithoutAnAtlasDrawObjectsOrTextNothingIsDrawn) {
    // No atlas: the font has no device to draw with.
    CTextureFont bare("Arial", 8, 0);
    // Both drawing functions have to refuse before they touch a device, since this font has never
    // been given one.
    EXPECT_EQ(bare.DrawPixelText(0, 0, 0xffffffff, "abc", 0), E_FAIL);
    EXPECT_EQ(bare.DrawViewportText(-1, 1, 0.9f, 0.1f, 0.1f, 0xffffffff, "abc", 0), E_FAIL);

    // An atlas but no draw objects yet, then everything but the text: the font has the
    // recorder as its device and must leave it alone.
    RecordingDevice recorder(RealDevice());
    CTextureFont font("Arial", 8, 0);
    ASSERT_EQ(font.CreateAtlas(&recorder), S_OK);
    // CreateAtlas itself goes through the recorder, so the log is emptied to leave only what the
    // draw attempts add.
    recorder.clear();
    EXPECT_EQ(font.DrawPixelText(0, 0, 0xffffffff, "abc", 0), E_FAIL);
    EXPECT_EQ(font.DrawViewportText(-1, 1, 0.9f, 0.1f, 0.1f, 0xffffffff, "abc", 0), E_FAIL);
    EXPECT_TRUE(recorder.calls().empty()) << "no draw objects";
    ASSERT_EQ(font.CreateDrawObjects(), S_OK);
    recorder.clear();
    EXPECT_EQ(font.DrawPixelText(0, 0, 0xffffffff, nullptr, 0), E_FAIL);
    EXPECT_EQ(font.DrawViewportText(-1, 1, 0.9f, 0.1f, 0.1f, 0xffffffff, nullptr, 0), E_FAIL);
    EXPECT_TRUE(recorder.calls().empty()) << "no text";
    // This draw shows that the recorder does see the font's calls; without it, the empty logs
    // above would prove nothing.
    EXPECT_EQ(font.DrawPixelText(0, 0, 0xffffffff, "abc", 0), S_OK);
    EXPECT_FALSE(recorder.calls().empty()) << "the same font draws once it has all three";
}

TEST_F(TextureFontTest, LongFaceNamesAreCut) {
    // The name is longer than the font's own array: 100 characters go in and 79 are kept. That
    // strlen stops there shows that the cut name is still terminated.
    const std::string name(100, 'n');
    CTextureFont font(name.c_str(), 8, 0);
    EXPECT_EQ(std::strlen(font.faceName), 79u);
}

// Fixture for the drawing tests: a font that is ready to draw, on a recorder in front of the
// shared device. Calls are logged and also carried out, so a test can look at the log, the vertex
// buffer or the device's states.
class TextBatches : public TextureFontTest {
protected:
    void SetUp() override {
        TextureFontTest::SetUp();
        // The skip in the base class only leaves the base SetUp. Without this check, setup would
        // go on here with a null device.
        if (IsSkipped()) {
            return;
        }
        recorder = std::make_unique<RecordingDevice>(RealDevice());
        font = std::make_unique<CTextureFont>("Arial", 8, 0);
        font->CreateAtlas(recorder.get());
        font->CreateDrawObjects();
        // Drops the calls made while creating the atlas, the vertex buffer and the state blocks,
        // so the counts in the tests start from zero.
        recorder->clear();
    }
    // Returns the number of triangles of each draw in call order, two for each glyph. It also
    // checks that every draw is a triangle list starting at vertex 0, which means each batch
    // refills the buffer from its beginning.
    std::vector<uint64_t> Draws() const {
        std::vector<uint64_t> counts;
        for (const D3D8Call& call : recorder->callsOf("DrawPrimitive")) {
            EXPECT_EQ(call.args[0], D3DPT_TRIANGLELIST);
            EXPECT_EQ(call.args[1], 0u);
            counts.push_back(call.args[2]);
        }
        return counts;
    }
    // Calls that set a filter of stage 0 to linear, outside the state blocks, before the first
    // DrawPrimitive.
    int LinearFilterSetsBeforeFirstDraw() const {
        int sets = 0;
        for (const D3D8Call& call : recorder->calls()) {
            if (call.method == "DrawPrimitive") {
                break;
            }
            // A call made while a state block is being recorded does not change the device, so it
            // is not counted as a filter change.
            if (call.method == "SetTextureStageState" && !call.insideStateBlock &&
                call.args[0] == 0 &&
                (call.args[1] == D3DTSS_MINFILTER || call.args[1] == D3DTSS_MAGFILTER) &&
                call.args[2] == D3DTEXF_LINEAR) {
                ++sets;
            }
        }
        return sets;
    }
    // The font keeps a pointer to the recorder. Members are destroyed in reverse order, so the
    // font goes first and can still release its objects through a live device.
    std::unique_ptr<RecordingDevice> recorder;
    std::unique_ptr<CTextureFont> font;
};

// Even with nothing to draw, the whole frame of a text call runs: capture the caller's states,
// apply the font's, then put the caller's back.
TEST_F(TextBatches, EmptyTextLocksUnlocksAndRestores) {
    ASSERT_EQ(font->DrawPixelText(10, 10, 0xffffffff, "", 0), S_OK);
    EXPECT_TRUE(Draws().empty());
    EXPECT_EQ(recorder->count("CaptureStateBlock"), 1u);
    const auto applies = recorder->callsOf("ApplyStateBlock");
    ASSERT_EQ(applies.size(), 2u);
    // The order matters: the font's states are applied first and the saved ones last.
    EXPECT_EQ(applies[0].args[0], font->drawStateBlock);
    EXPECT_EQ(applies[1].args[0], font->savedStateBlock);
    const auto shaders = recorder->callsOf("SetVertexShader");
    ASSERT_EQ(shaders.size(), 1u);
    // 0x144 is the vertex format with transformed position (0x004), diffuse colour (0x040) and one
    // set of texture coordinates (0x100).
    EXPECT_EQ(shaders[0].args[0], 0x144u);
    const auto streams = recorder->callsOf("SetStreamSource");
    ASSERT_EQ(streams.size(), 1u);
    // The stride is the size of one vertex: four floats of position, four bytes of colour and two
    // floats of texture coordinates, 16 + 4 + 8 = 28.
    EXPECT_EQ(streams[0].args[2], 28u);
}

// A batch holds 50 glyphs, which is 300 vertices or 100 triangles. Exactly 50 glyphs give one draw
// with no empty draw after it, and the 51st opens a second batch of 2 triangles.
TEST_F(TextBatches, FiftyGlyphsMakeOneFullBatch) {
    const std::string fifty(50, 'x');
    const std::string fiftyOne(51, 'x');
    // In the last case only the space and the 'x' become quads, hence 4 triangles. The line feed,
    // the control codes, 127 and the bytes from 128 up draw nothing.
    struct Case {
        std::string text;
        std::vector<uint64_t> draws;
    } cases[] = {
        {"x", {2}},
        {fifty, {100}},
        {fiftyOne, {100, 2}},
        {std::string(101, 'x'), {100, 100, 2}},
        {"\n\x01\x1f\x7f\x80\xff x", {4}},
    };
    for (const Case& c : cases) {
        // Both ways of drawing must split the text in the same manner.
        for (bool pixel : {true, false}) {
            recorder->clear();
            if (pixel) {
                font->DrawPixelText(0, 0, 0xffffffff, c.text.c_str(), 0);
            } else {
                font->DrawViewportText(-1, 1, 0.5f, 0.1f, 0.1f, 0xffffffff, c.text.c_str(), 0);
            }
            EXPECT_EQ(Draws(), c.draws) << c.text.size() << (pixel ? " pixel" : " viewport");
        }
    }
}

TEST_F(TextBatches, FullPixelBatchesAreFilteredAndStatesComeBack) {
    IDirect3DDevice8* d = RealDevice();
    // These go straight to the real device and not through the recorder, so they set the caller's
    // states without appearing in the log.
    d->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_NONE);
    d->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    d->SetRenderState(D3DRS_ZENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_FOGENABLE, TRUE);

    // With 51 glyphs the first draw is a full batch, flushed while the text is still being read.
    font->DrawPixelText(0, 0, 0xffffffff, std::string(51, 'x').c_str(), 0);
    EXPECT_EQ(LinearFilterSetsBeforeFirstDraw(), 2) << "forced linear, whatever the flags";

    recorder->clear();
    font->DrawPixelText(0, 0, 0xffffffff, std::string(50, 'x').c_str(), 0);
    EXPECT_EQ(LinearFilterSetsBeforeFirstDraw(), 2) << "50 glyphs flush inside the loop";

    recorder->clear();
    font->DrawViewportText(-1, 1, 0.9f, 0.1f, 0.1f, 0xffffffff, std::string(51, 'x').c_str(), 0);
    EXPECT_EQ(LinearFilterSetsBeforeFirstDraw(), 0) << "viewport flushes change nothing";

    recorder->clear();
    // Five glyphs never fill a batch, so the only flush is the one after the loop, and there the
    // flag decides about the filter.
    font->DrawPixelText(0, 0, 0xffffffff, "short", TEXTFONT_FILTERED);
    EXPECT_EQ(LinearFilterSetsBeforeFirstDraw(), 2) << "asked for";

    // Four texts have been drawn since the states were set, so each one must have restored them
    // for these reads to match.
    DWORD value = 0;
    d->GetTextureStageState(0, D3DTSS_MINFILTER, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTEXF_NONE));
    d->GetTextureStageState(0, D3DTSS_MAGFILTER, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DTEXF_POINT));
    d->GetRenderState(D3DRS_ZENABLE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(TRUE));
    d->GetRenderState(D3DRS_SRCBLEND, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DBLEND_ONE));
    d->GetRenderState(D3DRS_FOGENABLE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(TRUE));
    // The device is shared by the tests, so fog must not stay on for the ones that follow.
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
}

TEST_F(TextBatches, PixelTextPlacement) {
    // A leading line feed starts one line lower at the start x; skipped bytes do not move the pen.
    const float lineHeight = (font->texCoords[0][3] - font->texCoords[0][1]) * 256.0f;
    // The literal is split because a hex escape takes as many hex digits as follow it: written
    // together, A and B would become part of \xe9.
    font->DrawPixelText(10, 20, 0xff123456,
                        "\n\x01\x7f\xe9"
                        "AB",
                        0);
    // Only 'A' and 'B' make quads, so 'A' has vertices 0 to 5 and 'B' 6 to 11. In each quad, the
    // first vertex is bottom left and the second top left.
    const auto v = LastBatch(*font, 12);
    const float* a = font->texCoords['A' - 32];
    // At scale 1 a texel is drawn as one pixel, so the cell's size in the 256 atlas is also its
    // size on screen.
    const float w = (a[2] - a[0]) * 256.0f;
    const float h = (a[3] - a[1]) * 256.0f;
    // Direct3D 8 places pixel centres on whole coordinates, so quads are moved by half a pixel to
    // line texels up with pixels: 10 becomes 9.5.
    EXPECT_FLOAT_EQ(v[1].x, 9.5f); // (L, T) of 'A'
    EXPECT_FLOAT_EQ(v[1].y, 20 + lineHeight - 0.5f);
    EXPECT_FLOAT_EQ(v[0].y, 20 + lineHeight + h - 0.5f);
    EXPECT_FLOAT_EQ(v[3].x, 10 + w - 0.5f);
    // Pixel text takes no depth argument; it is placed at a fixed 0.9.
    EXPECT_FLOAT_EQ(v[0].z, 0.9f);
    EXPECT_FLOAT_EQ(v[0].rhw, 1.0f);
    EXPECT_EQ(v[0].colour, 0xff123456u);
    EXPECT_FLOAT_EQ(v[0].u, a[0]);
    EXPECT_FLOAT_EQ(v[0].v, a[3]);
    // 'B' follows after w / 1.1: neighbouring quads overlap.
    EXPECT_FLOAT_EQ(v[7].x, static_cast<float>(10 + w * 0.9090909090909091) - 0.5f);
}

TEST_F(TextBatches, ViewportTextPlacement) {
    // In these coordinates x runs from -1 at the left edge, and y is 1 at the top edge and grows
    // downwards.
    font->DrawViewportText(-1, 1, 0.25f, 0.1f, 0.1f, 0xffffffff, "AB", 0);
    const auto v = LastBatch(*font, 12);
    // The top left of the viewport, less half a pixel; a line is a tenth of its height.
    EXPECT_FLOAT_EQ(v[1].x, -0.5f);
    EXPECT_FLOAT_EQ(v[1].y, -0.5f);
    // The vertical scale is a share of the viewport's height: 0.1 * 480 = 48 pixels.
    EXPECT_NEAR(v[0].y - v[1].y, 48.0f, 1e-3);
    EXPECT_FLOAT_EQ(v[0].z, 0.25f);
    // Unlike pixel text, the advance is not divided by 1.1, so the left edge of 'B' meets the
    // right edge of 'A' exactly.
    EXPECT_FLOAT_EQ(v[7].x, v[3].x) << "the pen moves by the glyph's width";
    // Centre of the viewport, two lines: the second starts 48 pixels lower.
    font->DrawViewportText(0, 2, 0.9f, 0.1f, 0.1f, 0xffffffff, "A\nA", 0);
    const auto w = LastBatch(*font, 12);
    EXPECT_FLOAT_EQ(w[1].x, 319.5f);
    EXPECT_FLOAT_EQ(w[1].y, 239.5f);
    // The line feed takes the pen back to the x the text started at, not to the left edge of the
    // viewport.
    EXPECT_FLOAT_EQ(w[7].x, 319.5f);
    EXPECT_NEAR(w[7].y, 239.5f + 48.0f, 1e-3);
}

TEST_F(TextureFontTest, DrawnTextIsCrisp) {
    IDirect3DDevice8* d = RealDevice();
    CTextureFont font("Arial", 20, TEXTFONT_BOLD);
    font.CreateAtlas(d);
    font.CreateDrawObjects();
    d->BeginScene();
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000, 1.0f, 0);
    // No filter flag is given, and two glyphs are too few for a full batch, which would force
    // linear filtering and soften the edges.
    font.DrawPixelText(20, 20, 0xffffffff, "Il", 0);
    d->EndScene();
    IDirect3DSurface8* back = nullptr;
    // GetBackBuffer adds a reference to the surface, which is given back after the pixels have
    // been read.
    ASSERT_EQ(d->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(back->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
    int white = 0, grey = 0, outside = 0;
    for (int y = 0; y < 480; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const BYTE*>(locked.pBits) +
                                                            y * locked.Pitch);
        for (int x = 0; x < 640; ++x) {
            // The text is white on black, so the channels are equal and the lowest byte alone
            // gives the brightness.
            const uint32_t level = row[x] & 0xFF;
            // The rectangle starts one pixel before the pen position of 20, leaving room for the
            // half-pixel shift of the quads.
            const bool inCell = x >= 19 && x < 60 && y >= 19 && y < 52;
            if (!inCell) {
                outside += level != 0;
            } else if (level >= 0xF0) {
                ++white;
            } else if (level > 0) {
                ++grey;
            }
        }
    }
    back->UnlockRect();
    back->Release();
    // Point-sampled at atlas size, the bold I and l are solid columns of full white.
    EXPECT_GT(white, 2 * 19 * 3);
    // The target was cleared to black, so a single lit pixel outside the rectangle means that a
    // quad was misplaced or took in texels of another glyph.
    EXPECT_EQ(outside, 0);
}

} // namespace
