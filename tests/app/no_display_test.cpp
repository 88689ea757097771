// The intro and the installer on a machine without a display: one clear line and exit code 1,
// never an unseen window; a video driver chosen by name is still honoured.
#include "tests/app/run_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// This process's environment without any display and with the given additions.
std::vector<std::string> EnvironmentWithoutDisplay(const std::vector<std::string>& additions) {
    return apptest::Environment({"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, additions);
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
        const apptest::Outcome outcome = apptest::RunProgram(
            p.path, {}, EnvironmentWithoutDisplay({"SDL_AUDIODRIVER=dummy"}), 60s);
        EXPECT_EQ(outcome.exitCode, 1) << p.path << outcome.failure;
        EXPECT_EQ(outcome.err, p.noDisplayLine) << p.path;
    }
}

// A user who asks for SDL's off-screen driver gets it: the program starts and keeps running
// (nobody sees it, as asked), rather than being refused.
TEST(NoDisplay, ADriverChosenByNameIsHonoured) {
    for (const Program& p : kPrograms) {
        const apptest::Outcome outcome = apptest::RunProgram(
            p.path, {},
            EnvironmentWithoutDisplay({"SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=offscreen"}), 3s);
        EXPECT_EQ(outcome.failure, "");
        EXPECT_EQ(outcome.exitCode, -1) << p.path << " is still running; stderr: " << outcome.err;
        EXPECT_EQ(outcome.err.find("no display"), std::string::npos) << p.path;
    }
}

} // namespace
