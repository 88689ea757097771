// The Direct3D object: the one adapter (our CPU device), its display modes and identity, and
// device creation.
#include "platform/d3d8/d3d8_device.h"
#include "platform/d3d8/d3d8_present.h"

#if !defined(__EMSCRIPTEN__)
#include <SDL.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace d3d8 {

namespace {

// Modes offered when no display can be asked: the usual sizes up to the desktop's.
const D3DDISPLAYMODE kHeadlessModes[] = {
    {640, 480, 60, D3DFMT_X8R8G8B8},   {800, 600, 60, D3DFMT_X8R8G8B8},
    {1024, 768, 60, D3DFMT_X8R8G8B8},  {1280, 720, 60, D3DFMT_X8R8G8B8},
    {1280, 1024, 60, D3DFMT_X8R8G8B8}, {1920, 1080, 60, D3DFMT_X8R8G8B8},
};
// Same size and rate as the last entry of kHeadlessModes, so the fallback desktop is itself one of
// the modes offered.
const D3DDISPLAYMODE kHeadlessDesktop = {1920, 1080, 60, D3DFMT_X8R8G8B8};

// Orders by width, then height, then refresh rate: 1280 x 720 comes before 1280 x 1024, and 60 Hz
// before 75 Hz at the same size. The format is left out, which is enough here because each mode
// built in this code is X8R8G8B8.
bool modeLess(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
    if (a.Width != b.Width)
        return a.Width < b.Width;
    if (a.Height != b.Height)
        return a.Height < b.Height;
    return a.RefreshRate < b.RefreshRate;
}

bool modeEqual(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
    return a.Width == b.Width && a.Height == b.Height && a.RefreshRate == b.RefreshRate &&
           a.Format == b.Format;
}

// Asks SDL for the display's modes. False when there is no display.
bool queryDisplayModes(std::vector<D3DDISPLAYMODE>& modes, D3DDISPLAYMODE& desktop) {
#if defined(__EMSCRIPTEN__)
    (void)modes;
    (void)desktop;
    return false; // a page has no display modes of its own
#else
    // Without a display server to talk to, SDL would only fail (noisily): skip it.
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // One variable that is set and not empty is enough to go on; an empty value counts as unset.
    if ((!x11 || !*x11) && (!wayland || !*wayland))
        return false;
    // SDL counts the starts of a subsystem, so this start and the quit below balance, and video
    // that was already running elsewhere in the process stays up.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    bool ok = false;
    SDL_DisplayMode sdlMode;
    // Only display 0 is asked. Without a usable desktop size, ok stays false and neither output
    // has been touched.
    if (SDL_GetNumVideoDisplays() > 0 && SDL_GetDesktopDisplayMode(0, &sdlMode) == 0 &&
        sdlMode.w > 0 && sdlMode.h > 0) {
        desktop = {static_cast<UINT>(sdlMode.w), static_cast<UINT>(sdlMode.h),
                   static_cast<UINT>(sdlMode.refresh_rate), D3DFMT_X8R8G8B8};
        const int count = SDL_GetNumDisplayModes(0);
        // Modes that cannot be read or have no size are skipped, so the list can end up empty
        // although the query succeeds. The Direct3D constructor adds a mode of its own, so its
        // list still has an entry.
        for (int i = 0; i < count; ++i) {
            if (SDL_GetDisplayMode(0, i, &sdlMode) == 0 && sdlMode.w > 0 && sdlMode.h > 0)
                modes.push_back({static_cast<UINT>(sdlMode.w), static_cast<UINT>(sdlMode.h),
                                 static_cast<UINT>(sdlMode.refresh_rate), D3DFMT_X8R8G8B8});
        }
        ok = true;
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return ok;
#endif
}

// The display's modes are asked for once per process: they do not change while it runs.
struct AdapterModes {
    std::vector<D3DDISPLAYMODE> modes;
    D3DDISPLAYMODE desktop{};
};

// The lambda runs on the first call only; the language makes the initialisation of a local static
// safe between threads. Later calls return the same object, so callers copy what they want to
// change, as the Direct3D constructor does.
const AdapterModes& adapterModes() {
    static const AdapterModes cached = [] {
        AdapterModes m;
        if (!queryDisplayModes(m.modes, m.desktop)) {
            m.modes.assign(std::begin(kHeadlessModes), std::end(kHeadlessModes));
            m.desktop = kHeadlessDesktop;
        }
        return m;
    }();
    return cached;
}

} // namespace

Direct3D::Direct3D() {
    m_modes = adapterModes().modes;
    m_desktop = adapterModes().desktop;
    // The intro's 640 x 480 is always offered: a full-screen device of that size is shown
    // scaled to the desktop.
    const UINT refresh = m_desktop.RefreshRate ? m_desktop.RefreshRate : 60;
    // SDL reports a refresh rate of 0 when it is unknown, hence the 60 above. The rate is the
    // desktop's, so a display that lists 640 x 480 only at 75 Hz with a 60 Hz desktop ends up with
    // both entries.
    m_modes.push_back({640, 480, refresh, D3DFMT_X8R8G8B8});
    // Sorting must come first, because std::unique drops only neighbours that are equal. With the
    // headless list, the added 640 x 480 at 60 Hz lands beside the one already there and goes,
    // leaving six modes.
    std::sort(m_modes.begin(), m_modes.end(), modeLess);
    m_modes.erase(std::unique(m_modes.begin(), m_modes.end(), modeEqual), m_modes.end());
}

HRESULT Direct3D::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER8* identifier) {
    if (adapter != D3DADAPTER_DEFAULT || !identifier)
        return D3DERR_INVALIDCALL;
    // Fields not set below read as zero. snprintf cuts the strings to their arrays and always ends
    // them.
    std::memset(identifier, 0, sizeof(*identifier));
    std::snprintf(identifier->Driver, sizeof(identifier->Driver), "orvo_d3d8_cpu");
    std::snprintf(identifier->Description, sizeof(identifier->Description),
                  "Orvo CPU rasteriser (%d render threads)", d3d8GetRenderThreads());
    // Four 16-bit parts, highest first: 1, 0, 8, 1.
    identifier->DriverVersion = (uint64_t{1} << 48) | (uint64_t{0} << 32) | (8u << 16) | 1u;
    identifier->WHQLLevel = 0;
    return D3D_OK;
}

UINT Direct3D::GetAdapterModeCount(UINT adapter) {
    return adapter == D3DADAPTER_DEFAULT ? static_cast<UINT>(m_modes.size()) : 0;
}

HRESULT Direct3D::EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* displayMode) {
    // The index follows the sorted order made in the constructor and runs from 0 to
    // GetAdapterModeCount - 1.
    if (adapter != D3DADAPTER_DEFAULT || !displayMode || mode >= m_modes.size())
        return D3DERR_INVALIDCALL;
    *displayMode = m_modes[mode];
    return D3D_OK;
}

HRESULT Direct3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* displayMode) {
    if (adapter != D3DADAPTER_DEFAULT || !displayMode)
        return D3DERR_INVALIDCALL;
    *displayMode = m_desktop;
    return D3D_OK;
}

// The answer depends on the back buffer format alone; the display format and the windowed flag are
// ignored. CreateDevice accepts the same two formats.
HRESULT Direct3D::CheckDeviceType(UINT adapter, D3DDEVTYPE checkType, D3DFORMAT,
                                  D3DFORMAT backBufferFormat, BOOL) {
    if (adapter != D3DADAPTER_DEFAULT || checkType != D3DDEVTYPE_HAL)
        return D3DERR_INVALIDCALL;
    switch (backBufferFormat) {
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8R8G8B8:
        return D3D_OK;
    default:
        return D3DERR_NOTAVAILABLE;
    }
}

HRESULT Direct3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT, DWORD usage,
                                    D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) {
    if (adapter != D3DADAPTER_DEFAULT || deviceType != D3DDEVTYPE_HAL)
        return D3DERR_INVALIDCALL;
    // Depth-stencil usage is settled first, whatever the resource type. Otherwise only textures
    // pass, in a format for which bytesPerTexel is not 0, and never as render targets.
    if (usage & D3DUSAGE_DEPTHSTENCIL)
        return checkFormat == D3DFMT_D16 ? D3D_OK : D3DERR_NOTAVAILABLE;
    if (resourceType == D3DRTYPE_TEXTURE && bytesPerTexel(checkFormat) > 0 &&
        !(usage & D3DUSAGE_RENDERTARGET))
        return D3D_OK;
    return D3DERR_NOTAVAILABLE;
}

// The caller must pass a valid pointer. Clearing the structure first means that a capability not
// named below is reported as absent, so support for a new feature has to be added here too.
void fillCaps(D3DCAPS8* caps) {
    std::memset(caps, 0, sizeof(*caps));
    caps->DeviceType = D3DDEVTYPE_HAL;
    caps->AdapterOrdinal = D3DADAPTER_DEFAULT;
    caps->PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
    caps->DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    caps->PrimitiveMiscCaps = D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW;
    caps->RasterCaps = D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_ZTEST;
    caps->ZCmpCaps = 0xFF;
    caps->AlphaCmpCaps = 0xFF;
    caps->SrcBlendCaps = 0x3F; // zero, one, source colour and alpha and their inverses
    caps->DestBlendCaps = 0x3F;
    caps->TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA |
                        D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_POW2;
    caps->TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                              D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR |
                              D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    caps->TextureAddressCaps = D3DPTADDRESSCAPS_WRAP;
    caps->MaxTextureWidth = 4096;
    caps->MaxTextureHeight = 4096;
    caps->MaxTextureRepeat = 8192;
    caps->MaxTextureAspectRatio = 4096;
    caps->MaxAnisotropy = 1;
    caps->MaxVertexW = 1e10f;
    caps->GuardBandLeft = -8192.0f;
    caps->GuardBandTop = -8192.0f;
    caps->GuardBandRight = 8192.0f;
    caps->GuardBandBottom = 8192.0f;
    caps->FVFCaps = 2 | D3DFVFCAPS_PSIZE; // two texture coordinate sets
    caps->TextureOpCaps = 0x0F;           // disable, select 1 and 2, modulate
    // Matches the two samplers and two stages that DrawState has room for; raising it means
    // enlarging those arrays as well.
    caps->MaxTextureBlendStages = 2;
    caps->MaxSimultaneousTextures = 2;
    caps->MaxActiveLights = kMaxLights;
    caps->MaxPointSize = 256.0f;
    caps->MaxPrimitiveCount = 0xFFFFF;
    caps->MaxVertexIndex = 0xFFFFF;
    // ApiState holds a single vertex buffer and stride.
    caps->MaxStreams = 1;
    caps->MaxStreamStride = 256;
}

HRESULT Direct3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS8* caps) {
    if (adapter != D3DADAPTER_DEFAULT || deviceType != D3DDEVTYPE_HAL || !caps)
        return D3DERR_INVALIDCALL;
    fillCaps(caps);
    return D3D_OK;
}

HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow,
                               DWORD behaviorFlags, D3DPRESENT_PARAMETERS* parameters,
                               IDirect3DDevice8** returnedDevice) {
    // The result is nulled before the other checks, so a caller sees null after any later failure.
    if (!returnedDevice)
        return D3DERR_INVALIDCALL;
    *returnedDevice = nullptr;
    if (adapter != D3DADAPTER_DEFAULT || deviceType != D3DDEVTYPE_HAL || !parameters)
        return D3DERR_INVALIDCALL;
    // Exactly one of the three flags must be set. Two together give a combined value that matches
    // no case, as does none, and both end in the default.
    const DWORD processing =
        behaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                         D3DCREATE_MIXED_VERTEXPROCESSING);
    switch (processing) {
    case D3DCREATE_SOFTWARE_VERTEXPROCESSING:
    case D3DCREATE_HARDWARE_VERTEXPROCESSING:
    case D3DCREATE_MIXED_VERTEXPROCESSING:
        break;
    default: // none or more than one
        return D3DERR_INVALIDCALL;
    }
    if (parameters->BackBufferCount > 3 || parameters->MultiSampleType != D3DMULTISAMPLE_NONE)
        return D3DERR_INVALIDCALL;
    if (parameters->EnableAutoDepthStencil) {
        switch (parameters->AutoDepthStencilFormat) {
        case D3DFMT_D16:
        case D3DFMT_D16_LOCKABLE:
            break;
        default:
            return D3DERR_NOTAVAILABLE;
        }
    }

    // The checks work on a copy, so a call rejected by them leaves the caller's parameters as they
    // were. The completed values are written back just before the device is made.
    D3DPRESENT_PARAMETERS presentation = *parameters;
    D3DDISPLAYMODE mode = m_desktop;
    if (presentation.Windowed) {
        // One missing side replaces both: 800 x 0 becomes 640 x 480.
        if (presentation.BackBufferWidth == 0 || presentation.BackBufferHeight == 0) {
            presentation.BackBufferWidth = 640;
            presentation.BackBufferHeight = 480;
        }
        if (presentation.BackBufferFormat == D3DFMT_UNKNOWN)
            presentation.BackBufferFormat = D3DFMT_X8R8G8B8;
    } else {
        // Full screen needs one of the adapter's modes.
        const auto found =
            std::find_if(m_modes.begin(), m_modes.end(), [&](const D3DDISPLAYMODE& m) {
                // Only the size is compared. The list is sorted by rising refresh rate, so the
                // first match is the slowest: with 640 x 480 at 60 and 75 Hz, the mode taken is 60
                // Hz.
                return m.Width == presentation.BackBufferWidth &&
                       m.Height == presentation.BackBufferHeight;
            });
        if (found == m_modes.end())
            return D3DERR_NOTAVAILABLE;
        mode = *found;
    }
    if (presentation.BackBufferWidth > 4096 || presentation.BackBufferHeight > 4096)
        return D3DERR_INVALIDCALL;
    // An unknown format was replaced above for windowed devices only; a full-screen request has to
    // name one of these two.
    switch (presentation.BackBufferFormat) {
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8R8G8B8:
        break;
    default:
        return D3DERR_NOTAVAILABLE;
    }
    if (presentation.BackBufferCount == 0)
        presentation.BackBufferCount = 1;
    *parameters = presentation;

    const D3DDEVICE_CREATION_PARAMETERS creation = {adapter, deviceType, focusWindow,
                                                    behaviorFlags};
    // The new object starts with a reference count of 1, which passes to the caller on success.
    auto* device = new Device(this, creation, presentation, mode);
    int renderWidth = 0, renderHeight = 0;
    device->wantedRenderSize(renderWidth, renderHeight);
    // The frame gets its size here, outside the constructor, so that a lack of memory can be
    // returned as an error. Release then gives up the creating reference, and the caller's pointer
    // is still null.
    if (!device->setRenderSize(renderWidth, renderHeight)) {
        device->Release();
        return E_OUTOFMEMORY;
    }
    *returnedDevice = device;
    return D3D_OK;
}

} // namespace d3d8

// A different SDK version gives null instead of an object. Otherwise the caller owns the one
// reference and ends it with Release.
IDirect3D8* Direct3DCreate8(UINT sdkVersion) {
    if (sdkVersion != D3D_SDK_VERSION)
        return nullptr;
    return new d3d8::Direct3D();
}
