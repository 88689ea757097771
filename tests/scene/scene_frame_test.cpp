// One frame of the scene as the device sees it: the set-up's light and fog, the order of the
// draws, the states before each, the projections and the overlay's message list.
#include "tests/d3d8/device_setup.h"
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "intro/app/orvo_device.h"
#include "intro/effects/particle_system.h"
#include "intro/effects/texture_font.h"
#include "intro/scene/camera_path.h"
#include "intro/scene/scene.h"
#include "intro/scene/scene_clock.h"
#include "intro/scene/text_events.h"
#include "platform/winmm/mmsystem.h"
#include "platform/d3d8/recording_device.h"
#include "platform/d3dx8/d3dx8.h"

extern int showDebug;
extern int fixedCamera;
extern CameraPath camera;
extern char deviceInfo[1024];
extern CParticleSystem testparticles1;
extern CParticleSystem testparticles2;

namespace {

DWORD Bits(float value) {
    DWORD bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// The scene built once, like the intro builds it, on a recorded device without music or text
// font (the frame then draws no text), on the virtual clock. The scene's objects live for the
// whole run, so the device does too.
class SceneFrame : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        winmmUseVirtualClock(true, 1000);
        IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        IDirect3DDevice8* inner = CreateTestDevice(d3d);
        ASSERT_NE(inner, nullptr);
        orvoDevice.direct3d = d3d;
        recorder = new RecordingDevice(inner);
        orvoDevice.device = recorder;
        BuildScene();
        setUpCalls = recorder->calls();
    }
    static void TearDownTestSuite() { winmmUseVirtualClock(false); }

    RecordingDevice& Device() { return *recorder; }

    static inline RecordingDevice* recorder = nullptr;
    static inline std::vector<D3D8Call> setUpCalls;

    // The value the last SetRenderState before call index `before` gave the state.
    DWORD StateBefore(size_t before, D3DRENDERSTATETYPE state) const {
        DWORD value = 0xDEADBEEF;
        const auto& calls = recorder->calls();
        for (size_t i = 0; i < before && i < calls.size(); ++i) {
            if (calls[i].method == "SetRenderState" && calls[i].args[0] == state &&
                !calls[i].insideStateBlock) {
                value = static_cast<DWORD>(calls[i].args[1]);
            }
        }
        return value;
    }
    std::vector<size_t> DrawIndices() const {
        std::vector<size_t> indices;
        const auto& calls = recorder->calls();
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].method == "DrawPrimitive") {
                indices.push_back(i);
            }
        }
        return indices;
    }
};

TEST_F(SceneFrame, SetUpMakesARedPointLightAndExponentialFog) {
    std::vector<D3D8Call> lights;
    DWORD fogMode = 0, fogDensity = 0;
    size_t buffers = 0;
    for (const D3D8Call& call : setUpCalls) {
        if (call.method == "SetLight") {
            lights.push_back(call);
        } else if (call.method == "SetRenderState" && call.args[0] == D3DRS_FOGVERTEXMODE) {
            fogMode = static_cast<DWORD>(call.args[1]);
        } else if (call.method == "SetRenderState" && call.args[0] == D3DRS_FOGDENSITY) {
            fogDensity = static_cast<DWORD>(call.args[1]);
        } else if (call.method == "CreateVertexBuffer") {
            ++buffers;
        }
    }
    ASSERT_EQ(lights.size(), 1u);
    EXPECT_EQ(lights[0].light.Type, D3DLIGHT_POINT);
    EXPECT_EQ(lights[0].light.Range, 130.0f);
    EXPECT_EQ(lights[0].light.Diffuse.r, 1.0f);
    EXPECT_EQ(lights[0].light.Diffuse.g, 0.0f);
    EXPECT_EQ(lights[0].light.Attenuation0, 1.0f);
    EXPECT_EQ(fogMode, static_cast<DWORD>(D3DFOG_EXP2));
    EXPECT_EQ(fogDensity, Bits(0.0025f));
    EXPECT_EQ(buffers, 5u); // three particle systems and two meshes
}

TEST_F(SceneFrame, AFrameDrawsFiveThingsInOrderWithTheirStates) {
    Device().clear();
    winmmAdvanceVirtualClock(16.0);
    RenderFrame();
    const auto& calls = Device().calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().method, "BeginScene");
    const auto clear = Device().callsOf("Clear");
    ASSERT_EQ(clear.size(), 1u);
    EXPECT_EQ(clear[0].args[2], static_cast<uint64_t>(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER));
    EXPECT_EQ(clear[0].args[3], 0xff000000u);
    EXPECT_EQ(calls.back().method, "Present");
    EXPECT_EQ(calls[calls.size() - 2].method, "EndScene");

    const auto draws = DrawIndices();
    ASSERT_EQ(draws.size(), 5u);
    const uint64_t expected[5][2] = {{D3DPT_TRIANGLESTRIP, 1198}, // spheroid
                                     {D3DPT_POINTLIST, 1000},     // burst ring
                                     {D3DPT_POINTLIST, 2000},     // column
                                     {D3DPT_TRIANGLESTRIP, 798},  // tube
                                     {D3DPT_POINTLIST, 200}};     // title sparks
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(calls[draws[i]].args[0], expected[i][0]) << i;
        EXPECT_EQ(calls[draws[i]].args[2], expected[i][1]) << i;
    }
    // Spheroid: opaque, lit, depth-tested, blue ambient.
    EXPECT_EQ(StateBefore(draws[0], D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(FALSE));
    EXPECT_EQ(StateBefore(draws[0], D3DRS_LIGHTING), static_cast<DWORD>(TRUE));
    EXPECT_EQ(StateBefore(draws[0], D3DRS_AMBIENT), 0xff000080u);
    // Sparks: alpha blended and unlit.
    EXPECT_EQ(StateBefore(draws[1], D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_SRCALPHA));
    EXPECT_EQ(StateBefore(draws[1], D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
    EXPECT_EQ(StateBefore(draws[1], D3DRS_LIGHTING), static_cast<DWORD>(FALSE));
    // Tube: added over the scene without depth test, lit.
    EXPECT_EQ(StateBefore(draws[3], D3DRS_ZENABLE), static_cast<DWORD>(FALSE));
    EXPECT_EQ(StateBefore(draws[3], D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_ONE));
    EXPECT_EQ(StateBefore(draws[3], D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_INVSRCCOLOR));
    EXPECT_EQ(StateBefore(draws[3], D3DRS_LIGHTING), static_cast<DWORD>(TRUE));
    // Title sparks: additive, depth test back on.
    EXPECT_EQ(StateBefore(draws[4], D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_ONE));
    EXPECT_EQ(StateBefore(draws[4], D3DRS_ZENABLE), static_cast<DWORD>(TRUE));

    // Without music the field of view rests at pi/4: the main projection, the text camera's,
    // then the main one set again.
    std::vector<D3DMATRIX> projections;
    for (const auto& call : calls) {
        if (call.method == "SetTransform" && call.args[0] == D3DTS_PROJECTION) {
            projections.push_back(call.matrix);
        }
    }
    ASSERT_EQ(projections.size(), 3u);
    const float yScale = 1.0f / std::tan(3.1415927f / 8.0f);
    EXPECT_NEAR(projections[0]._22, yScale, 1e-5);
    EXPECT_NEAR(projections[1]._22, yScale, 1e-5);
    EXPECT_EQ(std::memcmp(&projections[0], &projections[2], sizeof(D3DMATRIX)), 0);
    EXPECT_NEAR(projections[0]._33, 1500.0f / 1499.0f, 1e-6);
}

TEST_F(SceneFrame, OverviewCameraReplacesTheViewWhileThePathGoesOn) {
    fixedCamera = 1;
    Device().clear();
    winmmAdvanceVirtualClock(5000.0);
    RenderFrame();
    fixedCamera = 0;
    const auto views = [&] {
        std::vector<D3DMATRIX> v;
        for (const auto& call : Device().calls()) {
            if (call.method == "SetTransform" && call.args[0] == D3DTS_VIEW) {
                v.push_back(call.matrix);
            }
        }
        return v;
    }();
    ASSERT_EQ(views.size(), 2u); // the scene's view, then the text camera's
    D3DXMATRIX overview;
    const D3DXVECTOR3 eye(0.0f, 30.0f, -150.0f), at(0.0f, 100.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
    D3DXMatrixLookAtLH(&overview, &eye, &at, &up);
    EXPECT_EQ(std::memcmp(&views[0], &overview, sizeof(D3DMATRIX)), 0);
    EXPECT_GT(camera.mTimer1, 0.0f); // the path advanced all the same
}

TEST_F(SceneFrame, DebugOverlayKeepsTheLastElevenParticleLines) {
    orvoDevice.messageCount = 0;
    showDebug = 1;
    for (int frame = 0; frame < 20; ++frame) {
        winmmAdvanceVirtualClock(16.0);
        RenderFrame();
    }
    showDebug = 0;
    EXPECT_EQ(orvoDevice.messageCount, 11);
    EXPECT_EQ(
        std::strncmp(orvoDevice.messageLines[10], "testparticles2.l_Particles.Position.x ", 38), 0);
}

// A text as the font drew it: what it reads (lines joined by '\n'), where its first glyph's cell
// starts, and its colour.
struct DrawnText {
    std::string text;
    float x = 0, y = 0;
    D3DCOLOR colour = 0;
};

// Reads the texts back from the recorded draws: each text begins with the font's state capture,
// and each glyph is known by its cell's corner in the atlas.
std::vector<DrawnText> TextsDrawn(const std::vector<D3D8Call>& calls, const CTextureFont& font) {
    std::vector<DrawnText> texts;
    uint64_t stride = 0;
    float lastTop = 0;
    for (const D3D8Call& call : calls) {
        if (call.method == "SetStreamSource" && call.args[0] == 0)
            stride = call.args[2];
        if (call.method == "CaptureStateBlock")
            texts.emplace_back();
        if (call.method != "DrawPrimitive" || stride != sizeof(TextVertex) || texts.empty())
            continue;
        const auto* v = reinterpret_cast<const TextVertex*>(call.vertices.data());
        const size_t glyphs = call.vertices.size() / (6 * sizeof(TextVertex));
        for (size_t g = 0; g < glyphs; ++g) {
            const TextVertex& topLeft = v[6 * g + 1];
            char c = '?';
            for (int k = 0; k < 95; ++k)
                if (font.texCoords[k][0] == topLeft.u && font.texCoords[k][1] == topLeft.v)
                    c = static_cast<char>(32 + k);
            DrawnText& t = texts.back();
            if (t.text.empty()) {
                t.x = topLeft.x + 0.5f;
                t.y = topLeft.y + 0.5f;
                t.colour = topLeft.colour;
            } else if (topLeft.y != lastTop) {
                t.text += '\n';
            }
            lastTop = topLeft.y;
            t.text += c;
        }
    }
    std::erase_if(texts, [](const DrawnText& t) { return t.text.empty(); });
    return texts;
}

std::string Format(const char* format, auto... values) {
    char buffer[1024];
    std::snprintf(buffer, sizeof(buffer), format, values...);
    return buffer;
}

// The overlay's texts exactly: each string with the values of this frame, at its place and in
// its colour (the golden frames' tolerance would let a wrong digit or a moved line through).
TEST_F(SceneFrame, DebugOverlayTextsAndPlaces) {
    CTextureFont font("Arial", 8, 0);
    ASSERT_EQ(font.CreateAtlas(&Device()), S_OK);
    ASSERT_EQ(font.CreateDrawObjects(), S_OK);
    orvoDevice.font = &font;
    orvoDevice.messageCount = 0;
    std::snprintf(deviceInfo, sizeof(deviceInfo), "INITIAL : D3DRS_LIGHTING : 1");
    showDebug = 1;
    winmmAdvanceVirtualClock(16.0);
    // The first text event is faded after the overlay shows it: its values as drawn.
    const TextEvent shownEvent = textEvents[0];
    Device().captureVertices(true);
    Device().clear();
    RenderFrame();
    Device().captureVertices(false);
    showDebug = 0;
    orvoDevice.font = nullptr;
    deviceInfo[0] = '\0';

    const std::vector<DrawnText> texts = TextsDrawn(Device().calls(), font);
    ASSERT_EQ(texts.size(), 5u);
    // No music plays here: order, row and time stay 0.
    EXPECT_EQ(texts[0].text, Format("Order : 0\nRow : 0\nTime : 0\nexpLine : %f",
                                    static_cast<double>(testparticles1.expLine)));
    // The last line is a number the shared generator drew: 0 or 1.
    const std::string camera =
        Format("cCurrentCameraPosition:%i (%i)\ncNextCameraPosition:%i (%i)\nmTimer1:%f\n"
               "timeline : %f (%f / %i)\n",
               ::camera.cCurrentCameraPosition + 1, cameraKeys[::camera.cCurrentCameraPosition],
               ::camera.cNextCameraPosition + 1, cameraKeys[::camera.cNextCameraPosition],
               static_cast<double>(::camera.mTimer1), static_cast<double>(timeline),
               static_cast<double>(shownEvent.fade), shownEvent.intensity);
    EXPECT_TRUE(texts[1].text == camera + "0" || texts[1].text == camera + "1")
        << texts[1].text << "\n---\n"
        << camera;
    EXPECT_EQ(texts[2].text, Format("testparticles2.l_Particles.Position.x %f",
                                    static_cast<double>(testparticles2.l_Particles[1].Position.x)));
    EXPECT_EQ(texts[3].text, "INITIAL : D3DRS_LIGHTING : 1");
    const std::string rate = Format("%.0f fps", static_cast<double>(fps));
    EXPECT_EQ(texts[4].text, rate);

    struct Place {
        float x, y;
        D3DCOLOR colour;
    };
    const Place places[] = {
        {2, 200, 0xffffffff},
        {2, 50, 0xffffffff},
        {2, 363, 0xffaaaaaa}, // the first message line
        {2, 2, 0xffaaaaaa},
        {static_cast<float>(640 - 6 * static_cast<int>(rate.size())), 5, 0xffffffff},
    };
    for (size_t k = 0; k < texts.size(); ++k) {
        EXPECT_EQ(texts[k].x, places[k].x) << texts[k].text;
        EXPECT_EQ(texts[k].y, places[k].y) << texts[k].text;
        EXPECT_EQ(texts[k].colour, places[k].colour) << texts[k].text;
    }
}

} // namespace
