// The intro program: command line, exit codes, headless recordings.
#include "tests/app/run_program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs the intro with arguments; returns the exit code (-1: no exit). path, when not empty, is
// the PATH the intro sees.
int RunIntro(const std::vector<std::string>& args, std::string* out = nullptr,
             std::string* err = nullptr, const std::string& path = "") {
    const apptest::Outcome run = apptest::RunProgram(
        INTRO_PATH, args,
        path.empty() ? apptest::Environment({}) : apptest::Environment({"PATH"}, {"PATH=" + path}));
    EXPECT_EQ(run.failure, "");
    if (out != nullptr) {
        *out = run.out;
    }
    if (err != nullptr) {
        *err = run.err;
    }
    return run.exitCode;
}

std::string ReadFile(const fs::path& path) {
    return apptest::Slurp(path);
}

bool HaveFfmpeg() {
    return std::system("ffmpeg -version >/dev/null 2>&1") == 0 &&
           std::system("ffprobe -version >/dev/null 2>&1") == 0;
}

// What a shell command (ffmpeg, ffprobe) writes on its standard output, kept in a file in dir;
// empty when it fails.
std::string CommandOutput(const std::string& command, const fs::path& dir) {
    const fs::path out = dir / "command_output";
    if (std::system((command + " > '" + out.string() + "'").c_str()) != 0) {
        return "";
    }
    return ReadFile(out);
}

TEST(IntroProgram, HelpAndUnknownOptions) {
    std::string out, err;
    EXPECT_EQ(RunIntro({"--help"}, &out, &err), 0);
    EXPECT_NE(out.find("--record DIR"), std::string::npos);
    EXPECT_EQ(RunIntro({"--frobnicate"}, &out, &err), 2);
    EXPECT_NE(err.find("unknown option \"--frobnicate\""), std::string::npos);
    EXPECT_NE(err.find("usage:"), std::string::npos);
    EXPECT_EQ(RunIntro({"--record", "x", "--keys", "1:NotAKey"}, &out, &err), 2);
    EXPECT_NE(err.find("NotAKey"), std::string::npos);
}

TEST(IntroProgram, BadSizesCodecsAndFoldersAreRefused) {
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    };
    std::vector<Case> cases = {
        {{"--timedemo", "1", "--size", "0x480"}, 2, "has no pixels"},
        {{"--timedemo", "1", "--size", "100000x100000"}, 2, "is larger than 8192x8192"},
        {{"--timedemo", "1", "--size", "640"}, 2, "is not WIDTHxHEIGHT"},
        {{"--record", "x", "--codec", "vp9"}, 2, "unknown codec \"vp9\""},
        {{"--timedemo", "1", "--codec", "ffv1"}, 2, "need --record"},
        {{"--record", "/proc/intro"}, 1, "cannot make the folder"},
        {{"--record", "/proc/self"}, 1, "cannot write into the folder"},
    };
    // Only where a video will be written: PNG frames, which a missing ffmpeg gives in its place,
    // take odd sizes (see the fallback below).
    if (HaveFfmpeg()) {
        cases.push_back({{"--record", "x", "--size", "641x480"}, 2, "even width and height"});
    }
    for (const Case& c : cases) {
        std::string out, err;
        EXPECT_EQ(RunIntro(c.args, &out, &err), c.code) << c.args.back();
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

// Two recordings of two seconds at 30 frames per second: 60 frames and a sound file, the same
// bytes both times.
TEST(IntroRecording, RecordingsHaveTheirFramesAndAreIdentical) {
    const fs::path base = fs::temp_directory_path() / ("intro_rec_" + std::to_string(getpid()));
    fs::remove_all(base);
    std::vector<fs::path> dirs = {base / "a", base / "b"};
    for (const fs::path& dir : dirs) {
        std::string out, err;
        ASSERT_EQ(RunIntro({"--record", dir.string(), "--frames", "png", "--seconds", "2", "--fps",
                            "30", "--keys", "0.5:Q,1:A"},
                           &out, &err),
                  0)
            << err;
        EXPECT_NE(out.find("recorded 60 frames"), std::string::npos) << out;
    }
    int frames = 0;
    for (const auto& entry : fs::directory_iterator(dirs[0])) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("frame_", 0) == 0) {
            ++frames;
            EXPECT_EQ(ReadFile(entry.path()), ReadFile(dirs[1] / name)) << name;
        }
    }
    EXPECT_EQ(frames, 60);
    EXPECT_TRUE(fs::exists(dirs[0] / "frame_00059.png"));
    EXPECT_FALSE(fs::exists(dirs[0] / "frame_00060.png"));
    // The sound comes with a scene that plays music.
    if (fs::exists(dirs[0] / "audio.wav") || fs::exists(dirs[1] / "audio.wav")) {
        const std::string audioA = ReadFile(dirs[0] / "audio.wav");
        EXPECT_GT(audioA.size(), 44u + 2 * 44100 * 4 - 4096) << "two seconds of 16-bit stereo";
        EXPECT_EQ(audioA, ReadFile(dirs[1] / "audio.wav"));
    }
    fs::remove_all(base);
}

// Streams of a video as ffprobe sees them, the entries comma-separated, a line each; by default
// "codec_type,width,height,r_frame_rate,nb_read_frames,duration".
std::string
Probe(const fs::path& video,
      const std::string& entries = "codec_type,width,height,r_frame_rate,nb_read_frames,duration") {
    return CommandOutput("ffprobe -v error -count_frames -show_entries stream=" + entries +
                             " -of csv=p=0 '" + video.string() + "'",
                         video.parent_path());
}

// Checksums of every decoded picture and block of sound.
std::string DecodedChecksums(const fs::path& video) {
    return CommandOutput("ffmpeg -v error -i '" + video.string() + "' -f framemd5 -",
                         video.parent_path());
}

// A short HD recording straight to video: its size, frame count and rate as asked, the sound
// exactly as long, and the same decoded pictures and sound from a second run.
TEST(IntroRecording, VideoHasTheAskedSizeRateAndSoundAndRepeats) {
    if (!HaveFfmpeg()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    const fs::path base = fs::temp_directory_path() / ("intro_video_" + std::to_string(getpid()));
    fs::remove_all(base);
    std::string checksums[2];
    for (int run = 0; run < 2; ++run) {
        const fs::path dir = base / std::to_string(run);
        std::string out, err;
        ASSERT_EQ(RunIntro({"--record", dir.string(), "--size", "1280x720", "--fps", "50",
                            "--seconds", "1.5", "--keys", "0.5:Q"},
                           &out, &err),
                  0)
            << err;
        EXPECT_NE(out.find("recorded 75 frames"), std::string::npos) << out;
        const fs::path video = dir / "intro.mp4";
        ASSERT_TRUE(fs::exists(video));
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            names.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(names, std::vector<std::string>{"intro.mp4"}) << "only the video is left";
        const std::string streams = Probe(video);
        EXPECT_NE(streams.find("video,1280,720,50/1,1.500000,75"), std::string::npos) << streams;
        EXPECT_NE(streams.find("audio,0/0,1.500000,"), std::string::npos) << streams;
        checksums[run] = DecodedChecksums(video);
        EXPECT_FALSE(checksums[run].empty());
    }
    EXPECT_EQ(checksums[0], checksums[1]);
    fs::remove_all(base);
}

// Pictures of a frame as ffmpeg decodes them (frame index `frame`, any input it reads) as 8-bit
// RGB; empty when it fails.
std::string DecodedRgb(const fs::path& input, int frame) {
    return CommandOutput("ffmpeg -v error -i '" + input.string() + "' -vf 'select=eq(n\\," +
                             std::to_string(frame) + ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 -",
                         input.parent_path());
}

// The video's pictures, decoded as a player reads their tags, have the drawn frame's colours:
// no channel drifts on average (reading BT.709 values as BT.601 shifts red and blue by about 2
// in this frame), and the mean difference is what 4:2:0 and the encoder leave.
TEST(IntroRecording, VideoColoursAreTheDrawnOnes) {
    if (!HaveFfmpeg()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    const fs::path base = fs::temp_directory_path() / ("intro_colour_" + std::to_string(getpid()));
    fs::remove_all(base);
    std::string out, err;
    ASSERT_EQ(RunIntro({"--record", (base / "png").string(), "--frames", "png", "--seconds", "0.4"},
                       &out, &err),
              0)
        << err;
    ASSERT_EQ(RunIntro({"--record", (base / "video").string(), "--seconds", "0.4"}, &out, &err), 0)
        << err;
    const fs::path video = base / "video" / "intro.mp4";
    const std::string tags =
        Probe(video, "codec_type,color_range,color_space,color_transfer,color_primaries");
    EXPECT_NE(tags.find("video,tv,bt709,bt709,bt709"), std::string::npos) << tags;

    const std::string drawn = DecodedRgb(base / "png" / "frame_00010.png", 0);
    const std::string decoded = DecodedRgb(video, 10);
    ASSERT_EQ(drawn.size(), 640u * 480u * 3u);
    ASSERT_EQ(decoded.size(), drawn.size());
    double bias[3] = {}, absolute = 0.0;
    for (size_t i = 0; i < drawn.size(); ++i) {
        const int d = static_cast<uint8_t>(decoded[i]) - static_cast<uint8_t>(drawn[i]);
        bias[i % 3] += d;
        absolute += std::abs(d);
    }
    const double pixels = 640.0 * 480.0;
    for (int c = 0; c < 3; ++c) {
        EXPECT_LT(std::abs(bias[c] / pixels), 1.2) << "channel " << c;
    }
    EXPECT_LT(absolute / drawn.size(), 2.5);
    fs::remove_all(base);
}

// The lossless choice, and what happens without ffmpeg or when it fails part way.
TEST(IntroRecording, LosslessVideoFallbackAndFailingEncoder) {
    if (!HaveFfmpeg()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    const fs::path base = fs::temp_directory_path() / ("intro_codec_" + std::to_string(getpid()));
    fs::remove_all(base);
    std::string out, err;
    ASSERT_EQ(RunIntro({"--record", (base / "ffv1").string(), "--size", "320x240", "--codec",
                        "ffv1", "--seconds", "0.5"},
                       &out, &err),
              0)
        << err;
    const std::string streams = Probe(base / "ffv1" / "intro.mkv");
    EXPECT_NE(streams.find("video,320,240,30/1"), std::string::npos) << streams;
    EXPECT_NE(streams.find(",15\n"), std::string::npos) << streams;

    // No ffmpeg on the PATH: PNG frames and the sound, and a message that says so. An odd size,
    // which H.264 would refuse, is fine for them.
    const fs::path none = base / "none";
    ASSERT_EQ(RunIntro({"--record", none.string(), "--seconds", "0.2", "--size", "321x241"}, &out,
                       &err, "/nonexistent"),
              0)
        << err;
    EXPECT_NE(out.find("ffmpeg is not installed"), std::string::npos) << out;
    EXPECT_NE(out.find("321 x 241"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(none / "frame_00005.png"));
    EXPECT_FALSE(fs::exists(none / "intro.mp4"));

    // An ffmpeg that stops reading after a few frames, leaving a broken file behind it: the
    // intro fails, and no file is left that could pass for a recording.
    const fs::path bin = base / "bin";
    fs::create_directories(bin);
    {
        std::ofstream script(bin / "ffmpeg");
        script << "#!/bin/sh\nfor last; do :; done\necho broken > \"$last\"\n"
                  "head -c 3000000 > /dev/null\nexit 1\n";
    }
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    const fs::path failed = base / "failed";
    EXPECT_EQ(RunIntro({"--record", failed.string(), "--seconds", "2"}, &out, &err,
                       bin.string() + ":/usr/bin:/bin"),
              1);
    EXPECT_NE(err.find("could not be written"), std::string::npos) << err;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(failed)) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_TRUE(left.empty()) << left.front();
    fs::remove_all(base);
}

TEST(IntroRecording, TimedemoPrintsFramesPerSecond) {
    std::string out, err;
    ASSERT_EQ(RunIntro({"--timedemo", "20"}, &out, &err), 0) << err;
    EXPECT_NE(out.find("timedemo: 20 frames in"), std::string::npos) << out;
    EXPECT_NE(out.find(" fps"), std::string::npos) << out;
}

} // namespace
