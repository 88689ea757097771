// A device that logs every call and passes it on to a real device: for tests that count draws
// and state changes without looking at pixels.
//
//     IDirect3DDevice8* real = ...;                      // from IDirect3D8::CreateDevice
//     RecordingDevice device(real);                      // hand &device to the code under test
//     font.CreateAtlas(&device); ... font.DrawPixelText(...);
//     EXPECT_EQ(device.count("DrawPrimitive"), 1u);
//     const D3D8Call& draw = device.callsOf("DrawPrimitive")[0];
//     EXPECT_EQ(draw.args[0], D3DPT_TRIANGLELIST);     // type, start vertex, primitive count
//     EXPECT_EQ(draw.args[2], 100u);
//     EXPECT_EQ(device.renderStateSets(D3DRS_ZWRITEENABLE), 2u);
//
// Each call is recorded before it is forwarded, with its result. Arguments are recorded in the
// order of the method's parameters: numbers as they are, floats as their 32-bit patterns,
// pointers as their address (0 for null); structures passed by pointer are copied into
// `matrix`, `light`, `material` or `viewport` where the method takes one. Objects the inner
// device returns (textures, buffers, the back buffer) are the inner device's own, so their
// methods are not recorded. The recorder lives on the caller's stack or heap: AddRef and
// Release count but never delete it. It holds a reference to the inner device.
#pragma once

#include "platform/d3d8/d3d8.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct D3D8Call {
    std::string method;            // the method's name, e.g. "SetRenderState"
    std::vector<uint64_t> args;    // see above
    HRESULT result = S_OK;         // what the inner device returned
    D3DMATRIX matrix{};            // SetTransform, MultiplyTransform
    D3DLIGHT8 light{};             // SetLight
    D3DMATERIAL8 material{};       // SetMaterial
    D3DVIEWPORT8 viewport{};       // SetViewport
    bool insideStateBlock = false; // made between BeginStateBlock and EndStateBlock
    // DrawPrimitive with vertex capture on: the bytes of the vertices drawn from stream 0.
    std::vector<uint8_t> vertices;

    std::string text() const; // "SetRenderState(137, 1)"
};

class RecordingDevice final : public IDirect3DDevice8 {
public:
    explicit RecordingDevice(IDirect3DDevice8* inner);
    ~RecordingDevice() override;
    RecordingDevice(const RecordingDevice&) = delete;
    RecordingDevice& operator=(const RecordingDevice&) = delete;

    // [SECTION] The log
    const std::vector<D3D8Call>& calls() const { return m_calls; }
    std::vector<D3D8Call> callsOf(std::string_view method) const;
    size_t count(std::string_view method) const;
    // SetRenderState calls of one state (recorded into state blocks included).
    size_t renderStateSets(D3DRENDERSTATETYPE state) const;
    // Primitives of every DrawPrimitive and DrawPrimitiveUP call.
    uint64_t primitivesDrawn() const;
    void clear() { m_calls.clear(); }
    // Whether DrawPrimitive keeps a copy of the vertices it draws (off by default).
    void captureVertices(bool on) { m_captureVertices = on; }
    IDirect3DDevice8* inner() const { return m_inner; }

    // [SECTION] IDirect3DDevice8, forwarded
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override { return m_refs > 0 ? --m_refs : 0; }
    HRESULT TestCooperativeLevel() override;
    UINT GetAvailableTextureMem() override;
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

private:
    D3D8Call& log(const char* method, std::initializer_list<uint64_t> args);
    HRESULT done(HRESULT result) {
        m_calls.back().result = result;
        return result;
    }

    void copyVertices(D3D8Call& call, D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount);

    IDirect3DDevice8* m_inner;
    std::vector<D3D8Call> m_calls;
    ULONG m_refs = 1;
    bool m_recordingBlock = false;
    bool m_captureVertices = false;
    IDirect3DVertexBuffer8* m_stream0 = nullptr; // as last set, not referenced
    UINT m_stream0Stride = 0;
};
