// xmplay on a real terminal: driven in tmux with the keys a user presses, its screen read back.
// Pause, seek, mute, solo, volume, the next file past a bad one, and quit.
#include "tests/music/xm_writer.h"
#include "tests/tools/tool_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

const std::string kDir = std::string(ORVO_BINARY_DIR) + "/tests/tools/xmplay";

// A slow song (31 ticks a row) of three orders, so that it never ends while the test runs.
std::string WriteSlowModule(const std::string& name, const std::string& title) {
    xm::Module m;
    m.name = title;
    m.channels = 4;
    m.speed = 31;
    m.orders = {0, 0, 0};
    m.patterns = {xm::Pattern(64, 4)};
    m.instruments.push_back(xm::SingleSampleInstrument(xm::SquareWave(12000)));
    for (int c = 0; c < 4; ++c) {
        m.patterns[0].at(0, c, 4).note = uint8_t(49 + c);
        m.patterns[0].at(0, c, 4).instrument = 1;
    }
    const std::string path = kDir + "/" + name;
    tooltest::WriteFile(path, xm::Write(m));
    return path;
}

class Tmux {
public:
    explicit Tmux(const std::string& command) : name_("xmplay-test-" + std::to_string(getpid())) {
        const std::string start = "tmux new-session -d -s " + name_ +
                                  " -x 110 -y 30 \"SDL_AUDIODRIVER=dummy " + command +
                                  "; echo EXIT=\\$?; sleep 60\"";
        started_ = std::system(start.c_str()) == 0;
    }
    ~Tmux() { std::system(("tmux kill-session -t " + name_ + " 2>/dev/null").c_str()); }
    bool Started() const { return started_; }

    std::string Screen() const {
        return tooltest::Run("tmux capture-pane -p -t " + name_, kDir).out;
    }
    void Keys(const std::string& keys) const {
        std::system(("tmux send-keys -t " + name_ + " " + keys).c_str());
    }
    // Waits for the screen to satisfy `shown` (a loaded machine may take its time: up to 30
    // seconds); true when it does.
    template <typename Predicate> bool WaitUntil(Predicate shown) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!shown(Screen())) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    bool WaitFor(const std::string& text) const {
        return WaitUntil(
            [&](const std::string& screen) { return screen.find(text) != std::string::npos; });
    }
    // The screen line that holds text, or "".
    std::string Line(const std::string& text) const {
        const std::string screen = Screen();
        const size_t at = screen.find(text);
        if (at == std::string::npos)
            return "";
        const size_t begin = screen.rfind('\n', at);
        return screen.substr(begin == std::string::npos ? 0 : begin + 1,
                             screen.find('\n', at) - (begin == std::string::npos ? 0 : begin + 1));
    }

    // The time played, in seconds, that the status line shows ("row  3/64   0:02.4 / 1:59.0");
    // -1 when there is none.
    static double PlayedSeconds(const std::string& screen) {
        const size_t row = screen.find("row ");
        int minutes = 0, seconds = 0, tenths = 0;
        if (row == std::string::npos || std::sscanf(screen.c_str() + row, "row %*d/%*d %d:%d.%d",
                                                    &minutes, &seconds, &tenths) != 3)
            return -1;
        return minutes * 60 + seconds + tenths / 10.0;
    }

private:
    std::string name_;
    bool started_ = false;
};

class XmplayTmux : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tooltest::HaveProgram("tmux"))
            GTEST_SKIP() << "tmux is not installed";
        mkdir(kDir.c_str(), 0777);
        first_ = WriteSlowModule("first.xm", "first song");
        second_ = WriteSlowModule("second.xm", "second song");
        bad_ = kDir + "/bad.xm";
        tooltest::WriteFile(bad_, {'n', 'o', 'p', 'e'});
    }
    std::string first_, second_, bad_;
};

TEST_F(XmplayTmux, KeysPauseSeekMuteSoloVolumeNextAndQuit) {
    Tmux tmux(std::string(XMPLAY_PATH) + " " + first_ + " " + bad_ + " " + second_);
    ASSERT_TRUE(tmux.Started());
    ASSERT_TRUE(tmux.WaitFor("\"first song\"  XM")) << tmux.Screen();
    EXPECT_TRUE(tmux.WaitFor("[1/3]"));
    EXPECT_TRUE(tmux.WaitFor("order   0/3")) << tmux.Screen();

    // Pause: the position stands still until space is pressed again.
    tmux.Keys("Space");
    ASSERT_TRUE(tmux.WaitFor("PAUSED")) << tmux.Screen();
    const std::string still = tmux.Line("order ");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(tmux.Line("order "), still);
    tmux.Keys("Space");
    for (int k = 0; k < 100 && tmux.Screen().find("PAUSED") != std::string::npos; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(tmux.Screen().find("PAUSED"), std::string::npos);

    // Seek one order on, and back.
    tmux.Keys("Right");
    EXPECT_TRUE(tmux.WaitFor("order   1/3")) << tmux.Screen();
    tmux.Keys("Left");
    EXPECT_TRUE(tmux.WaitFor("order   0/3")) << tmux.Screen();

    // Mute channel 1, then solo channel 2 (the cursor moved down once).
    tmux.Keys("1");
    EXPECT_TRUE(tmux.WaitFor(">  1 muted")) << tmux.Screen();
    tmux.Keys("Down s");
    EXPECT_TRUE(tmux.WaitFor(">  2       [")) << tmux.Screen();
    EXPECT_NE(tmux.Line("   1 muted").find("muted"), std::string::npos);
    EXPECT_NE(tmux.Line("   3 ").find("muted"), std::string::npos);
    EXPECT_NE(tmux.Line("   4 ").find("muted"), std::string::npos);

    // Volume up, then the keys listed on the screen.
    tmux.Keys("+");
    EXPECT_TRUE(tmux.WaitFor("volume 110%")) << tmux.Screen();
    tmux.Keys("'?'"); // quoted: the shell would read ? as a pattern of file names
    EXPECT_TRUE(tmux.WaitFor("solo the channel under the cursor")) << tmux.Screen();

    // The next file is bad: it is reported and skipped.
    tmux.Keys("n");
    EXPECT_TRUE(tmux.WaitFor("\"second song\"")) << tmux.Screen();
    EXPECT_TRUE(tmux.WaitFor("[3/3]"));
    EXPECT_TRUE(tmux.WaitFor("bad.xm is not a loadable module")) << tmux.Screen();
    EXPECT_TRUE(tmux.WaitFor("volume 110%")) << "the volume stays for the next file";

    tmux.Keys("q");
    EXPECT_TRUE(tmux.WaitFor("EXIT=1")) << "one file could not be played: " << tmux.Screen();
}

TEST_F(XmplayTmux, PreviousFromTheFirstFileStartsItAgainAndQuitEndsCleanly) {
    Tmux tmux(std::string(XMPLAY_PATH) + " " + first_ + " " + second_);
    ASSERT_TRUE(tmux.Started());
    ASSERT_TRUE(tmux.WaitFor("[1/2]")) << tmux.Screen();
    tmux.Keys("n");
    ASSERT_TRUE(tmux.WaitFor("[2/2]")) << tmux.Screen();
    tmux.Keys("p");
    ASSERT_TRUE(tmux.WaitFor("[1/2]")) << tmux.Screen();
    // Once it has played a while, the first file again from its start.
    ASSERT_TRUE(tmux.WaitUntil([](const std::string& screen) {
        return Tmux::PlayedSeconds(screen) >= 1.5;
    })) << tmux.Screen();
    const double before = Tmux::PlayedSeconds(tmux.Screen());
    tmux.Keys("p");
    EXPECT_TRUE(tmux.WaitUntil([&](const std::string& screen) {
        const double played = Tmux::PlayedSeconds(screen);
        return played >= 0 && played < before;
    })) << "the time did not go back: "
        << tmux.Screen();
    EXPECT_NE(tmux.Screen().find("[1/2]"), std::string::npos) << tmux.Screen();
    tmux.Keys("q");
    EXPECT_TRUE(tmux.WaitFor("EXIT=0")) << tmux.Screen();
}

} // namespace
