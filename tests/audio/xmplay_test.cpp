// The xmplay tool as a user runs it: a module played to its first loop on the dummy sound
// driver, and the clear errors and exit codes for what cannot be played.

#include "tests/audio/xm_fixture.h"
#include "tests/tools/tool_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tooltest::Outcome;
using tooltest::WriteFile;

std::string Temp(const std::string& name) {
    return std::string(ORVO_BINARY_DIR) + "/tests/audio/" + name;
}

// Runs xmplay with `arguments` (already quoted) and the given sound driver, no terminal.
Outcome RunXmplay(const std::string& arguments, const char* driver = "dummy") {
    return tooltest::Run(std::string("SDL_AUDIODRIVER=") + driver + " " XMPLAY_PATH " " + arguments,
                         std::string(ORVO_BINARY_DIR) + "/tests/audio");
}

TEST(Xmplay, PlaysToTheFirstLoopWithTheDummyDriverAndExitsZero) {
    // One order playing pattern 2 (16 rows at speed 6 with rows 4 to 7 played twice: 2.4 s),
    // looping to itself; the pattern loop's return is not the song's loop.
    std::vector<uint8_t> module = xmfixture::BuildModule();
    module[64] = 1; // song length
    module[66] = 0; // restart position
    module[80] = 2; // order 0 plays pattern 2
    std::string path = Temp("xmplay_short.xm");
    WriteFile(path, module);
    Outcome run = RunXmplay("'" + path + "'");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("4 channels, 1 orders"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("order   0/1   pattern   2  row "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("end of song (it loops back to order 0, row 0)"), std::string::npos)
        << run.out;
}

TEST(Xmplay, PlaysAPlaylistPastABadFile) {
    std::vector<uint8_t> module = xmfixture::BuildModule();
    module[64] = 1; // song length
    module[66] = 0; // restart position
    module[80] = 2; // order 0 plays pattern 2
    std::string path = Temp("xmplay_short.xm");
    WriteFile(path, module);
    std::string notModule = Temp("xmplay_not_a_module.xm");
    WriteFile(notModule, {'h', 'e', 'l', 'l', 'o'});
    Outcome run = RunXmplay("'" + path + "' '" + notModule + "' '" + path + "'");
    EXPECT_EQ(run.exitCode, 1) << "one of the files could not be played";
    EXPECT_NE(run.err.find(notModule + " is not a loadable module: not an XM module"),
              std::string::npos)
        << run.err;
    const size_t first = run.out.find("xmplay: [1/3] " + path + ", 4 channels, 1 orders");
    const size_t third = run.out.find("xmplay: [3/3] " + path + ", 4 channels, 1 orders");
    EXPECT_NE(first, std::string::npos) << run.out;
    EXPECT_NE(third, std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("[2/3]"), std::string::npos) << run.out;
}

TEST(Xmplay, InfoPrintsTheFactsOfEachFile) {
    std::string good = Temp("xmplay_good.xm");
    WriteFile(good, xmfixture::BuildModule());
    Outcome run = RunXmplay("--info '" + good + "' '" + good + "'", "no-such-driver");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("channels:    4\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.rfind("file:        " + good), run.out.find("file:        " + good));
}

TEST(Xmplay, ReportsWhatCannotBePlayed) {
    std::string notModule = Temp("xmplay_not_a_module.xm");
    WriteFile(notModule, {'h', 'e', 'l', 'l', 'o'});
    std::string good = Temp("xmplay_good.xm");
    WriteFile(good, xmfixture::BuildModule());
    struct Case {
        std::string arguments;
        const char* driver;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {"/nonexistent/song.xm", "dummy", 1, "xmplay: cannot open /nonexistent/song.xm: No such"},
        {"/tmp", "dummy", 1, "it is a directory"},
        {notModule, "dummy", 1, "is not a loadable module"},
        {good, "no-such-driver", 1, "xmplay: no sound device could be opened"},
        {"", "dummy", 2, "usage: xmplay"},
        {"--volume 3 " + good, "dummy", 2, "unknown option --volume"},
        {"--rate 5 " + good, "dummy", 2, "--rate must be a number"},
        // The file is checked before the device: its own fault is what the user reads.
        {notModule, "no-such-driver", 1, "not an XM module (it does not begin with"},
        {"--info " + notModule, "dummy", 1, "is not a loadable module"},
    };
    for (const Case& c : cases) {
        Outcome run = RunXmplay(c.arguments, c.driver);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << ": " << run.err;
    }
}

} // namespace
