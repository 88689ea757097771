// Presentation targets (PNG recorder, none), the render thread count, and PNG files.
#include "platform/d3d8/d3d8_present.h"

#include <png.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace {

// A plain pointer that owns nothing: whoever sets a target keeps the object alive until another
// target or null replaces it.
D3D8PresentTarget* presentTarget = nullptr;

// hardware_concurrency may return 0 when the count is unknown, which becomes 1 here. The result
// stays within 1 to 8, so a 16-thread processor gives 8.
int defaultThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores == 0 ? 1u : cores, 1u, 8u));
}

std::atomic<int> renderThreads{defaultThreads()};
std::atomic<bool> deferredPresent{false};
// Both zero stand for no chosen size; d3d8SetRenderSize accepts that pair or two positive sides,
// never one zero alone.
std::atomic<int> renderWidth{0}, renderHeight{0};
std::atomic<bool> renderFollowsWindow{false};

// Render scales of the devices that do not draw at their back buffer's size.
std::mutex scalesMutex;
// Holds only scales other than 1.0; a device without an entry reads as 1.0. The pointer serves as
// a key and is not dereferenced here. Guarded by scalesMutex.
std::map<IDirect3DDevice8*, float> renderScales;

void setError(std::string* error, const std::string& text) {
    if (error)
        *error = text;
}

class PngRecorder final : public D3D8PresentTarget {
public:
    PngRecorder(std::string directory, int firstFrame)
        : m_directory(std::move(directory)), m_frame(firstFrame) {}

    // Writes the picture without its alpha. The number is padded to five digits, so frame 7
    // becomes frame_00007.png and the names sort in order. It advances only after a successful
    // write: a failed frame's number is used again by the next call, which leaves no gap in the
    // sequence.
    bool Present(const uint32_t* pixels, int width, int height, int pitchBytes) override {
        char name[32];
        std::snprintf(name, sizeof(name), "frame_%05d.png", m_frame);
        const std::string path = (std::filesystem::path(m_directory) / name).string();
        if (!d3d8WritePng(path, pixels, width, height, pitchBytes, false))
            return false;
        ++m_frame;
        return true;
    }

private:
    std::string m_directory;
    int m_frame;
};

class NullTarget final : public D3D8PresentTarget {
public:
    bool Present(const uint32_t*, int, int, int) override { return true; }
};

// libpng reports errors through longjmp; these keep the message for the caller.
struct PngErrorState {
    // A fixed array, so that storing the message allocates nothing just before the jump; longer
    // texts are cut to 255 characters.
    char message[256] = "";
};

// libpng requires that its error handler never return. The jump lands at the setjmp in
// d3d8WritePng or d3d8ReadPng, which then reads the message left in the state.
void pngError(png_structp png, png_const_charp text) {
    auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
    if (state)
        std::snprintf(state->message, sizeof(state->message), "%s", text);
    png_longjmp(png, 1);
}

// Replaces libpng's default handler, which would print warnings to stderr.
void pngWarning(png_structp, png_const_charp) {}

// PNG files wider or taller than this are refused before any pixel memory is taken.
constexpr png_uint_32 kMaxPngSide = 8192;

struct FileCloser {
    void operator()(FILE* f) const {
        if (f)
            std::fclose(f);
    }
};

} // namespace

void d3d8SetPresentTarget(D3D8PresentTarget* target) {
    presentTarget = target;
}
D3D8PresentTarget* d3d8GetPresentTarget() {
    return presentTarget;
}

// Returns null if the directory can't be made. The error code of create_directories is not
// consulted; the is_directory check decides, so a directory that already exists is fine.
std::unique_ptr<D3D8PresentTarget> d3d8CreatePngRecorder(const std::string& directory,
                                                         int firstFrame) {
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    if (!std::filesystem::is_directory(directory, ec))
        return nullptr;
    return std::make_unique<PngRecorder>(directory, firstFrame);
}

std::unique_ptr<D3D8PresentTarget> d3d8CreateNullPresentTarget() {
    return std::make_unique<NullTarget>();
}

// Takes 0 x 0 to clear the size, or two sides from 1 to kD3D8MaxRenderSide. Anything else, such as
// 0 x 600, returns false and leaves the previous size in place.
bool d3d8SetRenderSize(int width, int height) {
    const bool none = width == 0 && height == 0;
    if (!none &&
        (width < 1 || height < 1 || width > kD3D8MaxRenderSide || height > kD3D8MaxRenderSide))
        return false;
    renderWidth = width;
    renderHeight = height;
    return true;
}
void d3d8GetRenderSize(int& width, int& height) {
    width = renderWidth;
    height = renderHeight;
}
void d3d8SetRenderSizeFollowsWindow(bool follow) {
    renderFollowsWindow = follow;
}
bool d3d8GetRenderSizeFollowsWindow() {
    return renderFollowsWindow;
}

float d3d8GetRenderScale(IDirect3DDevice8* device) {
    std::lock_guard lock(scalesMutex);
    const auto found = renderScales.find(device);
    return found != renderScales.end() ? found->second : 1.0f;
}
// Noting 1.0 removes the entry, and nothing else here does.
void d3d8NoteRenderScale(IDirect3DDevice8* device, float scale) {
    std::lock_guard lock(scalesMutex);
    if (scale == 1.0f)
        renderScales.erase(device);
    else
        renderScales[device] = scale;
}

// Out-of-range counts are clamped rather than refused: 0 becomes 1 and 20 becomes 8.
void d3d8SetRenderThreads(int threads) {
    renderThreads = std::clamp(threads, 1, 8);
}
int d3d8GetRenderThreads() {
    return renderThreads;
}

void d3d8SetDeferredPresent(bool deferred) {
    deferredPresent = deferred;
}
bool d3d8GetDeferredPresent() {
    return deferredPresent;
}

bool d3d8WritePng(const std::string& path, const uint32_t* pixels, int width, int height,
                  int pitchBytes, bool keepAlpha, std::string* error) {
    // The pitch is in bytes and may exceed the pixels of a row: 640 pixels need at least 2560.
    if (!pixels || width <= 0 || height <= 0 || pitchBytes < width * 4) {
        setError(error, "bad image size or pitch");
        return false;
    }
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        setError(error, path + ": " + std::strerror(errno));
        return false;
    }
    PngErrorState state;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        setError(error, "out of memory");
        return false;
    }
    const int channels = keepAlpha ? 4 : 3;
    // Made before setjmp, so an error jump skips no destructor and the row is freed on the normal
    // return path.
    std::vector<uint8_t> row(static_cast<size_t>(width) * channels);
    // setjmp returns 0 on the first pass; a nonzero value means pngError jumped here from one of
    // the libpng calls below.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        setError(error, path + ": " + state.message);
        return false;
    }
    png_init_io(png, file.get());
    png_set_compression_level(png, 1); // frames are written while recording: favour speed
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 keepAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        // Rows are stepped in bytes because of the pitch: at 2816 bytes, row 2 starts at byte 5632
        // whatever the width.
        const uint32_t* src = reinterpret_cast<const uint32_t*>(
            reinterpret_cast<const uint8_t*>(pixels) + static_cast<size_t>(y) * pitchBytes);
        uint8_t* out = row.data();
        for (int x = 0; x < width; ++x) {
            // PNG wants R, G, B and then A as bytes, so the ARGB word is taken apart by shifts:
            // 0x80FF4020 gives FF 40 20, followed by 80 if alpha is kept.
            const uint32_t p = src[x];
            *out++ = static_cast<uint8_t>(p >> 16);
            *out++ = static_cast<uint8_t>(p >> 8);
            *out++ = static_cast<uint8_t>(p);
            if (keepAlpha)
                *out++ = static_cast<uint8_t>(p >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The last bytes may still sit in the stdio buffer, so a full disk can show up only here;
    // FileCloser ignores the result of fclose.
    if (std::fflush(file.get()) != 0) {
        setError(error, path + ": write failed");
        return false;
    }
    return true;
}

namespace {

// The decoded picture of d3d8ReadPng: 8-bit B, G, R, A, a little-endian ARGB word per pixel.
struct PngImage {
    std::vector<uint32_t> pixels;
    // Stay 0 until readPngImage has read the whole file.
    png_uint_32 width = 0, height = 0;
};

// The libpng calls of d3d8ReadPng. They live apart from the function that calls setjmp, so that
// none of their locals is live across libpng's error jump (a longjmp may clobber such locals);
// the picture is kept in the caller's memory.
[[gnu::noinline]] void readPngImage(png_structp png, png_infop info, PngImage& image) {
    // d3d8ReadPng has already consumed the 8 signature bytes, so libpng must not look for them
    // again.
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    // Checked before the pixels are allocated, which bounds them to 8192 x 8192 x 4 bytes, or 256
    // MiB.
    if (w > kMaxPngSide || h > kMaxPngSide)
        png_error(png, "image larger than 8192 x 8192 pixels");
    // These transforms bring every PNG colour type to four 8-bit channels: palettes, low-depth
    // grey and transparency chunks are expanded, 16-bit samples cut to 8, grey spread to three
    // channels, red and blue swapped, and an opaque alpha added where the file has none.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    // Gives 7 passes for an interlaced file, otherwise 1. It has to precede png_read_update_info,
    // which fixes the row layout.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // png_read_row writes this many bytes per row, so a mismatch with w words would overrun the
    // pixel vector.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 4)
        png_error(png, "unexpected pixel layout");
    // An interlaced image revisits every row in each pass; any other grows a row at a time, so
    // a file whose data ends early costs only the rows it held.
    std::vector<uint32_t>& pixels = image.pixels;
    if (passes > 1)
        pixels.resize(static_cast<size_t>(w) * h);
    else
        pixels.reserve(static_cast<size_t>(w) * h);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < h; ++y) {
            if (passes == 1)
                pixels.resize(static_cast<size_t>(y + 1) * w);
            // The row pointer is taken after the resize. Interlaced passes add their pixels to
            // what earlier passes left in the same row, so rows must persist between passes.
            png_read_row(png,
                         reinterpret_cast<png_bytep>(pixels.data() + static_cast<size_t>(y) * w),
                         nullptr);
        }
    // Reads the chunks after the pixels; an error there still fails the whole read.
    png_read_end(png, nullptr);
    image.width = w;
    image.height = h;
}

} // namespace

// The output parameters are assigned only on success; on failure the caller's pixels, width and
// height keep their values.
bool d3d8ReadPng(const std::string& path, std::vector<uint32_t>& pixels, int& width, int& height,
                 std::string* error) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        setError(error, path + ": " + std::strerror(errno));
        return false;
    }
    uint8_t signature[8];
    // A file shorter than 8 bytes is reported the same way as one with a wrong signature.
    if (std::fread(signature, 1, 8, file.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        setError(error, path + ": not a PNG file");
        return false;
    }
    PngErrorState state;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        setError(error, "out of memory");
        return false;
    }
    // Made before setjmp and changed only inside readPngImage: a libpng error jumps back past
    // anything made after it.
    PngImage image;
    // Errors raised inside readPngImage arrive here; the pixels read so far are freed with image
    // on return.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        setError(error, path + ": " + state.message);
        return false;
    }
    png_init_io(png, file.get());
    readPngImage(png, info, image);
    png_destroy_read_struct(&png, &info, nullptr);
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    pixels = std::move(image.pixels);
    return true;
}
