// Entry points until the rasteriser lands.
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8_present.h"

namespace {
// Held as a plain pointer and not owned here, so whoever sets it must keep the target alive while
// others can fetch it.
D3D8PresentTarget* presentTarget = nullptr;
// The count is stored and returned as given, with no range check.
int renderThreads = 2;
} // namespace

// A null result tells the caller that no Direct3D object is available.
IDirect3D8* Direct3DCreate8(UINT) {
    return nullptr;
}
void d3d8SetPresentTarget(D3D8PresentTarget* target) {
    presentTarget = target;
}
D3D8PresentTarget* d3d8GetPresentTarget() {
    return presentTarget;
}
std::unique_ptr<D3D8PresentTarget> d3d8CreatePngRecorder(const std::string&, int) {
    return nullptr;
}
std::unique_ptr<D3D8PresentTarget> d3d8CreateNullPresentTarget() {
    return nullptr;
}
void d3d8SetRenderThreads(int threads) {
    renderThreads = threads;
}
int d3d8GetRenderThreads() {
    return renderThreads;
}
// Failure is reported without filling in the error string.
bool d3d8WritePng(const std::string&, const uint32_t*, int, int, int, bool, std::string*) {
    return false;
}
bool d3d8ReadPng(const std::string&, std::vector<uint32_t>&, int&, int&, std::string*) {
    return false;
}
