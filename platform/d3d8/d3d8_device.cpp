// The device's entry points: argument checks, API state, state blocks, clears and Present.
// Drawing itself lives in d3d8_vertex.cpp (vertex stage) and d3d8_raster.cpp (pixels).
#include "platform/d3d8/d3d8_device.h"
#include "platform/d3d8/d3d8_present.h"
#include "platform/win32/win32_present.h"

#include <algorithm>
#include <cmath>
#include <bit>
#include <cstring>
#include <new>

namespace d3d8 {

namespace {

// Copies the bit pattern instead of converting the number: 1.0f becomes 0x3F800000, while a plain
// cast to DWORD would give 1, which reads back as a tiny float close to 0.
constexpr DWORD floatBits(float f) {
    return std::bit_cast<DWORD>(f);
}

const D3DMATRIX kIdentity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};

// The back buffer as a surface: locking it draws what is queued and hands out the pixels.
class BackBufferSurface final : public RefCounted<IDirect3DSurface8> {
public:
    // The surface holds the device for as long as it lives, so GetDesc and LockRect still work
    // after the caller has released its own device pointer.
    explicit BackBufferSurface(Device* device) : m_device(device) { m_device->AddRef(); }
    // This can be the device's last reference, in which case destroying the surface destroys the
    // device as well.
    ~BackBufferSurface() override { m_device->Release(); }

    HRESULT GetDevice(IDirect3DDevice8** device) override {
        if (!device)
            return D3DERR_INVALIDCALL;
        m_device->AddRef();
        *device = m_device;
        return D3D_OK;
    }
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override {
        if (!desc)
            return D3DERR_INVALIDCALL;
        const FrameBuffer& fb = m_device->frameBuffer();
        desc->Format = D3DFMT_X8R8G8B8;
        desc->Type = D3DRTYPE_SURFACE;
        desc->Usage = D3DUSAGE_RENDERTARGET;
        desc->Pool = D3DPOOL_DEFAULT;
        // One uint32_t per pixel, so four bytes each: 640 by 480 gives 1,228,800.
        desc->Size = static_cast<UINT>(fb.color.size() * 4);
        desc->MultiSampleType = D3DMULTISAMPLE_NONE;
        // The size is that of the rendered frame, which setRenderSize can make different from the
        // size asked for at creation. Callers that lock must go by this description and the
        // returned pitch.
        desc->Width = static_cast<UINT>(fb.width);
        desc->Height = static_cast<UINT>(fb.height);
        return D3D_OK;
    }
    HRESULT LockRect(D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD) override {
        if (!lockedRect)
            return D3DERR_INVALIDCALL;
        FrameBuffer& fb = m_device->frameBuffer();
        int left = 0, top = 0;
        if (rect) {
            // The rectangle is in rendered pixels with exclusive right and bottom edges. Empty and
            // reversed ones are refused, so the start computed below always lies inside the
            // buffer.
            if (rect->left < 0 || rect->top < 0 || rect->right > fb.width ||
                rect->bottom > fb.height || rect->left >= rect->right || rect->top >= rect->bottom)
                return D3DERR_INVALIDCALL;
            left = rect->left;
            top = rect->top;
        }
        // Queued clears and draws have to reach the buffer before its address is given out.
        // Otherwise a reader would see old pixels, and what a writer puts there would be painted
        // over by commands issued before the lock.
        m_device->flush();
        lockedRect->Pitch = fb.width * 4;
        // With a width of 640, a rectangle starting at (10, 2) begins 2 * 640 + 10 = 1290 pixels
        // in. The address is good for the current frame only: Present may swap the colour buffer
        // or replace it with one of another size.
        lockedRect->pBits = fb.color.data() + static_cast<size_t>(top) * fb.width + left;
        return D3D_OK;
    }
    // The caller wrote straight into the colour buffer, so there is nothing to copy back.
    HRESULT UnlockRect() override { return D3D_OK; }

private:
    Device* m_device;
};

// Guards the index into renderStates: 1 to 173 pass, including numbers without a name, while 0 and
// 174 fail.
bool validRenderState(DWORD state) {
    return state > 0 && state < D3DRS_COUNT;
}

// Both values are unsigned, so the upper bounds also catch negative numbers that were cast. Type 0
// is refused because the states start at 1.
bool validStageState(DWORD stage, DWORD type) {
    return stage < D3DTSS_STAGES && type > 0 && type < D3DTSS_COUNT;
}

} // namespace

// Turns the sparse API number into an index for the transforms array, or -1 for a number without a
// slot: 18 becomes the third texture slot, 257 the second world slot, and 260 gives -1. Callers
// must test for a negative result before indexing.
int transformSlot(D3DTRANSFORMSTATETYPE type) {
    const DWORD t = type;
    if (t == D3DTS_VIEW)
        return kTransformView;
    if (t == D3DTS_PROJECTION)
        return kTransformProjection;
    if (t >= D3DTS_TEXTURE0 && t < D3DTS_TEXTURE0 + 8)
        return kTransformTexture0 + static_cast<int>(t - D3DTS_TEXTURE0);
    if (t >= 256 && t < 260)
        return kTransformWorld + static_cast<int>(t - 256);
    return -1;
}

// ---------------------------------------------------------------------------------------------
// State blocks
// ---------------------------------------------------------------------------------------------

StateBlock::~StateBlock() {
    // Gives back the references that setTexture and setStream took. A null entry is normal: it
    // records that the stage is to be unbound.
    for (auto& [stage, texture] : textures)
        if (texture)
            texture->Release();
    if (stream)
        stream->Release();
}

// The block owns one reference for each texture in it. The new one is taken before the old one is
// dropped, so storing the same texture again cannot free it in between. A known stage is
// overwritten in place, which lets captureBlock call this while it walks the same map.
void StateBlock::setTexture(DWORD stage, IDirect3DBaseTexture8* texture) {
    if (texture)
        texture->AddRef();
    auto found = textures.find(stage);
    if (found != textures.end()) {
        if (found->second)
            found->second->Release();
        found->second = texture;
    } else {
        textures[stage] = texture;
    }
}

// hasStream is kept apart from the pointer because a null buffer is a real value: a block can
// record that the stream is unbound.
void StateBlock::setStream(IDirect3DVertexBuffer8* buffer, UINT stride) {
    if (buffer)
        buffer->AddRef();
    if (stream)
        stream->Release();
    hasStream = true;
    stream = buffer;
    streamStride = stride;
}

// ---------------------------------------------------------------------------------------------
// Device: creation and defaults
// ---------------------------------------------------------------------------------------------

Device::Device(Direct3D* direct3d, const D3DDEVICE_CREATION_PARAMETERS& creation,
               const D3DPRESENT_PARAMETERS& presentation, const D3DDISPLAYMODE& mode)
    : m_direct3d(direct3d), m_creation(creation), m_presentation(presentation), m_mode(mode) {
    // Keeps the Direct3D object alive until the destructor lets go of it, even when the caller
    // releases it earlier.
    m_direct3d->AddRef();
    m_window = presentation.hDeviceWindow ? presentation.hDeviceWindow : creation.hFocusWindow;
    m_frame.width = static_cast<int>(presentation.BackBufferWidth);
    m_frame.height = static_cast<int>(presentation.BackBufferHeight);
    // The frame starts black, with depth at its farthest value, 0xFFFF. Without a depth buffer the
    // vector stays empty, and later code takes that emptiness as the sign that there is none.
    m_frame.color.assign(static_cast<size_t>(m_frame.width) * m_frame.height, 0);
    if (presentation.EnableAutoDepthStencil)
        m_frame.depth.assign(static_cast<size_t>(m_frame.width) * m_frame.height, 0xFFFF);
    resetDepthTiles(m_frame);
    resetState();
}

// Fits the back buffer into the render size without distorting it and centres it. For 640 x 480
// shown at 1920 x 1080 the scale is min(3, 2.25) = 2.25, the area is 1440 x 1080, and the origin
// is (240, 0), which leaves bars of 240 pixels on the left and right.
RenderMapping RenderMapping::make(int width, int height, int renderWidth, int renderHeight) {
    RenderMapping m;
    // Equal sizes return the mapping as constructed. Clear tests its identity flag to leave
    // coordinates untouched.
    if (renderWidth == width && renderHeight == height)
        return m;
    const double scale = std::min(static_cast<double>(renderWidth) / width,
                                  static_cast<double>(renderHeight) / height);
    // Rounding can give 0 for an extreme shape or one pixel too many, so the area is held between
    // 1 and the render size. The scales below are taken from this rounded area, so its far edge
    // falls on a whole pixel.
    const long areaWidth =
        std::clamp(std::lround(width * scale), 1L, static_cast<long>(renderWidth));
    const long areaHeight =
        std::clamp(std::lround(height * scale), 1L, static_cast<long>(renderHeight));
    m.identity = false;
    m.scaleX = static_cast<float>(static_cast<double>(areaWidth) / width);
    m.scaleY = static_cast<float>(static_cast<double>(areaHeight) / height);
    m.originX = static_cast<int>((renderWidth - areaWidth) / 2);
    m.originY = static_cast<int>((renderHeight - areaHeight) / 2);
    // Screen coordinates put pixel centres on whole numbers, so x maps to (x + 0.5) * scale - 0.5
    // plus the origin; the constant part is stored here. In the example above it is 240 + 1.125 -
    // 0.5 = 240.625. Leaving out the half pixels would shift the picture against the clears.
    m.offsetX = static_cast<float>(m.originX + 0.5 * m.scaleX - 0.5);
    m.offsetY = static_cast<float>(m.originY + 0.5 * m.scaleY - 0.5);
    return m;
}

// The first render pixel whose centre lies at or right of (below) the edge's place: the rule
// that fills triangles and rectangles, so that clips, clears and geometry meet.
int RenderMapping::edgeX(double x) const {
    // With scale 2.25 and origin 240, edge 10 gives ceil(22.5 - 0.5) = 22, so 262, and edge 11
    // gives ceil(24.25) = 25, so 265. A rectangle ending at 10 and one starting there share column
    // 262 as their border, without gap or overlap.
    return originX + static_cast<int>(std::ceil(x * scaleX - 0.5));
}
int RenderMapping::edgeY(double y) const {
    return originY + static_cast<int>(std::ceil(y * scaleY - 0.5));
}

// Changes the number of pixels drawn while the program keeps its back-buffer coordinates. Returns
// false when memory runs out, with the old frame and mapping still in use. A successful change
// starts with a black frame and empty depth.
bool Device::setRenderSize(int width, int height) {
    const int logicalWidth = static_cast<int>(m_presentation.BackBufferWidth);
    const int logicalHeight = static_cast<int>(m_presentation.BackBufferHeight);
    // A size that is not positive stands for the back buffer's own size.
    if (width <= 0 || height <= 0)
        width = logicalWidth, height = logicalHeight;
    if (width == m_frame.width && height == m_frame.height)
        return true;
    // Queued commands already hold positions in pixels of the old size, so they must be drawn
    // before the frame and the mapping change. This also shows a deferred frame that is still
    // waiting.
    flush();
    // The new buffers are built aside and moved in only when every allocation has worked, so a
    // failure halfway leaves the device usable.
    FrameBuffer frame;
    frame.width = width;
    frame.height = height;
    try {
        const size_t pixels = static_cast<size_t>(width) * height;
        frame.color.assign(pixels, 0);
        if (!m_frame.depth.empty())
            frame.depth.assign(pixels, 0xFFFF);
        resetDepthTiles(frame);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The frame and its mapping change together; a frame used with the mapping of another size
    // would put geometry and clears in the wrong place.
    m_frame = std::move(frame);
    m_map = RenderMapping::make(logicalWidth, logicalHeight, width, height);
    d3d8NoteRenderScale(this, m_map.scaleY);
    return true;
}

// Chooses the size for the next frame: the window's when that is asked for, else the size that was
// set, else the back buffer's.
void Device::wantedRenderSize(int& width, int& height) const {
    width = height = 0;
    if (d3d8GetRenderSizeFollowsWindow()) {
        // The window counts only when no presentation target is installed and its pixel size can
        // be read; otherwise the current size stays, so a missing window does not cause a resize.
        if (!d3d8GetPresentTarget() && win32WindowPixelSize(m_window, width, height))
            return;
        width = m_frame.width, height = m_frame.height; // no window to follow: keep the size
        return;
    }
    d3d8GetRenderSize(width, height);
    if (width <= 0 || height <= 0) { // none set: the back buffer's own
        width = static_cast<int>(m_presentation.BackBufferWidth);
        height = static_cast<int>(m_presentation.BackBufferHeight);
    }
}

Device::~Device() {
    // Must come first: drawing may still be using the frame buffer and the textures that are
    // released below.
    m_rasterizer.finish(); // a frame still being drawn is dropped
    // Destroying the blocks releases the textures and streams they hold; the same goes for a
    // recording that was never ended.
    m_blocks.clear();
    m_recording.reset();
    for (auto& texture : m_state.textures)
        if (texture)
            texture->Release();
    if (m_state.stream)
        m_state.stream->Release();
    // Draws still in the queue hold references of their own, apart from the bound textures, so
    // they are given back separately.
    for (auto& draw : m_draws)
        for (auto* texture : draw->keepAlive)
            texture->Release();
    m_direct3d->Release();
    d3d8NoteRenderScale(this, 1.0f);
}

// The documented defaults of every state.
void Device::resetState() {
    // Writes plain values only. Bound textures, the stream and the vertex format are not touched,
    // so no reference count changes here. The constructor and Reset both use it, and it needs
    // m_presentation to be set.
    ApiState& s = m_state;
    // Everything starts at 0, so the list below names just the states whose default is something
    // else; fog, blending and the alpha test are off for that reason.
    std::fill(std::begin(s.renderStates), std::end(s.renderStates), 0);
    DWORD* rs = s.renderStates;
    // Depth testing starts on exactly when the device was created with a depth buffer.
    rs[D3DRS_ZENABLE] = m_presentation.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_FOGSTART] = floatBits(0.0f);
    rs[D3DRS_FOGEND] = floatBits(1.0f);
    rs[D3DRS_FOGDENSITY] = floatBits(1.0f);
    rs[D3DRS_STENCILFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILZFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = 0xFFFFFFFF;
    rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_CLIPPING] = TRUE;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_LOCALVIEWER] = TRUE;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_POINTSIZE] = floatBits(1.0f);
    rs[D3DRS_POINTSIZE_MIN] = floatBits(1.0f);
    rs[D3DRS_POINTSCALE_A] = floatBits(1.0f);
    rs[D3DRS_POINTSCALE_B] = floatBits(0.0f);
    rs[D3DRS_POINTSCALE_C] = floatBits(0.0f);
    rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
    rs[D3DRS_PATCHSEGMENTS] = floatBits(1.0f);
    rs[D3DRS_POINTSIZE_MAX] = floatBits(64.0f);
    rs[D3DRS_COLORWRITEENABLE] = 0x0F;
    rs[D3DRS_TWEENFACTOR] = floatBits(0.0f);
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    rs[D3DRS_POSITIONORDER] = 3; // cubic
    rs[D3DRS_NORMALORDER] = 1;   // linear

    for (DWORD stage = 0; stage < D3DTSS_STAGES; ++stage) {
        DWORD* ts = s.stageStates[stage];
        std::fill(ts, ts + D3DTSS_COUNT, 0);
        // Stage 0 multiplies the texture with the diffuse colour and the other stages are off, so
        // a second texture stays invisible until its stage is given an operation.
        ts[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        ts[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        // By default alpha is taken from the texture alone; a vertex alpha has no effect until
        // this becomes MODULATE or another operation that reads it.
        ts[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Each stage starts with the coordinate set of its own number, so stage 1 reads the second
        // set of the vertex.
        ts[D3DTSS_TEXCOORDINDEX] = stage;
        ts[D3DTSS_ADDRESSU] = D3DTADDRESS_WRAP;
        ts[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
        ts[D3DTSS_ADDRESSW] = D3DTADDRESS_WRAP;
        ts[D3DTSS_MAGFILTER] = D3DTEXF_POINT;
        ts[D3DTSS_MINFILTER] = D3DTEXF_POINT;
        ts[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
        ts[D3DTSS_MAXANISOTROPY] = 1;
        ts[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
        ts[D3DTSS_COLORARG0] = D3DTA_CURRENT;
        ts[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        ts[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
    for (auto& m : s.transforms)
        m = kIdentity;
    // Covers the whole back buffer in its own coordinates, not in rendered pixels, with the full
    // depth range.
    s.viewport = {0,    0,   m_presentation.BackBufferWidth, m_presentation.BackBufferHeight,
                  0.0f, 1.0f};
    std::memset(&s.material, 0, sizeof(s.material));
    // Forgets the lights rather than just turning them off, so GetLight fails afterwards until a
    // light is set again.
    s.lights.clear();
}

// ---------------------------------------------------------------------------------------------
// Device: objects, scene, clear, present
// ---------------------------------------------------------------------------------------------

HRESULT Device::GetDirect3D(IDirect3D8** direct3d) {
    if (!direct3d)
        return D3DERR_INVALIDCALL;
    m_direct3d->AddRef();
    *direct3d = m_direct3d;
    return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS8* caps) {
    if (!caps)
        return D3DERR_INVALIDCALL;
    fillCaps(caps);
    return D3D_OK;
}

HRESULT Device::GetDisplayMode(D3DDISPLAYMODE* mode) {
    if (!mode)
        return D3DERR_INVALIDCALL;
    *mode = m_mode;
    return D3D_OK;
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) {
    if (!parameters)
        return D3DERR_INVALIDCALL;
    *parameters = m_creation;
    return D3D_OK;
}

// The parameters are tested for null but not read, so the size, the depth buffer and the window
// stay as they were at creation.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS* presentationParameters) {
    if (!presentationParameters)
        return D3DERR_INVALIDCALL;
    // A CPU device is never lost; a reset only brings the states back to their defaults.
    flush();
    resetState();
    return D3D_OK;
}

HRESULT Device::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                        const RGNDATA* dirtyRegion) {
    if (sourceRect || destRect || dirtyRegion)
        return D3DERR_INVALIDCALL;
    // Drawing of the frame is complete only after EndScene, so a Present in an open scene is
    // refused.
    if (m_inScene)
        return D3DERR_INVALIDCALL;
    // An override takes the place of the device's window for this call. In the deferred path it is
    // also kept in m_frameWindow, for a flush that has to show the frame later.
    HWND window = destWindowOverride ? destWindowOverride : m_window;
    int width = 0, height = 0;
    // Deferring needs a second thread to draw on; with one thread the plain path below draws and
    // shows the frame at once.
    if (d3d8GetDeferredPresent() && d3d8GetRenderThreads() > 1) {
        // The frame before is drawn by now, or soon. Its colours move aside, this frame starts
        // drawing into the other buffer, and the frame before is shown while it draws.
        m_rasterizer.finish();
        // False on the first deferred Present, which therefore shows nothing: in this mode the
        // picture on screen is one frame behind.
        const bool shows = m_frameDrawing;
        if (shows) {
            // The finished pixels move to m_shownColor and the buffer shown before comes back for
            // drawing, without a copy.
            m_shownColor.swap(m_frame.color);
            // The returned buffer holds an older frame. When the queue does not begin with a clear
            // of the whole picture, the new frame may build on the last one, so those pixels have
            // to be copied in first. After a full clear the copy would be wasted.
            if (!queueCoversFrame())
                m_frame.color = m_shownColor;
            else if (m_frame.color.size() != m_shownColor.size())
                m_frame.color.assign(m_shownColor.size(), 0);
            m_frameDrawing = false;
        }
        // Runs before the frame is shown so that both overlap: the rasteriser writes m_frame.color
        // while showFrame reads m_shownColor. Swapping the buffers any later would let it draw
        // over the pixels being shown.
        m_rasterizer.start(m_frame, m_commands, m_triangles, m_draws);
        HRESULT result = D3D_OK;
        if (shows)
            result = showFrame(window, m_shownColor.data());
        // Marks the frame just started as not yet shown; the next Present, a flush or a size
        // change will show it.
        m_frameDrawing = true;
        m_frameWindow = window;
        wantedRenderSize(width, height);
        if (width != m_frame.width || height != m_frame.height) {
            // It was set up for the old size: it is shown before the size changes.
            m_rasterizer.finish();
            // Also clears m_frameDrawing, so the flush inside setRenderSize does not show the same
            // frame again. A failure here counts even when the frame before was shown well.
            if (showDrawnFrame(window) != D3D_OK)
                result = E_FAIL;
            setRenderSize(width, height);
        }
        return result;
    }
    flush();
    // The frame is already complete here; the flag is set because showDrawnFrame does nothing
    // without it. A Present with an empty queue thus shows the last picture again.
    m_frameDrawing = true;
    const HRESULT result = showDrawnFrame(window);
    // Between frames the render size may change (a resized window); without the memory for
    // the new size the old one stays.
    wantedRenderSize(width, height);
    setRenderSize(width, height);
    return result;
}

// Shows a waiting frame at most once: the flag is cleared first, and a call with nothing waiting
// succeeds.
HRESULT Device::showDrawnFrame(HWND window) {
    if (!m_frameDrawing)
        return D3D_OK;
    m_frameDrawing = false;
    return showFrame(window, m_frame.color.data());
}

// Uses the size of m_frame for the buffer it is given, so m_shownColor must be shown before a
// resize. An installed target takes precedence over the window and can report failure; the window
// path returns D3D_OK.
HRESULT Device::showFrame(HWND window, const uint32_t* color) {
    const int pitch = m_frame.width * 4;
    if (D3D8PresentTarget* target = d3d8GetPresentTarget())
        return target->Present(color, m_frame.width, m_frame.height, pitch) ? D3D_OK : E_FAIL;
    win32PresentFrame(window, color, m_frame.width, m_frame.height, pitch);
    return D3D_OK;
}

bool Device::queueCoversFrame() const {
    // Only the first command counts: if a draw came before the clear, its result could depend on
    // the old pixels.
    if (m_commands.empty() || m_commands.front().kind != Command::Clear)
        return false;
    // Outside the scene's area (the bars around it at another render size) nothing is drawn,
    // and both buffers hold black there.
    const ClearCommand& c = m_commands.front().clear;
    // Compares in rendered pixels, as the clear was stored. With 640 x 480 at 1920 x 1080 the
    // clear must reach from column 240 to 1680. A clear of depth alone does not count, since the
    // old colours would show through.
    return c.color && c.left <= m_map.edgeX(0) && c.top <= m_map.edgeY(0) &&
           c.right >= m_map.edgeX(static_cast<int>(m_presentation.BackBufferWidth)) &&
           c.bottom >= m_map.edgeY(static_cast<int>(m_presentation.BackBufferHeight));
}

HRESULT Device::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** backBuffer) {
    if (!backBuffer)
        return D3DERR_INVALIDCALL;
    *backBuffer = nullptr;
    if (index != 0 || type != D3DBACKBUFFER_TYPE_MONO)
        return D3DERR_INVALIDCALL;
    *backBuffer = new BackBufferSurface(this);
    return D3D_OK;
}

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DTexture8** texture) {
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    // The limit of 4096 also keeps the casts to int below from overflowing.
    if (width == 0 || height == 0 || width > 4096 || height > 4096)
        return D3DERR_INVALIDCALL;
    if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL))
        return D3DERR_INVALIDCALL;
    // Zero bytes per texel is how bytesPerTexel marks a format that textures cannot use.
    if (bytesPerTexel(format) == 0)
        return D3DERR_INVALIDCALL;
    switch (pool) {
    case D3DPOOL_DEFAULT:
    case D3DPOOL_MANAGED:
    case D3DPOOL_SYSTEMMEM:
    case D3DPOOL_SCRATCH:
        break;
    default:
        return D3DERR_INVALIDCALL;
    }
    // Counts the levels down to 1 x 1. The shorter side stays at 1 once it gets there: 64 x 16
    // goes through 32 x 8, 16 x 4, 8 x 2, 4 x 1 and 2 x 1 to 1 x 1, which makes 7.
    UINT fullChain = 1;
    for (UINT w = width, h = height; w > 1 || h > 1;
         w = std::max(1u, w / 2), h = std::max(1u, h / 2))
        ++fullChain;
    if (levels == 0 || levels > fullChain)
        levels = fullChain;
    *texture = new Texture(this, static_cast<int>(width), static_cast<int>(height),
                           static_cast<int>(levels), usage, format, pool);
    return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                   IDirect3DVertexBuffer8** vertexBuffer) {
    if (!vertexBuffer)
        return D3DERR_INVALIDCALL;
    *vertexBuffer = nullptr;
    // At most 256 MiB, the limit itself included.
    if (length == 0 || length > (256u << 20))
        return D3DERR_INVALIDCALL;
    *vertexBuffer = new VertexBuffer(this, length, usage, fvf, pool);
    return D3D_OK;
}

HRESULT Device::BeginScene() {
    // Scenes do not nest: a second BeginScene without an EndScene fails and leaves the first one
    // open.
    if (m_inScene)
        return D3DERR_INVALIDCALL;
    m_inScene = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    if (!m_inScene)
        return D3DERR_INVALIDCALL;
    m_inScene = false;
    return D3D_OK;
}

// Only queues the work, so a clear keeps its place among the draws of the frame. Pixels change
// when the queue is flushed or started.
HRESULT Device::Clear(DWORD rectCount, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                      DWORD) {
    // The count and the pointer must agree; a count without rectangles or rectangles without a
    // count is refused.
    if ((rectCount > 0) != (rects != nullptr))
        return D3DERR_INVALIDCALL;
    if ((flags & D3DCLEAR_ZBUFFER) && m_frame.depth.empty())
        return D3DERR_INVALIDCALL;
    // Stencil fails even in company with other flags. Without any flag there is nothing to clear,
    // and that counts as success.
    if ((flags & D3DCLEAR_STENCIL) || !(flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER)))
        return flags & D3DCLEAR_STENCIL ? D3DERR_INVALIDCALL : D3D_OK;
    // Written as a negated range test so that a NaN, for which both comparisons are false, is
    // refused as well.
    if (!(z >= 0.0f && z <= 1.0f))
        return D3DERR_INVALIDCALL;

    const D3DVIEWPORT8& vp = m_state.viewport;
    const int vpLeft = static_cast<int>(vp.X), vpTop = static_cast<int>(vp.Y);
    const int vpRight = static_cast<int>(vp.X + vp.Width);
    const int vpBottom = static_cast<int>(vp.Y + vp.Height);
    // Cuts a rectangle to the viewport in back-buffer coordinates and only then converts it to
    // rendered pixels, so clears and geometry are rounded by the same rule. What is empty after
    // either step is dropped without an error.
    auto queue = [&](int left, int top, int right, int bottom) {
        left = std::max(left, vpLeft), top = std::max(top, vpTop);
        right = std::min(right, vpRight), bottom = std::min(bottom, vpBottom);
        if (left >= right || top >= bottom)
            return;
        if (!m_map.identity) {
            left = m_map.edgeX(left), right = m_map.edgeX(right);
            top = m_map.edgeY(top), bottom = m_map.edgeY(bottom);
            // Scaling down can leave a thin rectangle without a pixel centre: at scale 0.5 the
            // edges 0 and 1 both become 0.
            if (left >= right || top >= bottom)
                return;
        }
        Command command{};
        command.kind = Command::Clear;
        // Depth is stored in 16 bits: 1.0 becomes 65535, and 0.5 gives 32767.5, rounded to 32768.
        // The test of z above keeps the result in range.
        command.clear = {left,
                         top,
                         right,
                         bottom,
                         (flags & D3DCLEAR_TARGET) != 0,
                         (flags & D3DCLEAR_ZBUFFER) != 0,
                         color,
                         static_cast<uint16_t>(std::lround(z * 65535.0f))};
        m_commands.push_back(command);
    };
    if (rectCount == 0) {
        queue(vpLeft, vpTop, vpRight, vpBottom);
    } else {
        for (DWORD i = 0; i < rectCount; ++i)
            queue(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
    }
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
// Device: state setters. While a state block is being recorded they go into the block only.
// ---------------------------------------------------------------------------------------------

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    const int slot = transformSlot(state);
    if (slot < 0 || !matrix)
        return D3DERR_INVALIDCALL;
    // All checks come before this point, so a block holds valid values only and can be applied
    // later without checking them again. The other setters follow the same pattern.
    if (StateBlock* block = recordingBlock()) {
        block->transforms[slot] = *matrix;
        return D3D_OK;
    }
    m_state.transforms[slot] = *matrix;
    return D3D_OK;
}

// Reads the state in force, even during a recording, so a value just recorded is not returned. The
// other getters do likewise.
HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    const int slot = transformSlot(state);
    if (slot < 0 || !matrix)
        return D3DERR_INVALIDCALL;
    *matrix = m_state.transforms[slot];
    return D3D_OK;
}

HRESULT Device::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    const int slot = transformSlot(state);
    if (slot < 0 || !matrix)
        return D3DERR_INVALIDCALL;
    // The new matrix is `matrix` x current, as the world-building convention composes.
    const D3DMATRIX& a = *matrix;
    // With row vectors a point p becomes p * a * b. If the current matrix scales by 2 and a moves
    // by 3, a point at 0 ends at 6, because the move is scaled too; the other order would give 3.
    const D3DMATRIX b = m_state.transforms[slot];
    D3DMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                        a.m[i][3] * b.m[3][j];
    return SetTransform(state, &r);
}

HRESULT Device::SetViewport(const D3DVIEWPORT8* viewport) {
    if (!viewport)
        return D3DERR_INVALIDCALL;
    const D3DVIEWPORT8& v = *viewport;
    // Compared without sums that could wrap round.
    const DWORD width = m_presentation.BackBufferWidth, height = m_presentation.BackBufferHeight;
    // X is compared with the width first, so width - X cannot go below zero: with width 640 and X
    // 600, a Width of 50 exceeds the 40 left and is refused. The negated depth tests also turn
    // away NaN. Clear relies on this when it adds X and Width.
    if (v.Width == 0 || v.Height == 0 || v.X > width || v.Width > width - v.X || v.Y > height ||
        v.Height > height - v.Y || !(v.MinZ >= 0.0f) || !(v.MaxZ <= 1.0f) || v.MinZ > v.MaxZ)
        return D3DERR_INVALIDCALL;
    if (StateBlock* block = recordingBlock()) {
        block->hasViewport = true;
        block->viewport = v;
        return D3D_OK;
    }
    m_state.viewport = v;
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT8* viewport) {
    if (!viewport)
        return D3DERR_INVALIDCALL;
    *viewport = m_state.viewport;
    return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL8* material) {
    if (!material)
        return D3DERR_INVALIDCALL;
    if (StateBlock* block = recordingBlock()) {
        block->hasMaterial = true;
        block->material = *material;
        return D3D_OK;
    }
    m_state.material = *material;
    return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL8* material) {
    if (!material)
        return D3DERR_INVALIDCALL;
    *material = m_state.material;
    return D3D_OK;
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT8* light) {
    // Indices may be sparse, since lights live in a map, but must stay below 65536.
    if (!light || index >= 0x10000)
        return D3DERR_INVALIDCALL;
    switch (light->Type) {
    case D3DLIGHT_POINT:
    case D3DLIGHT_SPOT:
    case D3DLIGHT_DIRECTIONAL:
        break;
    default:
        return D3DERR_INVALIDCALL;
    }
    // Only point and spot lights need a range, so a directional light may leave it unset. The
    // negated test refuses NaN too.
    if (light->Type != D3DLIGHT_DIRECTIONAL && !(light->Range >= 0.0f))
        return D3DERR_INVALIDCALL;
    if (StateBlock* block = recordingBlock()) {
        block->lights[index] = *light;
        return D3D_OK;
    }
    // Replaces the description and leaves the enabled flag alone, so changing a lit light does not
    // turn it off.
    m_state.lights[index].light = *light;
    return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT8* light) {
    if (!light)
        return D3DERR_INVALIDCALL;
    const auto found = m_state.lights.find(index);
    if (found == m_state.lights.end())
        return D3DERR_INVALIDCALL;
    *light = found->second.light;
    return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
    if (index >= 0x10000)
        return D3DERR_INVALIDCALL;
    if (StateBlock* block = recordingBlock()) {
        block->lightEnables[index] = enable;
        return D3D_OK;
    }
    auto found = m_state.lights.find(index);
    // This happens for a disabling call too: the light then exists, turned off, and GetLight finds
    // it.
    if (found == m_state.lights.end()) {
        // Enabling a light never set gives it the default light: white, directional, +z.
        LightSlot slot;
        slot.light.Type = D3DLIGHT_DIRECTIONAL;
        slot.light.Diffuse = {1, 1, 1, 0};
        slot.light.Direction = {0, 0, 1};
        found = m_state.lights.emplace(index, slot).first;
    }
    found->second.enabled = enable != FALSE;
    return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
    if (!enable)
        return D3DERR_INVALIDCALL;
    const auto found = m_state.lights.find(index);
    if (found == m_state.lights.end())
        return D3DERR_INVALIDCALL;
    *enable = found->second.enabled ? TRUE : FALSE;
    return D3D_OK;
}

// Checks the state's number but not its value, so the code that reads a state has to cope with
// values outside its enum.
HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    if (!validRenderState(state))
        return D3DERR_INVALIDCALL;
    if (StateBlock* block = recordingBlock()) {
        block->renderStates[state] = value;
        return D3D_OK;
    }
    m_state.renderStates[state] = value;
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    if (!validRenderState(state) || !value)
        return D3DERR_INVALIDCALL;
    *value = m_state.renderStates[state];
    return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture8** texture) {
    if (stage >= D3DTSS_STAGES || !texture)
        return D3DERR_INVALIDCALL;
    *texture = m_state.textures[stage];
    if (*texture)
        (*texture)->AddRef();
    return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) {
    if (stage >= D3DTSS_STAGES)
        return D3DERR_INVALIDCALL;
    // Keeps other kinds of texture out of the array, so a bound pointer is known to be a plain 2D
    // texture.
    if (texture && texture->GetType() != D3DRTYPE_TEXTURE)
        return D3DERR_INVALIDCALL;
    if (StateBlock* block = recordingBlock()) {
        block->setTexture(stage, texture);
        return D3D_OK;
    }
    // The new reference is taken before the old one is dropped; when the same texture is bound
    // again, the other order could free it first.
    if (texture)
        texture->AddRef();
    if (m_state.textures[stage])
        m_state.textures[stage]->Release();
    m_state.textures[stage] = texture;
    return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    if (!validStageState(stage, type) || !value)
        return D3DERR_INVALIDCALL;
    *value = m_state.stageStates[stage][type];
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    if (!validStageState(stage, type))
        return D3DERR_INVALIDCALL;
    if (StateBlock* block = recordingBlock()) {
        block->stageStates[{stage, type}] = value;
        return D3D_OK;
    }
    m_state.stageStates[stage][type] = value;
    return D3D_OK;
}

HRESULT Device::SetVertexShader(DWORD handle) {
    // Only fixed-function vertex formats: a position and nothing we cannot read.
    const DWORD position = handle & D3DFVF_POSITION_MASK;
    // The position is compared as a whole field, so the blended format XYZB1 (0x006) is refused
    // although it contains the XYZ bit.
    if (position != D3DFVF_XYZ && position != D3DFVF_XYZRHW)
        return D3DERR_INVALIDCALL;
    if (((handle & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT) > 8)
        return D3DERR_INVALIDCALL;
    // Bits outside the listed fields are refused. Among them are the upper ones that give a
    // coordinate set another size, so each set is two floats.
    if (handle & ~(D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_PSIZE | D3DFVF_DIFFUSE |
                   D3DFVF_SPECULAR | D3DFVF_TEXCOUNT_MASK))
        return D3DERR_INVALIDCALL;
    if (StateBlock* block = recordingBlock()) {
        block->hasVertexShader = true;
        block->vertexShader = handle;
        return D3D_OK;
    }
    m_state.vertexShader = handle;
    return D3D_OK;
}

HRESULT Device::GetVertexShader(DWORD* handle) {
    if (!handle)
        return D3DERR_INVALIDCALL;
    *handle = m_state.vertexShader;
    return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer8* vertexBuffer, UINT stride) {
    // The largest accepted stride is 256 itself.
    if (stream != 0 || stride > 256)
        return D3DERR_INVALIDCALL;
    if (StateBlock* block = recordingBlock()) {
        block->setStream(vertexBuffer, stride);
        return D3D_OK;
    }
    // Taken before the release below, for the same reason as in SetTexture.
    if (vertexBuffer)
        vertexBuffer->AddRef();
    if (m_state.stream)
        m_state.stream->Release();
    m_state.stream = vertexBuffer;
    m_state.streamStride = stride;
    return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT stream, IDirect3DVertexBuffer8** vertexBuffer, UINT* stride) {
    if (stream != 0 || !vertexBuffer || !stride)
        return D3DERR_INVALIDCALL;
    *vertexBuffer = m_state.stream;
    if (*vertexBuffer)
        (*vertexBuffer)->AddRef();
    *stride = m_state.streamStride;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
// Device: state blocks
// ---------------------------------------------------------------------------------------------

HRESULT Device::BeginStateBlock() {
    // Recordings do not nest; the one already open goes on unharmed.
    if (m_recording)
        return D3DERR_INVALIDCALL;
    m_recording = std::make_unique<StateBlock>();
    return D3D_OK;
}

// Moving the block into the map also empties m_recording, and from then on the setters change the
// device again. Tokens come from a counter, so a deleted block's token is not handed to the next
// block.
HRESULT Device::EndStateBlock(DWORD* token) {
    if (!m_recording || !token)
        return D3DERR_INVALIDCALL;
    *token = m_nextBlock++;
    m_blocks[*token] = std::move(m_recording);
    return D3D_OK;
}

// Writes plain values directly, but sends textures and the stream through the setters, which keep
// the reference counts right. It must not run during a recording, or those setters would write
// into the open block; ApplyStateBlock checks that.
void Device::applyBlock(const StateBlock& b) {
    for (const auto& [state, value] : b.renderStates)
        m_state.renderStates[state] = value;
    for (const auto& [key, value] : b.stageStates)
        m_state.stageStates[key.first][key.second] = value;
    for (const auto& [slot, matrix] : b.transforms)
        m_state.transforms[slot] = matrix;
    if (b.hasViewport)
        m_state.viewport = b.viewport;
    if (b.hasMaterial)
        m_state.material = b.material;
    for (const auto& [index, light] : b.lights)
        m_state.lights[index].light = light;
    // Comes after the lights, so that an index new to the device already has its recorded light
    // and is not given the default one.
    for (const auto& [index, enable] : b.lightEnables)
        LightEnable(index, enable);
    for (const auto& [stage, texture] : b.textures)
        SetTexture(stage, texture);
    if (b.hasVertexShader)
        m_state.vertexShader = b.vertexShader;
    if (b.hasStream)
        SetStreamSource(0, b.stream, b.streamStride);
}

// Refreshes the values of the entries a block already has and adds none to it: a block that
// recorded one render state still holds one afterwards.
void Device::captureBlock(StateBlock& b) {
    for (auto& [state, value] : b.renderStates)
        value = m_state.renderStates[state];
    for (auto& [key, value] : b.stageStates)
        value = m_state.stageStates[key.first][key.second];
    for (auto& [slot, matrix] : b.transforms)
        matrix = m_state.transforms[slot];
    if (b.hasViewport)
        b.viewport = m_state.viewport;
    if (b.hasMaterial)
        b.material = m_state.material;
    for (auto& [index, light] : b.lights)
        light = m_state.lights[index].light;
    for (auto& [index, enable] : b.lightEnables)
        enable = m_state.lights[index].enabled ? TRUE : FALSE;
    // Overwrites existing entries only, so the map being walked does not change its shape.
    for (auto& [stage, texture] : b.textures)
        b.setTexture(stage, m_state.textures[stage]);
    if (b.hasVertexShader)
        b.vertexShader = m_state.vertexShader;
    if (b.hasStream)
        b.setStream(m_state.stream, m_state.streamStride);
}

HRESULT Device::ApplyStateBlock(DWORD token) {
    const auto found = m_blocks.find(token);
    if (m_recording || found == m_blocks.end())
        return D3DERR_INVALIDCALL;
    applyBlock(*found->second);
    return D3D_OK;
}

HRESULT Device::CaptureStateBlock(DWORD token) {
    const auto found = m_blocks.find(token);
    if (m_recording || found == m_blocks.end())
        return D3DERR_INVALIDCALL;
    captureBlock(*found->second);
    return D3D_OK;
}

HRESULT Device::DeleteStateBlock(DWORD token) {
    // The recording test stands first, so a refused call erases nothing. Erasing destroys the
    // block and releases its textures and stream.
    if (m_recording || m_blocks.erase(token) == 0)
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

// Fills a block with placeholder entries for everything it should hold, then lets captureBlock
// load the real values, so reading the device's state is written in one place. That makes 173
// render states and 8 * 28 = 224 stage states.
HRESULT Device::CreateStateBlock(D3DSTATEBLOCKTYPE type, DWORD* token) {
    if (!token || m_recording)
        return D3DERR_INVALIDCALL;
    switch (type) {
    case D3DSBT_ALL:
    case D3DSBT_PIXELSTATE:
    case D3DSBT_VERTEXSTATE:
        break;
    default:
        return D3DERR_INVALIDCALL;
    }
    // Every kind holds every state here: a superset of what each kind must hold.
    auto block = std::make_unique<StateBlock>();
    for (DWORD state = 1; state < D3DRS_COUNT; ++state)
        block->renderStates[state] = 0;
    for (DWORD stage = 0; stage < D3DTSS_STAGES; ++stage)
        for (DWORD t = 1; t < D3DTSS_COUNT; ++t)
            block->stageStates[{stage, t}] = 0;
    for (int slot = 0; slot < kTransformCount; ++slot)
        block->transforms[slot] = kIdentity;
    block->hasViewport = block->hasMaterial = block->hasVertexShader = true;
    // Takes in the lights that exist now. One added later is not in the block, so applying the
    // block leaves it as it is.
    for (const auto& [index, slot] : m_state.lights) {
        block->lights[index] = slot.light;
        block->lightEnables[index] = FALSE;
    }
    // A null entry per stage is enough: captureBlock finds it and stores the bound texture with a
    // reference.
    for (DWORD stage = 0; stage < D3DTSS_STAGES; ++stage)
        block->textures[stage] = nullptr;
    block->hasStream = true;
    captureBlock(*block);
    *token = m_nextBlock++;
    m_blocks[*token] = std::move(block);
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
// Device: the frame queue
// ---------------------------------------------------------------------------------------------

void Device::flush() {
    // A frame whose Present was deferred is shown before anything else is drawn over it.
    m_rasterizer.finish();
    // The waiting frame lies in the same m_frame that the queue is about to draw into, so it must
    // go to the screen first or it would be lost.
    if (m_frameDrawing)
        showDrawnFrame(m_frameWindow);
    // An empty queue still gets this far, so a flush without new commands does complete and show a
    // deferred frame.
    if (m_commands.empty())
        return;
    m_rasterizer.flush(m_frame, m_commands, m_triangles, m_draws);
}

} // namespace d3d8
