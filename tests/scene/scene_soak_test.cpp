// Soak: the intro's timedemo over ten hours of scene time (one frame per scene second) never
// crashes and keeps its memory flat.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// Resident memory of a process in kB, 0 when it has gone.
long ResidentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

TEST(SceneSoak, TenHoursOfSceneTimeKeepMemoryFlat) {
    const long frames = 36000; // ten hours at one frame per second of scene time
    std::vector<std::string> args = {INTRO_PROGRAM, "--timedemo", std::to_string(frames), "--fps",
                                     "1"};
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);

    // Samples of the resident size, one every 200 ms, until the program ends.
    std::vector<long> samples;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            break;
        }
        ASSERT_EQ(done, 0);
        const long kb = ResidentKilobytes(pid);
        if (kb > 0) {
            samples.push_back(kb);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(WIFEXITED(status)) << "the timedemo crashed (signal " << WTERMSIG(status) << ")";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_GE(samples.size(), 10u);
    // Flat: after the first fifth of the run (start-up, first frames), the resident size grows
    // by no more than 2 MB.
    const size_t settled = samples.size() / 5;
    long peak = 0;
    for (size_t i = settled; i < samples.size(); ++i) {
        peak = std::max(peak, samples[i]);
    }
    EXPECT_LE(peak - samples[settled], 2048)
        << "resident " << samples[settled] << " kB after start-up, peak " << peak << " kB";
}

} // namespace
