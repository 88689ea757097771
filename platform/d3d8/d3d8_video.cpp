// The video recorder: frames through a pipe into ffmpeg, written by a thread of their own so
// that drawing goes on while the pipe is busy; at the end a second, short ffmpeg run muxes the
// sound in beside the encoded pictures (copied, not encoded again).
#include "platform/d3d8/d3d8_video.h"

#include "platform/d3d8/d3d8_yuv420.h"

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

void setError(std::string* error, const std::string& text) {
    if (error)
        *error = text;
}

// Starts the program with arguments (searched on the PATH, no shell) into *pid. With stdinPipe,
// the program's standard input is a pipe whose writing end is returned there. 0, or the error
// number of what failed.
int spawn(const std::vector<std::string>& args, pid_t* pid, int* stdinPipe) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int fds[2] = {-1, -1};
    if (stdinPipe && pipe2(fds, O_CLOEXEC) != 0)
        return errno;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinPipe) {
        // A frame is megabytes: a larger pipe wakes the reader fewer times per frame (where
        // the system refuses, the default size only costs more wake-ups).
        fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    // posix_spawnp reports its failure in what it returns; errno is not set.
    const int failed = posix_spawnp(pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (stdinPipe) {
        close(fds[0]);
        if (failed)
            close(fds[1]);
        else
            *stdinPipe = fds[1];
    }
    return failed;
}

// Waits for the process; true when it ended with status 0.
bool succeeded(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Output flags that keep two recordings of the same frames byte for byte the same.
const std::vector<std::string> kBitExact = {"-fflags",  "+bitexact", "-flags:v",      "+bitexact",
                                            "-flags:a", "+bitexact", "-map_metadata", "-1"};

class VideoRecorder final : public D3D8VideoRecorder {
public:
    explicit VideoRecorder(const D3D8VideoSettings& settings)
        : m_settings(settings), m_videoPath(settings.path + ".video.part"),
          m_partPath(settings.path + ".part") {}

    ~VideoRecorder() override {
        stopEncoder();
        if (!m_finished) {
            std::error_code ec;
            fs::remove(m_videoPath, ec);
            fs::remove(m_partPath, ec);
        }
    }

    bool start(std::string* error) {
        const bool h264 = m_settings.codec == D3D8VideoCodec::H264;
        std::vector<std::string> args = {"ffmpeg",
                                         "-nostdin",
                                         "-y",
                                         "-loglevel",
                                         "error",
                                         "-f",
                                         "rawvideo",
                                         "-pix_fmt",
                                         h264 ? "yuv420p" : "bgr0",
                                         "-s",
                                         std::to_string(m_settings.width) + "x" +
                                             std::to_string(m_settings.height),
                                         "-framerate",
                                         std::to_string(m_settings.fps),
                                         "-i",
                                         "pipe:0"};
        if (h264) {
            // The frames come converted (d3d8_yuv420.h): HD colours (BT.709, limited range),
            // tagged so that players read them as such. x264 is set for speed first, so that
            // 1440 x 1080 at 60 fps records faster than real time on two cores: "ultrafast"
            // with CABAC and three B frames in a fixed pattern put back (deblocking, a fifth
            // of the time left, is made up for by a lower CRF). Against "veryfast" at CRF 16,
            // over the intro's first minute at that size: a third of the encoding time, SSIM
            // 0.9861 against 0.9852 and PSNR 47.0 against 46.2 dB (each against the drawn
            // frames), 1.6 times the bytes.
            args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-x264-params",
                                     "cabac=1:bframes=3:b-adapt=0", "-crf", "18", "-pix_fmt",
                                     "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709",
                                     "-color_trc", "bt709", "-color_range", "tv"});
        } else {
            args.insert(args.end(), {"-c:v", "ffv1", "-level", "3", "-slices", "4", "-g", "1"});
        }
        args.insert(args.end(), kBitExact.begin(), kBitExact.end());
        // An intermediate container that keeps the frame times exact.
        args.insert(args.end(), {"-f", h264 ? "mp4" : "nut", m_videoPath});
        if (const int failed = spawn(args, &m_pid, &m_pipe)) {
            m_pid = 0;
            setError(error, std::string("cannot start ffmpeg: ") + std::strerror(failed));
            return false;
        }
        m_writer = std::thread([this] { writeFrames(); });
        return true;
    }

    bool Present(const uint32_t* pixels, int width, int height, int pitchBytes) override {
        if (width != m_settings.width || height != m_settings.height) {
            std::fprintf(stderr, "video: a frame of %d x %d for a video of %d x %d\n", width,
                         height, m_settings.width, m_settings.height);
            return false;
        }
        std::vector<uint8_t> frame;
        {
            // Two frames in flight at most: the drawing runs at most that far ahead.
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_queue.size() < 2 || m_failed; });
            if (m_failed)
                return false;
            if (!m_spare.empty()) {
                frame = std::move(m_spare.back());
                m_spare.pop_back();
            }
        }
        if (m_settings.codec == D3D8VideoCodec::H264) {
            frame.resize(d3d8Yuv420Size(width, height));
            d3d8ConvertToYuv420(pixels, width, height, pitchBytes, frame.data());
        } else {
            const size_t rowBytes = static_cast<size_t>(width) * 4;
            frame.resize(rowBytes * height);
            for (int y = 0; y < height; ++y)
                std::memcpy(frame.data() + rowBytes * y,
                            reinterpret_cast<const uint8_t*>(pixels) +
                                static_cast<size_t>(pitchBytes) * y,
                            rowBytes);
        }
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(frame));
        }
        m_changed.notify_all();
        ++m_frames;
        return true;
    }

    long Frames() const override { return m_frames; }

    bool Finish(const std::string& wavPath, std::string* error) override {
        if (!stopEncoder()) {
            setError(error, "ffmpeg could not encode the frames");
            return false;
        }
        const bool h264 = m_settings.codec == D3D8VideoCodec::H264;
        std::error_code ec;
        if (wavPath.empty() && h264) {
            // The intermediate is an MP4 already.
            fs::rename(m_videoPath, m_settings.path, ec);
        } else {
            // The pictures are copied, not encoded again: into the final container with the
            // sound, padded with silence and cut to the video's length, or without it (the
            // lossless intermediate is NUT, which players do not expect behind ".mkv").
            std::vector<std::string> args = {"ffmpeg", "-nostdin", "-y",       "-loglevel",
                                             "error",  "-i",       m_videoPath};
            if (!wavPath.empty()) {
                char duration[32];
                std::snprintf(duration, sizeof(duration), "%.6f",
                              static_cast<double>(m_frames) / m_settings.fps);
                args.insert(args.end(), {"-i", wavPath, "-map", "0:v", "-map", "1:a", "-af", "apad",
                                         "-t", duration});
                if (h264)
                    args.insert(args.end(), {"-c:a", "aac", "-b:a", "256k"});
                else
                    args.insert(args.end(), {"-c:a", "flac"});
            } else {
                args.insert(args.end(), {"-map", "0:v"});
            }
            args.insert(args.end(), {"-c:v", "copy"});
            args.insert(args.end(), kBitExact.begin(), kBitExact.end());
            args.insert(args.end(), {"-f", h264 ? "mp4" : "matroska", m_partPath});
            pid_t pid = 0;
            if (spawn(args, &pid, nullptr) != 0 || !succeeded(pid)) {
                setError(error, wavPath.empty() ? "ffmpeg could not write the video"
                                                : "ffmpeg could not add the sound to the video");
                return false;
            }
            fs::remove(m_videoPath, ec);
            fs::rename(m_partPath, m_settings.path, ec);
        }
        if (ec) {
            setError(error, m_settings.path + ": " + ec.message());
            return false;
        }
        m_finished = true;
        return true;
    }

private:
    void writeFrames() {
        // A reader that dies must show as a failed write, not end the program. SIGPIPE is held
        // back in this thread alone, the only one that writes the pipe, and writeAll takes a
        // raised one off again: the rest of the process keeps its own handling of the signal.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        for (;;) {
            std::vector<uint8_t> frame;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return !m_queue.empty() || m_closing; });
                if (m_queue.empty())
                    return;
                frame = std::move(m_queue.front());
                m_queue.pop_front();
            }
            const bool written = writeAll(frame.data(), frame.size());
            {
                std::lock_guard lock(m_mutex);
                if (!written)
                    m_failed = true;
                m_spare.push_back(std::move(frame));
            }
            m_changed.notify_all();
            if (!written)
                return;
        }
    }

    bool writeAll(const uint8_t* data, size_t size) {
        while (size > 0) {
            const ssize_t n = write(m_pipe, data, size);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EPIPE) {
                    // The SIGPIPE this write raised (none where the process ignores it).
                    sigset_t pipeSignal;
                    sigemptyset(&pipeSignal);
                    sigaddset(&pipeSignal, SIGPIPE);
                    const timespec now{};
                    sigtimedwait(&pipeSignal, nullptr, &now);
                }
                return false;
            }
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    // Sends what is queued, closes the pipe and waits for ffmpeg. True when every frame was
    // written and ffmpeg ended well.
    bool stopEncoder() {
        if (m_pid == 0)
            return m_encoded;
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_changed.notify_all();
        if (m_writer.joinable())
            m_writer.join();
        close(m_pipe);
        m_encoded = succeeded(m_pid) && !m_failed;
        m_pid = 0;
        return m_encoded;
    }

    D3D8VideoSettings m_settings;
    std::string m_videoPath, m_partPath;
    pid_t m_pid = 0;
    int m_pipe = -1;
    std::thread m_writer;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<uint8_t>> m_queue;
    std::vector<std::vector<uint8_t>> m_spare;
    bool m_closing = false;
    bool m_failed = false;
    bool m_encoded = false;
    bool m_finished = false;
    long m_frames = 0;
};

} // namespace

const char* d3d8VideoExtension(D3D8VideoCodec codec) {
    return codec == D3D8VideoCodec::H264 ? ".mp4" : ".mkv";
}

bool d3d8FfmpegAvailable() {
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return false;
    const std::string dirs = path;
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        if (access((dir + "/ffmpeg").c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

std::unique_ptr<D3D8VideoRecorder> d3d8CreateVideoRecorder(const D3D8VideoSettings& settings,
                                                           std::string* error) {
    if (settings.width < 1 || settings.height < 1 || settings.fps < 1) {
        setError(error, "bad video size or rate");
        return nullptr;
    }
    // The encoders take even sides only (chroma halved both ways).
    if (settings.codec == D3D8VideoCodec::H264 && (settings.width % 2 || settings.height % 2)) {
        setError(error, "H.264 needs an even width and height");
        return nullptr;
    }
    const fs::path folder = fs::path(settings.path).parent_path();
    if (access(folder.empty() ? "." : folder.c_str(), W_OK) != 0) {
        setError(error, "cannot write into " +
                            (folder.empty() ? std::string(".") : folder.string()) + ": " +
                            std::strerror(errno));
        return nullptr;
    }
    auto recorder = std::make_unique<VideoRecorder>(settings);
    if (!recorder->start(error))
        return nullptr;
    return recorder;
}
