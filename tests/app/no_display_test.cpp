// The intro and the installer on a machine without a display: one clear line and exit code 1,
// never an unseen window; a video driver chosen by name is still honoured.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Outcome {
    int exitCode = -1; // -1: still running when the wait ran out (then killed)
    std::string stderrText;
};

// This process's environment without any display and with the given additions.
std::vector<std::string> EnvironmentWithoutDisplay(const std::vector<std::string>& additions) {
    std::vector<std::string> result;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "SDL_VIDEODRIVER")
            result.push_back(entry);
    }
    result.insert(result.end(), additions.begin(), additions.end());
    return result;
}

Outcome RunProgram(const char* program, std::vector<std::string> environment,
                   std::chrono::milliseconds wait) {
    const fs::path err = fs::temp_directory_path() / ("no_display_" + std::to_string(getpid()));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    pid_t pid = 0;
    Outcome outcome;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << program << ": " << std::strerror(spawned);
        return outcome;
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    } else if (WIFEXITED(status)) {
        outcome.exitCode = WEXITSTATUS(status);
    }
    std::ifstream in(err);
    outcome.stderrText.assign(std::istreambuf_iterator<char>(in), {});
    fs::remove(err);
    return outcome;
}

struct Program {
    const char* path;
    const char* noDisplayLine;
};

const Program kPrograms[] = {
    {INTRO_PATH, "intro: no display: run with --record DIR to record the intro instead\n"},
    {INSTALLER_PATH, "installer: no display to show the window on\n"},
};

TEST(NoDisplay, EachProgramSaysSoAndExitsWithOne) {
    for (const Program& p : kPrograms) {
        const Outcome outcome =
            RunProgram(p.path, EnvironmentWithoutDisplay({"SDL_AUDIODRIVER=dummy"}), 10s);
        EXPECT_EQ(outcome.exitCode, 1) << p.path;
        EXPECT_EQ(outcome.stderrText, p.noDisplayLine) << p.path;
    }
}

// A user who asks for SDL's off-screen driver gets it: the program starts and keeps running
// (nobody sees it, as asked), rather than being refused.
TEST(NoDisplay, ADriverChosenByNameIsHonoured) {
    for (const Program& p : kPrograms) {
        const Outcome outcome = RunProgram(
            p.path,
            EnvironmentWithoutDisplay({"SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=offscreen"}), 3s);
        EXPECT_EQ(outcome.exitCode, -1)
            << p.path << " is still running; stderr: " << outcome.stderrText;
        EXPECT_EQ(outcome.stderrText.find("no display"), std::string::npos) << p.path;
    }
}

} // namespace
