// The scene: program-wide objects, set-up in two halves, the keys and the frame function.
//
// [SECTION] Program-wide objects
// [SECTION] Set-up
// [SECTION] Keys
// [SECTION] Frame
#include "intro/scene/scene.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "intro/app/orvo_device.h"
#include "intro/data/intro_data.h"
#include "intro/data/memfile.h"
#include "intro/effects/intro_runtime.h"
#include "intro/effects/particle_system.h"
#include "intro/effects/spheroid_mesh.h"
#include "intro/effects/texture_font.h"
#include "intro/effects/tube_mesh.h"
#include "intro/music/music.h"
#include "intro/scene/camera_path.h"
#include "intro/scene/scene_clock.h"
#include "intro/scene/scene_profile.h"
#include "intro/scene/scene_script.h"
#include "intro/scene/text_events.h"
#include "platform/d3dx8/d3dx8.h"
#include "platform/winmm/mmsystem.h"

// ---------------------------------------------------------------------------------------------
// [SECTION] Program-wide objects
// ---------------------------------------------------------------------------------------------

CParticleSystem testparticles1; // burst ring on row 1
CParticleSystem testparticles2; // falling column
CParticleSystem testparticles3; // sparks along the titles
CSpheroidMesh spheroid;
CTubeMesh tube;
MusicSong* song;
// Gates playback only. The song is loaded either way, so the position queries in RenderFrame have
// a song to pass.
const int musicEnabled = 1;
CTextureFont* textFont;
char deviceInfo[1024];
IDirect3DTexture8* surfaceTexture;
IDirect3DTexture8* particleTexture;
int showDebug;
int fixedCamera;

CameraPath camera;

namespace {

// Kept beyond SetProjection because RenderFrame sends it to the device a second time, after the
// title sparks have used a projection of their own.
D3DXMATRIX mainProjection;
char debugText[1024];

constexpr float NEAR_PLANE = 1.0f;
constexpr float FAR_PLANE = 1500.0f;
const D3DXVECTOR3 UP = {0.0f, 1.0f, 0.0f};
const D3DXVECTOR3 OVERVIEW_EYE = {0.0f, 30.0f, -150.0f};
const D3DXVECTOR3 OVERVIEW_TARGET = {0.0f, 100.0f, 0.0f};
const D3DXVECTOR3 TEXT_CAMERA_EYE = {0.0f, 0.01f, -40.0f};
const D3DXVECTOR3 TEXT_CAMERA_TARGET = {0.0f, 0.0f, 0.0f};
const D3DXVECTOR3 ORIGIN = {0.0f, 0.0f, 0.0f};

IDirect3DDevice8* Device() {
    return orvoDevice.device;
}

// Formats into a fixed buffer, cutting what does not fit (the overlay's texts are 1023
// characters at most).
__attribute__((format(printf, 3, 4))) void FormatText(char* buffer, size_t size, const char* format,
                                                      ...) {
    va_list args;
    va_start(args, format);
    // vsnprintf writes at most size - 1 characters and then a terminator, so cut text still ends
    // properly as long as size is not 0.
    std::vsnprintf(buffer, size, format, args);
    va_end(args);
}

// Render states are passed as DWORDs, but some, such as the fog density, expect the bit pattern of
// a float. A cast would convert the value instead: 0.0025f would become 0. Copying the bytes keeps
// the pattern without breaking the aliasing rules.
DWORD FloatBits(float value) {
    DWORD bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// [SECTION] Set-up
// ---------------------------------------------------------------------------------------------

void PrepareScene() {
    ResetTextEvents();
    // The callbacks have to be in place before MusicLoadSong, which opens the module through them.
    MusicSetFileCallbacks(MemFileOpen, MemFileClose, MemFileRead, MemFileSeek, MemFileTell);
    MusicInit(44100);
    // The open callback serves the embedded module whatever the name.
    song = MusicLoadSong("data/Tamb2.xm", nullptr);
    if (musicEnabled) {
        MusicPlaySong(song);
    }

    // The nothrow form returns null when memory runs out. The draw callback in RenderFrame tests
    // for that, so the scene then runs without its timed text.
    textFont = new (std::nothrow) CTextureFont("Arial", 20, TEXTFONT_BOLD);
    if (textFont) {
        textFont->CreateAtlas(Device());
        textFont->CreateDrawObjects();
    }

    // Adapter, mode and the first render states, for the debug overlay. Each step formats the
    // text so far into a second buffer: printing a buffer into itself is undefined.
    char line[sizeof(deviceInfo)];
    FormatText(deviceInfo, sizeof(deviceInfo),
               "COrvoDirect3dDevice::Init( using primary : %s, %s @ %ix%i (%i) );\n",
               orvoDevice.adapterIdentifier.Description, orvoDevice.adapterIdentifier.Driver,
               static_cast<int>(orvoDevice.displayMode.Width),
               static_cast<int>(orvoDevice.displayMode.Height),
               static_cast<int>(orvoDevice.displayMode.Format));
    const struct {
        D3DRENDERSTATETYPE state;
        const char* format;
    } initialStates[] = {
        {D3DRS_LIGHTING, "%sINITIAL : D3DRS_LIGHTING : %u"},
        {D3DRS_ZENABLE, "%s | D3DRS_ZENABLE : %u"},
        {D3DRS_CULLMODE, "%s | D3DRS_CULLMODE : %u"},
    };
    // Each format begins with %s, which takes in the text so far, so one pass appends one state.
    // Both buffers have the same size, so the copy back fits and brings the terminator along.
    for (const auto& item : initialStates) {
        // Stays 0 in the printed text when there is no device to ask.
        DWORD value = 0;
        if (Device()) {
            Device()->GetRenderState(item.state, &value);
        }
        FormatText(line, sizeof(line), item.format, deviceInfo, static_cast<unsigned>(value));
        std::memcpy(deviceInfo, line, sizeof(deviceInfo));
    }
}

// Needs a live device, since the pointer is used unchecked. The meshes must exist before the first
// RenderFrame, because the camera path and the falling column read their vertices.
void BuildScene() {
    IDirect3DDevice8* device = Device();
    tube.Create(20.0f, device);
    testparticles1.Init(2000.0f, false, device);
    testparticles2.Init(2000.0f, false, device);
    testparticles3.Init(200.0f, false, device);
    spheroid.Create(15.0f, 0.0f, 0.0f, 0.0f, device);

    // Light 0: a red point light at the centre of the scene.
    D3DLIGHT8 light = {};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {1.0f, 0.0f, 0.0f, 0.0f};
    light.Specular = {1.0f, 0.0f, 0.0f, 0.0f};
    light.Ambient = {1.0f, 0.0f, 0.0f, 0.0f};
    light.Range = 130.0f;
    light.Attenuation0 = 1.0f;
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);

    // The fog is black like the clear colour, so distant geometry fades into the background. EXP2
    // keeps exp(-(density x distance)^2) of the colour: at distance 400 the product is 1, which
    // leaves about 37 percent.
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xff000000);
    device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_EXP2);
    device->SetRenderState(D3DRS_FOGDENSITY, FloatBits(0.0025f));

    HRESULT result = D3DXCreateTextureFromFileInMemory(device, surfacePicture, surfacePicture_size,
                                                       &surfaceTexture);
    // The second load runs only if the first succeeded, so the one check below covers both
    // textures.
    if (SUCCEEDED(result)) {
        result = D3DXCreateTextureFromFileInMemoryEx(
            device, spritePicture, spritePicture_size, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
            D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE | D3DX_FILTER_MIRROR,
            D3DX_FILTER_TRIANGLE | D3DX_FILTER_MIRROR, 0, nullptr, nullptr, &particleTexture);
    }
    if (FAILED(result)) {
        FatalError("memory error");
    }
    orvoDevice.ConvertToAlphaMask(32, 32, particleTexture);

    // Comes last so that loading time does not count as scene time. Half a second spent above
    // would otherwise start the scene at timeline 0.05.
    StartSceneClock();
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Keys
// ---------------------------------------------------------------------------------------------

void HandleSceneKey(WPARAM key) {
    // Virtual-key codes of letters equal their upper-case characters, so these cases match with or
    // without Shift.
    switch (key) {
    case 'Q':
        showDebug = showDebug ? 0 : 1;
        break;
    case 'A':
        fixedCamera = fixedCamera ? 0 : 1;
        break;
    case 'E':
        // The logged value is in the same unit as the start and end of the text events, so it can
        // be compared with them directly.
        intro::AppendLogLine("timeline.log", "%f\n", static_cast<double>(timeline));
        break;
    case 'Y':
        // Timeline is (now - startTime) x 0.0001, so an origin 1000 ms earlier adds 0.1 to it.
        startTime -= 1000.0; // the scene jumps a second ahead; the music does not follow
        break;
    case 'X':
        // Takes 0.1 off the timeline, which goes negative if pressed within the first second. Only
        // the origin moves: text fades and the camera's current key keep their state.
        startTime += 1000.0;
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Frame
// ---------------------------------------------------------------------------------------------

SceneProfile sceneProfile;

// The switch has no default label, so a compiler can warn when a new stage lacks a name. Count and
// values outside the enum end at "?".
const char* SceneStageName(SceneStage stage) {
    switch (stage) {
    case SceneStage::Prologue:
        return "clear, clock, camera";
    case SceneStage::Spheroid:
        return "spheroid";
    case SceneStage::Burst:
        return "burst sparks";
    case SceneStage::Column:
        return "column sparks";
    case SceneStage::Tube:
        return "tube";
    case SceneStage::TextEvents:
        return "text events";
    case SceneStage::Sparks:
        return "title sparks";
    case SceneStage::Overlay:
        return "debug overlay";
    case SceneStage::Present:
        return "present";
    case SceneStage::Count:
        break;
    }
    return "?";
}

namespace {

// Adds the time since the last mark to a stage, when profiling is on.
bool Draws(SceneStage stage) {
    return !sceneProfile.skipDraws[static_cast<int>(stage)];
}

// Works like a lap timer: Mark charges everything since the previous mark to the named stage, so
// the place of a Mark call decides what is counted. Times add up over frames, and a stage may be
// marked more than once in a frame, as the overlay is.
class StageClock {
public:
    StageClock() : enabled_(sceneProfile.enabled) {
        if (enabled_) {
            last_ = std::chrono::steady_clock::now();
        }
    }
    void Mark(SceneStage stage) {
        if (!enabled_) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        sceneProfile.seconds[static_cast<int>(stage)] +=
            std::chrono::duration<double>(now - last_).count();
        last_ = now;
    }

private:
    // Copied once per frame, so switching the profile on in mid-frame cannot make Mark subtract
    // from a start time that was never taken.
    bool enabled_;
    std::chrono::steady_clock::time_point last_;
};

// Hands the matrix back through out as well as setting it, so the caller can restore it later. The
// aspect ratio is fixed at 1 and does not follow the display mode.
void SetProjection(IDirect3DDevice8* device, D3DXMATRIX* out, float fieldOfView) {
    D3DXMatrixPerspectiveFovLH(out, fieldOfView, 1.0f, NEAR_PLANE, FAR_PLANE);
    device->SetTransform(D3DTS_PROJECTION, out);
}

// Order, row, time, the burst value and the camera keys; one line per frame into the message
// list. Draws one number from the shared generator, as the particle systems do.
void DrawFirstOverlayGroup(int order, int row, int time) {
    CTextureFont* font = orvoDevice.font;
    FormatText(debugText, sizeof(debugText), "Order : %i\nRow : %i\nTime : %i\nexpLine : %f", order,
               row, time, static_cast<double>(testparticles1.expLine));
    if (font) {
        font->DrawPixelText(2.0f, 200.0f, 0xffffffff, debugText, 0);
    }
    FormatText(debugText, sizeof(debugText), "testparticles2.l_Particles.Position.x %f",
               static_cast<double>(testparticles2.l_Particles[1].Position.x));
    orvoDevice.AddMessageLine(debugText);
    // Keys are shown counted from 1 with their vertex slot in brackets, at the start 1 (1197) and
    // 2 (8). The random number is drawn while the arguments are evaluated, even without a font, so
    // switching the overlay on shifts the numbers the particles get afterwards.
    FormatText(debugText, sizeof(debugText),
               "cCurrentCameraPosition:%i (%i)\ncNextCameraPosition:%i (%i)\nmTimer1:%f\n"
               "timeline : %f (%f / %i)\n%i",
               camera.cCurrentCameraPosition + 1, cameraKeys[camera.cCurrentCameraPosition],
               camera.cNextCameraPosition + 1, cameraKeys[camera.cNextCameraPosition],
               static_cast<double>(camera.mTimer1), static_cast<double>(timeline),
               static_cast<double>(textEvents[0].fade), textEvents[0].intensity,
               intro::rand() * 2 / 32767);
    if (font) {
        font->DrawPixelText(2.0f, 50.0f, 0xffffffff, debugText, 0);
    }
}

// The message list, the device information and the frame rate.
void DrawSecondOverlayGroup() {
    // Called before the font test, so it runs even when the overlay font is missing.
    orvoDevice.DrawMessageLines();
    CTextureFont* font = orvoDevice.font;
    if (!font) {
        return;
    }
    font->DrawPixelText(2.0f, 2.0f, 0xffaaaaaa, deviceInfo, 0);
    FormatText(debugText, sizeof(debugText), "%.0f fps", static_cast<double>(fps));
    // Right-aligns the text to 640 pixels, allowing 6 per character: "60 fps" has 6 characters and
    // starts at 640 - 36 = 604.
    const float x = static_cast<float>(640 - 6 * static_cast<int>(std::strlen(debugText)));
    font->DrawPixelText(x, 5.0f, 0xffffffff, debugText, 0);
}

} // namespace

// Order matters throughout: the clock is read before anything that uses timeline, and the device
// keeps its states from one pass to the next, so each pass sets what it needs to differ from the
// one before.
void RenderFrame() {
    IDirect3DDevice8* device = Device();
    if (!device) {
        return; // the shell draws no frame without a device
    }
    StageClock stages;

    ComputeTimeline();
    camera.Advance(timeline, spheroid.vertices, tube.vertices);
    // Decay comes before PulseOnRow so that a new pulse reaches this frame's field of view in
    // full. From rest, a beat row held for two frames gives 2.5 and then 2.5 - 1.25 + 2.5 = 3.75,
    // which narrows the view from 45 to about 42.4 and then 41.1 degrees.
    DecayBeatPulse();

    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000, 1.0f, 0);

    const int order = MusicGetOrder(song);
    const int time = MusicGetTime(song);
    const int row = MusicGetRow(song);
    PulseOnRow(order, row);

    // View along the path, or from the overview camera; the path advances either way.
    D3DXMATRIX view;
    if (fixedCamera) {
        D3DXMatrixLookAtLH(&view, &OVERVIEW_EYE, &OVERVIEW_TARGET, &UP);
    } else {
        D3DXMatrixLookAtLH(&view, &camera.cameraEye, &camera.cameraTarget, &UP);
    }
    device->SetTransform(D3DTS_VIEW, &view);
    SetProjection(device, &mainProjection, BeatFieldOfView());

    // White in every term, so the colours of the light and of the ambient state pass through
    // unchanged.
    D3DMATERIAL8 material = {};
    material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    material.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    material.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
    device->SetMaterial(&material);

    // Spheroid: lit, opaque, depth-tested.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_AMBIENT, 0xff000080);
    // Placed after the state changes, which therefore count as prologue. The spheroid stage gets
    // only the texture change and the draw.
    stages.Mark(SceneStage::Prologue);
    device->SetTexture(0, surfaceTexture);
    if (Draws(SceneStage::Spheroid)) {
        spheroid.Draw(device);
    }
    stages.Mark(SceneStage::Spheroid);

    // Sparks: alpha-blended sprites, unlit.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetTexture(0, particleTexture);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);

    // Read again rather than reusing order and row, so the burst follows the song position at this
    // point of the frame.
    const int burstOrder = MusicGetOrder(song);
    const int burstRow = MusicGetRow(song);
    testparticles1.UpdateBurst(timeline, burstRow, burstOrder);
    if (Draws(SceneStage::Burst)) {
        testparticles1.Render(1000, ORIGIN, ORIGIN, TRUE, 15.0f);
    }
    stages.Mark(SceneStage::Burst);

    // The drift is tube slot 1000, beyond the written mesh: (0, 0, 0).
    const PointVertex& driftSlot = tube.vertices[1000];
    testparticles2.UpdateColumn(timeline, {driftSlot.x, driftSlot.y, driftSlot.z});
    if (Draws(SceneStage::Column)) {
        testparticles2.Render(2000, ORIGIN, ORIGIN, TRUE, 5.0f);
    }
    stages.Mark(SceneStage::Column);

    // Tube: lit, added over the scene without depth test.
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    // Source plus destination x (1 - source) brightens without overflowing: 0.5 over 0.5 gives
    // 0.75, and the sum stays at or below 1.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR);
    device->SetTexture(0, surfaceTexture);
    // This also stops depth writes, so the tube cannot hide what is drawn after it.
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    if (Draws(SceneStage::Tube)) {
        tube.Draw({0.0f, -350.0f, 0.0f}, ORIGIN, device);
    }

    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    stages.Mark(SceneStage::Tube);

    if (showDebug) {
        DrawFirstOverlayGroup(order, row, time);
        stages.Mark(SceneStage::Overlay);
    }

    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    RunTextEvents(
        textEvents, textEventCount, timeline,
        [](float x, float y, float z, float xScale, float yScale, DWORD colour, const char* text,
           DWORD flags) {
            if (textFont && Draws(SceneStage::TextEvents)) {
                textFont->DrawViewportText(x, y, z, xScale, yScale, colour, text, flags);
            }
        },
        [](D3DXVECTOR3 emitter) {
            // Runs once for each title in its window, which can be twice in a frame. At timeline
            // 1.75 the first title, drawn until 1.8, puts the emitter at x 50, and the second,
            // begun at 1.7, puts it at -18. With no title showing, the sparks are not updated.
            testparticles3.UpdateEmitter(emitter, {1.0f, 1.0f, 1.0f}, 1, -0.2f, 1.0f, timeline);
        });
    stages.Mark(SceneStage::TextEvents);

    // Title sparks under the fixed text camera, added onto the frame.
    D3DXMATRIX textProjection, textView;
    // A constant pi/4, so the beat does not zoom the title sparks. It goes into its own matrix to
    // leave mainProjection intact for the restore below.
    SetProjection(device, &textProjection, 0.7853982f);
    D3DXMatrixLookAtLH(&textView, &TEXT_CAMERA_EYE, &TEXT_CAMERA_TARGET, &UP);
    device->SetTransform(D3DTS_VIEW, &textView);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    // Unlike the earlier sparks, these add their alpha-scaled colour to the frame, so overlapping
    // ones grow brighter.
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    device->SetTexture(0, particleTexture);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    if (Draws(SceneStage::Sparks)) {
        testparticles3.Render(200, ORIGIN, ORIGIN, TRUE, 1.0f);
    }

    // Only the projection is put back. The text view stays set until the next frame sets its own.
    device->SetTransform(D3DTS_PROJECTION, &mainProjection);
    stages.Mark(SceneStage::Sparks);

    if (showDebug) {
        DrawSecondOverlayGroup();
        stages.Mark(SceneStage::Overlay);
    }

    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
    MeasureFrameRate();
    stages.Mark(SceneStage::Present);
    // Counted only while profiling, so seconds divided by frames gives the mean time of a stage.
    if (sceneProfile.enabled) {
        ++sceneProfile.frames;
    }
}
