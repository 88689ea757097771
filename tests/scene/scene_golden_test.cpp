// The whole intro, recorded headless with a fixed key script, against stored frames; and two
// recordings of the same script giving the same bytes, pictures and sound.
//
// The stored frames lie in tests/golden/scene. After an intended change of the picture, run
// this test once with ORVO_REGENERATE_GOLDEN=1 to store the new frames, and look at them.
//
// Tolerance: a recording is exact on one build, but a different compiler, C library or
// FreeType can round a sine or hint a glyph differently, which moves a sprite or a glyph edge by
// a pixel. So a frame passes when the mean difference per channel is at most 1.0 (of 255) and
// at most 0.5% of the pixels differ by more than 32 in some channel; a wrong state or a missing
// draw changes far more than that.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/d3d8/d3d8_present.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The script: screen 1 fading in and shown, a jump into the gap without text, the debug
// overlay, the overview camera, and a jump to the seventh screen of plain lines.
std::string KeyScript() {
    std::string keys;
    auto press = [&](const char* when, const char* key, int times) {
        for (int i = 0; i < times; ++i) {
            keys += std::string(keys.empty() ? "" : ",") + when + ":" + key;
        }
    };
    press("6", "Y", 110);  // timeline 0.6 -> 11.6: no text, camera in its second segment
    press("7.5", "Q", 1);  // debug overlay on
    press("8.5", "A", 1);  // overview camera
    press("9.5", "A", 1);  // back on the path...
    press("9.5", "Q", 1);  // ...without the overlay
    press("9.5", "Y", 70); // timeline about 18.95: the seventh screen fades in
    return keys;
}

struct GoldenFrame {
    int index; // at 30 frames per second
    const char* what;
};
const GoldenFrame goldenFrames[] = {
    {30, "1 s: first title fading in, sparks along it"},
    {150, "5 s: first screen shown"},
    {210, "7 s: the scene alone after the jump"},
    {240, "8 s: debug overlay"},
    {270, "9 s: overview camera with the overlay"},
    {380, "12.7 s: seventh screen of plain lines"},
};

int RunIntro(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

std::string FrameName(int index) {
    char name[32];
    std::snprintf(name, sizeof(name), "frame_%05d.png", index);
    return name;
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SceneRecording : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("orvo_scene_golden_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Records into dir_/name; the working folder is dir_ so the logs stay out of the tree.
    void Record(const std::string& name, double seconds, const std::string& keys) {
        const fs::path old = fs::current_path();
        fs::current_path(dir_);
        const int status =
            RunIntro({INTRO_PROGRAM, "--record", (dir_ / name).string(), "--frames", "png",
                      "--seconds", std::to_string(seconds), "--fps", "30", "--keys", keys});
        fs::current_path(old);
        ASSERT_EQ(status, 0) << "intro --record failed";
    }

    fs::path dir_;
};

TEST_F(SceneRecording, MatchesTheStoredFramesAtChosenSceneTimes) {
    Record("golden", 12.8, KeyScript());
    const fs::path golden = fs::path(ORVO_SOURCE_DIR) / "tests" / "golden" / "scene";
    const bool regenerate = std::getenv("ORVO_REGENERATE_GOLDEN") != nullptr;
    if (regenerate) {
        fs::create_directories(golden);
    }
    for (const GoldenFrame& frame : goldenFrames) {
        const fs::path made = dir_ / "golden" / FrameName(frame.index);
        const fs::path stored = golden / FrameName(frame.index);
        if (regenerate) {
            fs::copy_file(made, stored, fs::copy_options::overwrite_existing);
            continue;
        }
        std::vector<uint32_t> a, b;
        int aw = 0, ah = 0, bw = 0, bh = 0;
        std::string error;
        ASSERT_TRUE(d3d8ReadPng(made.string(), a, aw, ah, &error)) << error;
        ASSERT_TRUE(d3d8ReadPng(stored.string(), b, bw, bh, &error))
            << error << " (ORVO_REGENERATE_GOLDEN=1 stores the frames)";
        ASSERT_EQ(aw, bw);
        ASSERT_EQ(ah, bh);
        double sum = 0.0;
        size_t far = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            int worst = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                const int d = std::abs(static_cast<int>((a[i] >> shift) & 0xFF) -
                                       static_cast<int>((b[i] >> shift) & 0xFF));
                sum += d;
                worst = std::max(worst, d);
            }
            far += worst > 32;
        }
        const double mean = sum / (3.0 * static_cast<double>(a.size()));
        EXPECT_LE(mean, 1.0) << frame.what;
        EXPECT_LE(static_cast<double>(far), 0.005 * static_cast<double>(a.size())) << frame.what;
    }
}

TEST_F(SceneRecording, TwoRecordingsOfOneScriptAreIdenticalInPicturesAndSound) {
    const std::string keys = "1:Q,1.5:Y,1.5:Y,2:A,2.5:X";
    Record("first", 3.0, keys);
    Record("second", 3.0, keys);
    for (int i = 0; i < 90; ++i) {
        const std::string name = FrameName(i);
        ASSERT_EQ(ReadBytes(dir_ / "first" / name), ReadBytes(dir_ / "second" / name)) << name;
    }
    const std::string sound = ReadBytes(dir_ / "first" / "audio.wav");
    // The sound lines up with the pictures: three seconds of 16-bit stereo at 44100 Hz behind
    // the 44-byte header, to within one frame.
    const double frames = static_cast<double>(sound.size() - 44) / 4.0;
    EXPECT_NEAR(frames, 3.0 * 44100.0, 44100.0 / 30.0);
    EXPECT_EQ(sound, ReadBytes(dir_ / "second" / "audio.wav"));
}

} // namespace
