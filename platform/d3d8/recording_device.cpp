// The call recorder: logs, then forwards to the inner device.
#include "platform/d3d8/recording_device.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>

namespace {

// Widens a pointer to the 64-bit form that D3D8Call::args holds. The step through uintptr_t means
// a pointer of a 32-bit build is filled up with zero bits, not sign-extended. The number serves to
// tell objects apart; nothing is read back through it.
uint64_t address(const void* p) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}
// Keeps the exact bit pattern instead of converting the value, so a fraction survives in an
// integer list: 1.0f becomes 0x3F800000, logged as 1065353216, and 0.5f becomes 0x3F000000.
uint64_t bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

} // namespace

// Gives one call as a line of decimal numbers, such as "SetRenderState(7, 1)", or "BeginScene()"
// when there are no arguments. Addresses and float bits appear as plain integers too; captured
// matrices, lights and vertices are left out.
std::string D3D8Call::text() const {
    std::string s = method + "(";
    for (size_t i = 0; i < args.size(); ++i) {
        // The longest piece is the separator, the 20 digits of the largest 64-bit value and the
        // terminator: 2 + 20 + 1 = 23 bytes, so nothing is cut off.
        char buffer[32];
        std::snprintf(buffer, sizeof(buffer), "%s%" PRIu64, i ? ", " : "", args[i]);
        s += buffer;
    }
    return s + ")";
}

// Takes a reference of its own, so the inner device outlives the caller's pointer. Null is
// accepted here, but the forwarding methods use m_inner unchecked and need a real device.
RecordingDevice::RecordingDevice(IDirect3DDevice8* inner) : m_inner(inner) {
    if (m_inner)
        m_inner->AddRef();
}

RecordingDevice::~RecordingDevice() {
    if (m_inner)
        m_inner->Release();
}

// The matches are copies in call order, including captured vertex bytes, so the result stays valid
// while more calls are logged. An unknown name gives an empty list.
std::vector<D3D8Call> RecordingDevice::callsOf(std::string_view method) const {
    std::vector<D3D8Call> out;
    for (const D3D8Call& c : m_calls)
        if (c.method == method)
            out.push_back(c);
    return out;
}

size_t RecordingDevice::count(std::string_view method) const {
    size_t n = 0;
    // The comparison adds 1 for a match and 0 otherwise; names must match exactly, so
    // "DrawPrimitive" does not count "DrawPrimitiveUP".
    for (const D3D8Call& c : m_calls)
        n += c.method == method;
    return n;
}

size_t RecordingDevice::renderStateSets(D3DRENDERSTATETYPE state) const {
    size_t n = 0;
    // The name must be tested first: calls such as BeginScene have an empty args, and the short
    // circuit keeps args[0] from being read there. SetRenderState logs its state as the first
    // argument.
    for (const D3D8Call& c : m_calls)
        n += c.method == "SetRenderState" && c.args[0] == state;
    return n;
}

// Adds up the requested primitives, whether or not the inner device accepted the draw. The indices
// follow the argument order of the log calls: the count is third for DrawPrimitive, after type and
// start vertex, and second for DrawPrimitiveUP. Changing either list means changing this too.
// DrawPrimitive(4, 0, 12) and a DrawPrimitiveUP of 2 primitives give 14.
uint64_t RecordingDevice::primitivesDrawn() const {
    uint64_t n = 0;
    for (const D3D8Call& c : m_calls) {
        if (c.method == "DrawPrimitive")
            n += c.args[2];
        else if (c.method == "DrawPrimitiveUP")
            n += c.args[1];
    }
    return n;
}

// Appends the entry before the caller forwards the call, so failed calls are in the log as well.
// The returned reference lets the caller attach a structure or vertices; use it before anything
// else is logged, since growing m_calls may move the entries.
D3D8Call& RecordingDevice::log(const char* method, std::initializer_list<uint64_t> args) {
    D3D8Call call;
    call.method = method;
    call.args = args;
    // The flag is the state before the call takes effect: BeginStateBlock itself is logged as
    // outside its block, EndStateBlock as inside.
    call.insideStateBlock = m_recordingBlock;
    m_calls.push_back(std::move(call));
    return m_calls.back();
}

HRESULT RecordingDevice::TestCooperativeLevel() {
    log("TestCooperativeLevel", {});
    return done(m_inner->TestCooperativeLevel());
}

UINT RecordingDevice::GetAvailableTextureMem() {
    log("GetAvailableTextureMem", {});
    // This returns an amount of memory, not an HRESULT, so unlike its neighbours it does not go
    // through done.
    return m_inner->GetAvailableTextureMem();
}

HRESULT RecordingDevice::GetDirect3D(IDirect3D8** direct3d) {
    log("GetDirect3D", {});
    return done(m_inner->GetDirect3D(direct3d));
}

HRESULT RecordingDevice::GetDeviceCaps(D3DCAPS8* caps) {
    log("GetDeviceCaps", {});
    return done(m_inner->GetDeviceCaps(caps));
}

HRESULT RecordingDevice::GetDisplayMode(D3DDISPLAYMODE* mode) {
    log("GetDisplayMode", {});
    return done(m_inner->GetDisplayMode(mode));
}

HRESULT RecordingDevice::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) {
    log("GetCreationParameters", {});
    return done(m_inner->GetCreationParameters(parameters));
}

HRESULT RecordingDevice::Reset(D3DPRESENT_PARAMETERS* presentationParameters) {
    log("Reset", {});
    return done(m_inner->Reset(presentationParameters));
}

HRESULT RecordingDevice::Present(const RECT* sourceRect, const RECT* destRect,
                                 HWND destWindowOverride, const RGNDATA* dirtyRegion) {
    // The rectangles and the region are logged by address only; their contents are not kept.
    log("Present", {address(sourceRect), address(destRect), address(destWindowOverride),
                    address(dirtyRegion)});
    return done(m_inner->Present(sourceRect, destRect, destWindowOverride, dirtyRegion));
}

HRESULT RecordingDevice::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type,
                                       IDirect3DSurface8** backBuffer) {
    log("GetBackBuffer", {index, type});
    return done(m_inner->GetBackBuffer(index, type, backBuffer));
}

HRESULT RecordingDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                       D3DFORMAT format, D3DPOOL pool,
                                       IDirect3DTexture8** texture) {
    log("CreateTexture", {width, height, levels, usage, format, pool});
    return done(m_inner->CreateTexture(width, height, levels, usage, format, pool, texture));
}

HRESULT RecordingDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                            IDirect3DVertexBuffer8** vertexBuffer) {
    log("CreateVertexBuffer", {length, usage, fvf, pool});
    return done(m_inner->CreateVertexBuffer(length, usage, fvf, pool, vertexBuffer));
}

HRESULT RecordingDevice::BeginScene() {
    log("BeginScene", {});
    return done(m_inner->BeginScene());
}

HRESULT RecordingDevice::EndScene() {
    log("EndScene", {});
    return done(m_inner->EndScene());
}

HRESULT RecordingDevice::Clear(DWORD rectCount, const D3DRECT* rects, DWORD flags, D3DCOLOR color,
                               float z, DWORD stencil) {
    // Depth is stored as float bits, so clearing to 1.0 shows as 1065353216; a reader has to cast
    // it back.
    log("Clear", {rectCount, address(rects), flags, color, bits(z), stencil});
    return done(m_inner->Clear(rectCount, rects, flags, color, z, stencil));
}

HRESULT RecordingDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    D3D8Call& call = log("SetTransform", {state, address(matrix)});
    // The address alone would be useless once the caller reuses or frees its matrix, so the values
    // are copied now. With null the entry keeps its default matrix.
    if (matrix)
        call.matrix = *matrix;
    return done(m_inner->SetTransform(state, matrix));
}

HRESULT RecordingDevice::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    log("GetTransform", {state});
    return done(m_inner->GetTransform(state, matrix));
}

HRESULT RecordingDevice::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    // What is kept is the factor passed in, not the product that the device ends up with.
    D3D8Call& call = log("MultiplyTransform", {state, address(matrix)});
    if (matrix)
        call.matrix = *matrix;
    return done(m_inner->MultiplyTransform(state, matrix));
}

HRESULT RecordingDevice::SetViewport(const D3DVIEWPORT8* viewport) {
    D3D8Call& call = log("SetViewport", {address(viewport)});
    if (viewport)
        call.viewport = *viewport;
    return done(m_inner->SetViewport(viewport));
}

HRESULT RecordingDevice::GetViewport(D3DVIEWPORT8* viewport) {
    log("GetViewport", {});
    return done(m_inner->GetViewport(viewport));
}

HRESULT RecordingDevice::SetMaterial(const D3DMATERIAL8* material) {
    D3D8Call& call = log("SetMaterial", {address(material)});
    if (material)
        call.material = *material;
    return done(m_inner->SetMaterial(material));
}

HRESULT RecordingDevice::GetMaterial(D3DMATERIAL8* material) {
    log("GetMaterial", {});
    return done(m_inner->GetMaterial(material));
}

HRESULT RecordingDevice::SetLight(DWORD index, const D3DLIGHT8* light) {
    D3D8Call& call = log("SetLight", {index, address(light)});
    if (light)
        call.light = *light;
    return done(m_inner->SetLight(index, light));
}

HRESULT RecordingDevice::GetLight(DWORD index, D3DLIGHT8* light) {
    log("GetLight", {index});
    return done(m_inner->GetLight(index, light));
}

HRESULT RecordingDevice::LightEnable(DWORD index, BOOL enable) {
    // BOOL is signed; going through uint32_t first keeps it to 32 bits, so -1 is logged as
    // 4294967295 and not as a 64-bit run of ones.
    log("LightEnable", {index, static_cast<uint64_t>(static_cast<uint32_t>(enable))});
    return done(m_inner->LightEnable(index, enable));
}

HRESULT RecordingDevice::GetLightEnable(DWORD index, BOOL* enable) {
    log("GetLightEnable", {index});
    return done(m_inner->GetLightEnable(index, enable));
}

HRESULT RecordingDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    log("SetRenderState", {state, value});
    return done(m_inner->SetRenderState(state, value));
}

HRESULT RecordingDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    log("GetRenderState", {state});
    return done(m_inner->GetRenderState(state, value));
}

HRESULT RecordingDevice::BeginStateBlock() {
    log("BeginStateBlock", {});
    const HRESULT hr = done(m_inner->BeginStateBlock());
    // Set only on success: a refused BeginStateBlock opens no block, and later calls must not be
    // marked as inside one.
    if (SUCCEEDED(hr))
        m_recordingBlock = true;
    return hr;
}

HRESULT RecordingDevice::EndStateBlock(DWORD* token) {
    log("EndStateBlock", {});
    const HRESULT hr = done(m_inner->EndStateBlock(token));
    if (SUCCEEDED(hr)) {
        m_recordingBlock = false;
        // The token exists only after the inner call, so it is added to the entry logged above,
        // where it becomes args[0]. It can then be matched with args[0] of ApplyStateBlock,
        // CaptureStateBlock and DeleteStateBlock.
        m_calls.back().args.push_back(*token);
    }
    return hr;
}

HRESULT RecordingDevice::ApplyStateBlock(DWORD token) {
    log("ApplyStateBlock", {token});
    return done(m_inner->ApplyStateBlock(token));
}

HRESULT RecordingDevice::CaptureStateBlock(DWORD token) {
    log("CaptureStateBlock", {token});
    return done(m_inner->CaptureStateBlock(token));
}

HRESULT RecordingDevice::DeleteStateBlock(DWORD token) {
    log("DeleteStateBlock", {token});
    return done(m_inner->DeleteStateBlock(token));
}

HRESULT RecordingDevice::CreateStateBlock(D3DSTATEBLOCKTYPE type, DWORD* token) {
    // The new token is not added to the entry, unlike in EndStateBlock.
    log("CreateStateBlock", {type});
    return done(m_inner->CreateStateBlock(type, token));
}

HRESULT RecordingDevice::GetTexture(DWORD stage, IDirect3DBaseTexture8** texture) {
    log("GetTexture", {stage});
    return done(m_inner->GetTexture(stage, texture));
}

HRESULT RecordingDevice::SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) {
    log("SetTexture", {stage, address(texture)});
    return done(m_inner->SetTexture(stage, texture));
}

HRESULT RecordingDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                              DWORD* value) {
    log("GetTextureStageState", {stage, type});
    return done(m_inner->GetTextureStageState(stage, type, value));
}

HRESULT RecordingDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                              DWORD value) {
    log("SetTextureStageState", {stage, type, value});
    return done(m_inner->SetTextureStageState(stage, type, value));
}

HRESULT RecordingDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex,
                                       UINT primitiveCount) {
    D3D8Call& call = log("DrawPrimitive", {type, startVertex, primitiveCount});
    // The copy is made before the draw is forwarded, so it holds the vertices this draw uses even
    // if the buffer is refilled later, and the buffer is unlocked again by the time the device
    // draws from it.
    if (m_captureVertices)
        copyVertices(call, type, startVertex, primitiveCount);
    return done(m_inner->DrawPrimitive(type, startVertex, primitiveCount));
}

// Stores the raw bytes of the vertices the draw covers, read from the buffer last set on stream 0.
// An unknown primitive type, no buffer, a zero stride or a failed lock leaves call.vertices empty,
// and the draw still goes ahead.
void RecordingDevice::copyVertices(D3D8Call& call, D3DPRIMITIVETYPE type, UINT startVertex,
                                   UINT primitiveCount) {
    UINT count = 0;
    switch (type) {
    case D3DPT_POINTLIST:
        count = primitiveCount;
        break;
    case D3DPT_LINELIST:
        count = primitiveCount * 2;
        break;
    case D3DPT_LINESTRIP:
        count = primitiveCount + 1;
        break;
    case D3DPT_TRIANGLELIST:
        count = primitiveCount * 3;
        break;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        count = primitiveCount + 2;
        break;
    default:
        return;
    }
    // Offset and size 0 lock the whole buffer, so the byte range below counts from its start.
    BYTE* data = nullptr;
    if (m_stream0 == nullptr || m_stream0Stride == 0 ||
        FAILED(m_stream0->Lock(0, 0, &data, D3DLOCK_READONLY)) || data == nullptr)
        return;
    D3DVERTEXBUFFER_DESC desc{};
    m_stream0->GetDesc(&desc);
    const size_t begin = size_t(startVertex) * m_stream0Stride;
    // Widened before multiplying and clipped to the buffer's size. A strip of 2 triangles has 4
    // vertices; from vertex 10 at stride 24 that is bytes 240 to 336, or 240 to 300 in a buffer of
    // 300 bytes. A start beyond the end copies nothing.
    const size_t end = std::min<size_t>(begin + size_t(count) * m_stream0Stride, desc.Size);
    if (begin < end)
        call.vertices.assign(data + begin, data + end);
    m_stream0->Unlock();
}

HRESULT RecordingDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount,
                                         const void* vertexData, UINT vertexStride) {
    // Vertex data from user memory is logged by address only; m_captureVertices has no effect
    // here.
    log("DrawPrimitiveUP", {type, primitiveCount, address(vertexData), vertexStride});
    return done(m_inner->DrawPrimitiveUP(type, primitiveCount, vertexData, vertexStride));
}

HRESULT RecordingDevice::SetVertexShader(DWORD handle) {
    log("SetVertexShader", {handle});
    return done(m_inner->SetVertexShader(handle));
}

HRESULT RecordingDevice::GetVertexShader(DWORD* handle) {
    log("GetVertexShader", {});
    return done(m_inner->GetVertexShader(handle));
}

HRESULT RecordingDevice::SetStreamSource(UINT stream, IDirect3DVertexBuffer8* vertexBuffer,
                                         UINT stride) {
    log("SetStreamSource", {stream, address(vertexBuffer), stride});
    // Only stream 0 is remembered, for copyVertices. It is updated whatever the inner device
    // answers, and a null buffer turns the copying off until another is set.
    if (stream == 0) {
        m_stream0 = vertexBuffer;
        m_stream0Stride = stride;
    }
    return done(m_inner->SetStreamSource(stream, vertexBuffer, stride));
}

HRESULT RecordingDevice::GetStreamSource(UINT stream, IDirect3DVertexBuffer8** vertexBuffer,
                                         UINT* stride) {
    log("GetStreamSource", {stream});
    return done(m_inner->GetStreamSource(stream, vertexBuffer, stride));
}
