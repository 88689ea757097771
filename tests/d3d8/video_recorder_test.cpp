// The video recorder against stand-in ffmpeg programs (one that cannot be started, one that stops
// reading) and against the real one: the container of a video without sound.
#include "platform/d3d8/d3d8_video.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class VideoRecorderTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("video_recorder_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "bin");
        const char* path = std::getenv("PATH");
        savedPath_ = path ? path : "";
    }
    void TearDown() override {
        setenv("PATH", savedPath_.c_str(), 1);
        fs::remove_all(dir_);
    }

    // Puts a shell script named ffmpeg first on the PATH, with the system's folders after it
    // (for the shell) or alone.
    void FakeFfmpeg(const std::string& body, fs::perms perms = fs::perms::owner_all,
                    const std::string& rest = ":/usr/bin:/bin") {
        std::ofstream(dir_ / "bin" / "ffmpeg") << "#!/bin/sh\n" << body << "\n";
        fs::permissions(dir_ / "bin" / "ffmpeg", perms);
        setenv("PATH", ((dir_ / "bin").string() + rest).c_str(), 1);
    }

    std::vector<std::string> Left() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            if (entry.path().filename() != "bin")
                names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path dir_;
    std::string savedPath_;
};

TEST_F(VideoRecorderTest, AnFfmpegThatCannotStartIsReportedWithItsReason) {
    FakeFfmpeg("exit 0", fs::perms::owner_read | fs::perms::owner_write, ""); // not executable
    std::string error;
    auto recorder = d3d8CreateVideoRecorder({(dir_ / "v.mp4").string(), 64, 48, 30}, &error);
    EXPECT_EQ(recorder, nullptr);
    EXPECT_EQ(error, "cannot start ffmpeg: Permission denied");
}

// A reader that goes away mid-recording fails the frames and the recording, leaves nothing that
// looks finished, and neither ends this process nor changes how it handles SIGPIPE.
TEST_F(VideoRecorderTest, AReaderThatStopsFailsTheRecordingWithoutASignal) {
    FakeFfmpeg("exit 1");
    struct sigaction before {};
    sigaction(SIGPIPE, nullptr, &before);
    ASSERT_EQ(before.sa_handler, SIG_DFL) << "the test needs SIGPIPE's default: it ends us";
    std::string error;
    auto recorder = d3d8CreateVideoRecorder({(dir_ / "v.mp4").string(), 64, 48, 30}, &error);
    ASSERT_NE(recorder, nullptr) << error;
    struct sigaction during {};
    sigaction(SIGPIPE, nullptr, &during);
    EXPECT_EQ(during.sa_handler, SIG_DFL);

    const std::vector<uint32_t> frame(64 * 48, 0x336699);
    bool refused = false;
    // The pipe holds many frames: the write fails once the script has ended and the pipe's
    // reading end is gone. The bound only keeps a broken recorder from looping for ever.
    for (int i = 0; i < 100000 && !refused; ++i)
        refused = !recorder->Present(frame.data(), 64, 48, 64 * 4);
    EXPECT_TRUE(refused);
    EXPECT_FALSE(recorder->Finish("", &error));
    EXPECT_EQ(error, "ffmpeg could not encode the frames");
    recorder.reset();
    EXPECT_TRUE(Left().empty()) << Left().front();
}

std::string FormatOf(const fs::path& video) {
    const fs::path out = video.parent_path() / "format.txt";
    const std::string command = "ffprobe -v error -show_entries format=format_name -of "
                                "default=noprint_wrappers=1:nokey=1 '" +
                                video.string() + "' > '" + out.string() + "'";
    if (std::system(command.c_str()) != 0)
        return "";
    std::ifstream in(out);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Without sound each codec's video is in the container its name says.
TEST_F(VideoRecorderTest, VideoWithoutSoundIsInTheContainerOfItsName) {
    if (!d3d8FfmpegAvailable() || std::system("ffprobe -version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    const struct {
        D3D8VideoCodec codec;
        const char* format;
    } cases[] = {{D3D8VideoCodec::H264, "mov,mp4,m4a,3gp,3g2,mj2\n"},
                 {D3D8VideoCodec::Ffv1, "matroska,webm\n"}};
    for (const auto& c : cases) {
        const fs::path video = dir_ / (std::string("v") + d3d8VideoExtension(c.codec));
        std::string error;
        auto recorder = d3d8CreateVideoRecorder({video.string(), 64, 48, 30, c.codec}, &error);
        ASSERT_NE(recorder, nullptr) << error;
        std::vector<uint32_t> frame(64 * 48);
        for (int i = 0; i < 5; ++i) {
            std::fill(frame.begin(), frame.end(), 0x102030u * i);
            ASSERT_TRUE(recorder->Present(frame.data(), 64, 48, 64 * 4));
        }
        ASSERT_TRUE(recorder->Finish("", &error)) << error;
        recorder.reset();
        EXPECT_EQ(FormatOf(video), c.format) << video;
        fs::remove(video);
        fs::remove(dir_ / "format.txt");
        EXPECT_TRUE(Left().empty()) << Left().front();
    }
}

} // namespace
