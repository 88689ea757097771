// The CPU device object: API state, state blocks and the frame queue.
#pragma once

#include "platform/d3d8/d3d8_internal.h"

#include <map>

namespace d3d8 {

// Slots of the transform array: world 0-3, view, projection, texture 0-7.
constexpr int kTransformWorld = 0;
constexpr int kTransformView = 4;
constexpr int kTransformProjection = 5;
constexpr int kTransformTexture0 = 6;
constexpr int kTransformCount = 14;
// Transform slot of an API transform type, or -1.
int transformSlot(D3DTRANSFORMSTATETYPE type);

constexpr DWORD kMaxLights = 8;

struct LightSlot {
    D3DLIGHT8 light{};
    bool enabled = false;
};

// Everything the API setters store.
struct ApiState {
    DWORD renderStates[D3DRS_COUNT];
    DWORD stageStates[D3DTSS_STAGES][D3DTSS_COUNT];
    D3DMATRIX transforms[kTransformCount];
    D3DVIEWPORT8 viewport;
    D3DMATERIAL8 material;
    std::map<DWORD, LightSlot> lights;
    IDirect3DBaseTexture8* textures[D3DTSS_STAGES] = {};
    DWORD vertexShader = 0;
    IDirect3DVertexBuffer8* stream = nullptr;
    UINT streamStride = 0;
};

// A state block: the states it holds, each with the value to apply. Textures and the stream
// are held by reference while in the block.
struct StateBlock {
    std::map<DWORD, DWORD> renderStates;
    std::map<std::pair<DWORD, DWORD>, DWORD> stageStates;
    std::map<int, D3DMATRIX> transforms;
    bool hasViewport = false;
    D3DVIEWPORT8 viewport{};
    bool hasMaterial = false;
    D3DMATERIAL8 material{};
    std::map<DWORD, D3DLIGHT8> lights;
    std::map<DWORD, BOOL> lightEnables;
    std::map<DWORD, IDirect3DBaseTexture8*> textures;
    bool hasVertexShader = false;
    DWORD vertexShader = 0;
    bool hasStream = false;
    IDirect3DVertexBuffer8* stream = nullptr;
    UINT streamStride = 0;

    ~StateBlock();
    void setTexture(DWORD stage, IDirect3DBaseTexture8* texture);
    void setStream(IDirect3DVertexBuffer8* buffer, UINT stride);
};

class Direct3D;

class Device final : public RefCounted<IDirect3DDevice8> {
public:
    Device(Direct3D* direct3d, const D3DDEVICE_CREATION_PARAMETERS& creation,
           const D3DPRESENT_PARAMETERS& presentation, const D3DDISPLAYMODE& mode);
    ~Device() override;

    // [SECTION] IDirect3DDevice8
    HRESULT TestCooperativeLevel() override { return D3D_OK; }
    UINT GetAvailableTextureMem() override { return 512u << 20; }
    HRESULT GetDirect3D(IDirect3D8** direct3d) override;
    HRESULT GetDeviceCaps(D3DCAPS8* caps) override;
    HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override;
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* presentationParameters) override;
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                    const RGNDATA* dirtyRegion) override;
    HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type,
                          IDirect3DSurface8** backBuffer) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture8** texture) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer8** vertexBuffer) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD rectCount, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT SetViewport(const D3DVIEWPORT8* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT8* viewport) override;
    HRESULT SetMaterial(const D3DMATERIAL8* material) override;
    HRESULT GetMaterial(D3DMATERIAL8* material) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT8* light) override;
    HRESULT GetLight(DWORD index, D3DLIGHT8* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT BeginStateBlock() override;
    HRESULT EndStateBlock(DWORD* token) override;
    HRESULT ApplyStateBlock(DWORD token) override;
    HRESULT CaptureStateBlock(DWORD token) override;
    HRESULT DeleteStateBlock(DWORD token) override;
    HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, DWORD* token) override;
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture8** texture) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                            UINT vertexStride) override;
    HRESULT SetVertexShader(DWORD handle) override;
    HRESULT GetVertexShader(DWORD* handle) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer8* vertexBuffer,
                            UINT stride) override;
    HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer8** vertexBuffer,
                            UINT* stride) override;

    // [SECTION] Internal
    // Draws everything queued so far into the frame buffer (before the CPU reads it or a
    // texture that queued draws sample is changed).
    void flush();
    FrameBuffer& frameBuffer() { return m_frame; }
    const RenderMapping& renderMapping() const { return m_map; }
    // Draws at width x height from the next frame on (0 x 0: the back buffer's size). The frame
    // starts black. False, with the old size kept, when the memory cannot be had.
    bool setRenderSize(int width, int height);
    // The render size the process asks for now (fixed, or the window's).
    void wantedRenderSize(int& width, int& height) const;

private:
    HRESULT draw(D3DPRIMITIVETYPE type, UINT primitiveCount, const uint8_t* vertices,
                 size_t available, UINT stride);
    void resetState();
    void applyBlock(const StateBlock& block);
    void captureBlock(StateBlock& block);
    StateBlock* recordingBlock() { return m_recording.get(); }
    // Hands the frame drawn since the last one shown to the presentation target or the window.
    HRESULT showDrawnFrame(HWND window);
    // Hands a frame's colours (at the frame buffer's size) to the target or the window.
    HRESULT showFrame(HWND window, const uint32_t* color);
    // Whether the queue starts with a clear of every pixel that can be drawn: nothing of the
    // frame before shows through.
    bool queueCoversFrame() const;

    Direct3D* m_direct3d;
    D3DDEVICE_CREATION_PARAMETERS m_creation;
    D3DPRESENT_PARAMETERS m_presentation;
    D3DDISPLAYMODE m_mode;
    HWND m_window;

    ApiState m_state;
    std::unique_ptr<StateBlock> m_recording;
    std::map<DWORD, std::unique_ptr<StateBlock>> m_blocks;
    DWORD m_nextBlock = 1;
    bool m_inScene = false;

    FrameBuffer m_frame;
    // Deferred presents: the colours of the frame being shown while the next one draws.
    std::vector<uint32_t> m_shownColor;
    RenderMapping m_map;
    std::vector<Command> m_commands;
    std::vector<Triangle> m_triangles;
    std::vector<std::unique_ptr<DrawState>> m_draws;
    Rasterizer m_rasterizer;
    // A frame was drawn, or started, and has not been shown (deferred presents: into which
    // window it goes).
    bool m_frameDrawing = false;
    HWND m_frameWindow = nullptr;
    IDirect3DSurface8* m_backBufferSurface = nullptr;
};

// The Direct3D object: adapter modes and identity, device creation.
class Direct3D final : public RefCounted<IDirect3D8> {
public:
    Direct3D();

    UINT GetAdapterCount() override { return 1; }
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags,
                                 D3DADAPTER_IDENTIFIER8* identifier) override;
    UINT GetAdapterModeCount(UINT adapter) override;
    HRESULT EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* displayMode) override;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* displayMode) override;
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE checkType, D3DFORMAT displayFormat,
                            D3DFORMAT backBufferFormat, BOOL windowed) override;
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                              DWORD usage, D3DRESOURCETYPE resourceType,
                              D3DFORMAT checkFormat) override;
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS8* caps) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* presentationParameters,
                         IDirect3DDevice8** returnedDevice) override;

private:
    std::vector<D3DDISPLAYMODE> m_modes;
    D3DDISPLAYMODE m_desktop{};
};

// The caps every device of this adapter reports.
void fillCaps(D3DCAPS8* caps);

} // namespace d3d8
