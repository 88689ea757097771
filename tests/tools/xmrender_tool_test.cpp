// xmrender as a user runs it: the same samples in WAV, FLAC and raw PCM; stems that sum to the
// mix; several passes; the long header of renders that could pass 4 GiB; the facts; and a clear
// message with a non-zero exit for everything it cannot do.
#include "tests/music/xm_writer.h"
#include "tests/tools/tool_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

using tooltest::Outcome;

const std::string kDir = std::string(ORVO_BINARY_DIR) + "/tests/tools/xmrender";
constexpr int kRowFrames = 6 * 882; // speed 6, 125 BPM, 44100 Hz

// Three channels, each with its own note on row 0 of order 0; two orders of 16 rows, restarting
// at order 1: once through is 32 rows, each further pass 16.
std::string WriteModule() {
    xm::Module m;
    m.name = "render me";
    m.channels = 3;
    m.orders = {0, 1};
    m.restart = 1;
    m.patterns = {xm::Pattern(16, 3), xm::Pattern(16, 3)};
    for (int c = 0; c < 3; ++c) {
        xm::Sample s;
        s.sixteenBit = true;
        for (int k = 0; k < 64; ++k)
            s.values.push_back(int16_t((k * (c + 1) * 977) % 20000 - 10000));
        s.loopType = xm::kForward;
        s.loopLength = 64;
        s.name = "wave " + std::to_string(c + 1);
        m.instruments.push_back(xm::SingleSampleInstrument(s));
        m.instruments.back().name = "voice " + std::to_string(c + 1);
        m.patterns[0].at(0, c, 3).note = uint8_t(37 + 7 * c);
        m.patterns[0].at(0, c, 3).instrument = uint8_t(c + 1);
    }
    mkdir(kDir.c_str(), 0777);
    const std::string path = kDir + "/song.xm";
    tooltest::WriteFile(path, xm::Write(m));
    return path;
}

Outcome Xmrender(const std::string& arguments) {
    return tooltest::Run(std::string(XMRENDER_PATH) + " " + arguments, kDir);
}

// The samples of a 16-bit WAV file (plain or with a JUNK chunk), left and right interleaved.
std::vector<int16_t> WavSamples(const std::string& path) {
    const std::string bytes = tooltest::Slurp(path);
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0) {
            std::vector<int16_t> samples((bytes.size() - at - 8) / 2);
            std::memcpy(samples.data(), bytes.data() + at + 8, samples.size() * 2);
            return samples;
        }
        at += 8 + size;
    }
    ADD_FAILURE() << path << " has no data chunk";
    return {};
}

class XmrenderTool : public ::testing::Test {
protected:
    void SetUp() override { song_ = WriteModule(); }
    std::string song_;
};

TEST_F(XmrenderTool, WavFlacAndRawHoldTheSameSamples) {
    ASSERT_EQ(Xmrender(song_ + " " + kDir + "/mix.wav").exitCode, 0);
    const std::vector<int16_t> wav = WavSamples(kDir + "/mix.wav");
    EXPECT_EQ(wav.size(), size_t(2 * 32 * kRowFrames));

    Outcome raw = Xmrender(song_ + " -");
    ASSERT_EQ(raw.exitCode, 0) << raw.err;
    ASSERT_EQ(raw.out.size(), wav.size() * 2);
    EXPECT_EQ(std::memcmp(raw.out.data(), wav.data(), raw.out.size()), 0);

    Outcome flac = Xmrender(song_ + " " + kDir + "/mix.FLAC");
    ASSERT_EQ(flac.exitCode, 0) << flac.err;
    if (!tooltest::HaveProgram("flac"))
        GTEST_SKIP() << "flac is not installed: cannot decode the FLAC file";
    const std::string decode = "flac -d -s -f -o " + kDir + "/decoded.wav " + kDir + "/mix.FLAC";
    ASSERT_EQ(std::system(decode.c_str()), 0);
    EXPECT_EQ(WavSamples(kDir + "/decoded.wav"), wav);
}

TEST_F(XmrenderTool, StemsSumToTheMix) {
    ASSERT_EQ(Xmrender(song_ + " " + kDir + "/mix.wav").exitCode, 0);
    const std::string stems = kDir + "/stems";
    std::system(("rm -rf " + stems).c_str());
    Outcome run = Xmrender(song_ + " --stems " + stems);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<int16_t> mix = WavSamples(kDir + "/mix.wav");
    std::vector<std::vector<int16_t>> parts;
    for (const char* name : {"/channel-01.wav", "/channel-02.wav", "/channel-03.wav"}) {
        parts.push_back(WavSamples(stems + name));
        ASSERT_EQ(parts.back().size(), mix.size()) << name;
    }
    EXPECT_NE(parts[0], parts[1]);
    int worst = 0;
    for (size_t k = 0; k < mix.size(); ++k)
        worst = std::max(worst, std::abs(parts[0][k] + parts[1][k] + parts[2][k] - mix[k]));
    EXPECT_LE(worst, 2) << "three roundings of half a step at most, and the mix's own";
}

TEST_F(XmrenderTool, LoopsPlayTheSongSeveralTimesThrough) {
    ASSERT_EQ(Xmrender(song_ + " " + kDir + "/twice.wav --loops 2").exitCode, 0);
    EXPECT_EQ(WavSamples(kDir + "/twice.wav").size(), size_t(2 * (32 + 16) * kRowFrames));
}

TEST_F(XmrenderTool, RenderThatCouldPassFourGigabytesReservesTheLongHeader) {
    // Ten passes at 192 kHz may last 5 hours (30 minutes a pass): room for RF64 is kept, and
    // the short file it turns out to be stays a RIFF file that other tools read.
    const std::string path = kDir + "/long.wav";
    ASSERT_EQ(Xmrender(song_ + " " + path + " --loops 10 --rate 192000").exitCode, 0);
    const std::string head = tooltest::Slurp(path).substr(0, 16);
    EXPECT_EQ(head.substr(0, 4), "RIFF");
    EXPECT_EQ(head.substr(12, 4), "JUNK");
    const size_t frames = size_t(32 + 9 * 16) * 6 * 3840;
    EXPECT_EQ(WavSamples(path).size(), 2 * frames);
    if (!tooltest::HaveProgram("sox"))
        GTEST_SKIP() << "sox is not installed";
    Outcome sox = tooltest::Run("sox --i -s " + path, kDir);
    EXPECT_EQ(sox.out, std::to_string(frames) + "\n") << sox.err;
}

// A render is written under a ".part" name and takes its own name only when complete: one that
// fails (a file size limit, its signal ignored) or is killed (by that signal) part way leaves no
// file that looks finished, and an older file of that name as it was.
TEST_F(XmrenderTool, ARenderThatStopsPartWayLeavesNoFinishedLookingFile) {
    const std::string dir = kDir + "/partial";
    std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str());
    const std::string limited = "ulimit -f 64; "; // in blocks of 512 bytes: a few rows of sound
    const std::string xmrender = std::string(XMRENDER_PATH) + " " + song_ + " ";
    tooltest::WriteFile(dir + "/old.wav", {'o', 'l', 'd'});
    struct Case {
        std::string command;
        int exitCode; // 128 + SIGXFSZ: killed by the signal
        std::string finished;
    } cases[] = {
        {limited + "trap '' XFSZ; exec " + xmrender + dir + "/out.wav", 1, dir + "/out.wav"},
        {limited + "trap '' XFSZ; exec " + xmrender + dir + "/out.flac --loops 20", 1,
         dir + "/out.flac"},
        {limited + "trap '' XFSZ; exec " + xmrender + "--stems " + dir + "/stems", 1,
         dir + "/stems/channel-01.wav"},
        {limited + "trap '' XFSZ; exec " + xmrender + dir + "/old.wav", 1, ""},
        {limited + "exec " + xmrender + dir + "/out.wav", 128 + SIGXFSZ, dir + "/out.wav"},
    };
    for (const Case& c : cases) {
        const Outcome run = tooltest::Run("sh -c \"" + c.command + "\"", kDir);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.command << ": " << run.err;
        if (c.exitCode == 1) {
            EXPECT_NE(run.err.find("failed: File too large"), std::string::npos) << run.err;
        }
        if (c.finished.empty())
            continue;
        EXPECT_NE(access(c.finished.c_str(), F_OK), 0) << c.finished << " looks finished";
        if (c.exitCode == 1) { // a failure clears its part file away
            EXPECT_NE(access((c.finished + ".part").c_str(), F_OK), 0) << c.command;
        }
    }
    EXPECT_TRUE(tooltest::Slurp(dir + "/old.wav") == "old") << "the older file was replaced";
    EXPECT_NE(access((dir + "/old.wav.part").c_str(), F_OK), 0);

    // A render that completes leaves its file alone, under its own name.
    ASSERT_EQ(Xmrender(song_ + " " + dir + "/old.wav").exitCode, 0);
    EXPECT_EQ(WavSamples(dir + "/old.wav").size(), size_t(2 * 32 * kRowFrames));
    EXPECT_NE(access((dir + "/old.wav.part").c_str(), F_OK), 0);
}

TEST_F(XmrenderTool, InfoPrintsTheFacts) {
    Outcome run = Xmrender("--info " + song_);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* line :
         {"title:       render me\n", "length:      0:03.8 once through\n", "channels:    3\n",
          "orders:      2 (restart at 1)\n", "  2 voice 2\n", "       1 wave 2\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "in:\n" << run.out;
}

TEST_F(XmrenderTool, ReportsWhatItCannotDo) {
    const std::string notModule = kDir + "/not.xm";
    tooltest::WriteFile(notModule, {'E', 'x', 't', 'e', 'n', 'd', 'e', 'd'});
    struct Case {
        std::string arguments;
        int exitCode;
        std::string message;
    };
    const Case cases[] = {
        {notModule + " out.wav", 1, "is not a loadable module: not an XM module"},
        {kDir + "/missing.xm out.wav", 1, "cannot open " + kDir + "/missing.xm: No such file"},
        {song_ + " " + kDir + "/no/such/dir/out.wav", 1, "cannot write"},
        {song_ + " out.mp3", 2, "cannot tell the format of out.mp3"},
        {song_ + " out.wav --seconds 2 --loops 2", 2, "exclude each other"},
        {song_ + " - --positions", 2, "cannot share stdout"},
        {song_ + " out.wav --loops 0", 2, "bad value for --loops"},
        {song_ + " out.wav --rate 44100.5", 2, "bad value for --rate"},
        {song_ + " --stems /proc/no-such-dir", 1, "cannot create /proc/no-such-dir"},
        {"--info", 2, "usage: xmrender"},
    };
    for (const Case& c : cases) {
        Outcome run = Xmrender(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << ": " << run.err;
    }
}

} // namespace
