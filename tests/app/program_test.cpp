// The intro program: command line, exit codes, headless recordings.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs the intro with arguments, output going to files; returns the exit code (-1: no exit).
int RunIntro(const std::vector<std::string>& args, std::string* out = nullptr,
             std::string* err = nullptr) {
    const fs::path dir = fs::temp_directory_path() / ("intro_run_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string outPath = (dir / "out.txt").string();
    const std::string errPath = (dir / "err.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> all = {INTRO_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, INTRO_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    auto slurp = [](const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    if (out != nullptr) {
        *out = slurp(outPath);
    }
    if (err != nullptr) {
        *err = slurp(errPath);
    }
    fs::remove_all(dir);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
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

// Two recordings of two seconds at 30 frames per second: 60 frames and a sound file, the same
// bytes both times.
TEST(IntroRecording, RecordingsHaveTheirFramesAndAreIdentical) {
    const fs::path base = fs::temp_directory_path() / ("intro_rec_" + std::to_string(getpid()));
    fs::remove_all(base);
    std::vector<fs::path> dirs = {base / "a", base / "b"};
    for (const fs::path& dir : dirs) {
        std::string out, err;
        ASSERT_EQ(RunIntro({"--record", dir.string(), "--seconds", "2", "--fps", "30", "--keys",
                            "0.5:Q,1:A"},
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

TEST(IntroRecording, TimedemoPrintsFramesPerSecond) {
    std::string out, err;
    ASSERT_EQ(RunIntro({"--timedemo", "20"}, &out, &err), 0) << err;
    EXPECT_NE(out.find("timedemo: 20 frames in"), std::string::npos) << out;
    EXPECT_NE(out.find(" fps"), std::string::npos) << out;
}

} // namespace
