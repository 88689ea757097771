// xmrender and xmplay with each module format beside XM: a small MOD, an S3M with an AdLib
// instrument and an IT with a song message. --info names the format and what it has; a render
// is heard (not silent) and as long as the song.
#include "tests/music/formats/it_writer.h"
#include "tests/music/formats/mod_writer.h"
#include "tests/music/formats/s3m_writer.h"
#include "tests/tools/tool_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace {

using tooltest::Outcome;

// Lies in the build tree, so the test files stay out of the sources.
const std::string kDir = std::string(ORVO_BINARY_DIR) + "/tests/tools/formats";

// A square wave with a period of 16 values, eight up and eight down. With 64 values it holds four
// whole periods, so looping over the full length has no jump at the seam.
std::vector<int16_t> Tone(int count, int amplitude) {
    std::vector<int16_t> values;
    for (int k = 0; k < count; ++k)
        values.push_back(int16_t(k % 16 < 8 ? amplitude : -amplitude));
    return values;
}

std::vector<uint8_t> WriteMod() {
    modw::Module m;
    m.title = "mod tune";
    modw::Sample s;
    s.name = "square";
    // MOD samples are 8-bit; an amplitude of 100 fits without wrapping.
    for (int16_t v : Tone(64, 100))
        s.values.push_back(int8_t(v));
    s.loopStartWords = 0;
    // The loop is counted in words of two bytes, so 32 words cover all 64 values. The loop lets a
    // short sample sound on after its first pass.
    s.loopLengthWords = 32;
    m.samples.push_back(s);
    m.addPattern();
    m.at(0, 0, 0) = {modw::Period(2, 0), 1, 0, 0};
    return modw::Write(m);
}

std::vector<uint8_t> WriteS3m() {
    s3mw::Module m;
    m.title = "s3m tune";
    s3mw::Sample pcm;
    pcm.name = "square";
    pcm.values = Tone(64, 100);
    pcm.loop = true;
    pcm.loopEnd = 64;
    s3mw::Sample adlib;
    // Type 2 marks an AdLib instrument, which has no sample data. The tools list it but play it
    // silently.
    adlib.type = 2;
    adlib.name = "organ";
    m.samples = {pcm, adlib};
    m.addPattern();
    m.at(0, 0, 0).note = s3mw::Note(5, 0);
    m.at(0, 0, 0).instrument = 1;
    m.at(0, 0, 1).note = s3mw::Note(5, 0);
    // This note uses the AdLib instrument, so the render also has to get past a note without a
    // sample; what is heard comes from instrument 1.
    m.at(0, 0, 1).instrument = 2;
    return s3mw::Write(m);
}

std::vector<uint8_t> WriteIt() {
    itw::Module m;
    m.title = "it tune";
    // A carriage return separates the lines of the message. The second line starts with a terminal
    // sequence that would clear the screen if it were printed raw.
    m.message = "Made for the tools.\r\x1b[2Jno escapes here";
    itw::Sample s;
    s.name = "square";
    s.values = Tone(64, 100);
    s.loop = true;
    s.loopEnd = 64;
    m.samples.push_back(s);
    m.addPattern();
    m.at(0, 0, 0).note = 60;
    m.at(0, 0, 0).instrument = 1;
    return itw::Write(m);
}

struct Format {
    const char* file;
    std::vector<uint8_t> (*write)();
    // Each fact ends with its line feed, so "channels:    4" cannot match the start of a longer
    // number.
    std::vector<std::string> facts; // lines --info prints
};

const Format kFormats[] = {
    {"tune.mod", WriteMod, {"format:      MOD\n", "title:       mod tune\n", "channels:    4\n"}},
    {"tune.s3m",
     WriteS3m,
     {"format:      S3M\n", "title:       s3m tune\n", "instruments: 2 (1 AdLib, silent)\n",
      "  2 organ\n"}},
    {"tune.it",
     WriteIt,
     {"format:      IT\n", "title:       it tune\n",
      "message:\n    Made for the tools.\n    ?[2Jno escapes here\n"}},
};

std::string WriteFormat(const Format& f) {
    // The result is ignored because the directory exists from the second call on. Only the last
    // level is created, so its parent must be there already.
    mkdir(kDir.c_str(), 0777);
    const std::string path = kDir + "/" + f.file;
    tooltest::WriteFile(path, f.write());
    return path;
}

// The largest sample magnitude of a 16-bit WAV's data chunk.
int Peak(const std::string& wav) {
    const std::string bytes = tooltest::Slurp(wav);
    const size_t data = bytes.find("data");
    // The -1 falls below any threshold, so a file without a data chunk fails the test.
    if (data == std::string::npos)
        return -1;
    int peak = 0;
    // Skips the four-byte name and the four-byte size, then reads to the end of the file, which
    // takes the data chunk to be the last one. An odd byte at the end is left out.
    for (size_t at = data + 8; at + 2 <= bytes.size(); at += 2) {
        int16_t v;
        std::memcpy(&v, bytes.data() + at, 2);
        // Widening to int first lets -32768 give 32768, which 16 bits cannot hold.
        peak = std::max(peak, std::abs(int(v)));
    }
    return peak;
}

TEST(FormatsTool, InfoNamesTheFormatAndWhatItHas) {
    for (const Format& f : kFormats) {
        const std::string path = WriteFormat(f);
        for (const std::string tool : {XMRENDER_PATH, XMPLAY_PATH}) {
            // The quotes keep a build path with spaces together as one argument.
            Outcome run = tooltest::Run(tool + " --info '" + path + "'", kDir);
            ASSERT_EQ(run.exitCode, 0) << tool << " " << f.file << ": " << run.err;
            for (std::string line : f.facts) {
                // The escape byte of the IT message prints as a space, never raw.
                const size_t mark = line.find('?');
                if (mark != std::string::npos)
                    line[mark] = ' ';
                EXPECT_NE(run.out.find(line), std::string::npos)
                    << tool << " " << f.file << ": " << line << "in:\n"
                    << run.out;
            }
            EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << f.file;
        }
    }
}

TEST(FormatsTool, XmrenderRendersEachFormatAudibly) {
    for (const Format& f : kFormats) {
        const std::string path = WriteFormat(f);
        const std::string wav = kDir + "/" + f.file + ".wav";
        Outcome run =
            tooltest::Run(std::string(XMRENDER_PATH) + " '" + path + "' '" + wav + "'", kDir);
        ASSERT_EQ(run.exitCode, 0) << f.file << ": " << run.err;
        EXPECT_GT(Peak(wav), 500) << f.file << " rendered silent";
        // One 64-row pattern at speed 6, 125 BPM: 7.68 s, 44100 frames a second.
        const std::string bytes = tooltest::Slurp(wav);
        // A row lasts 6 ticks of 2.5 / 125 = 0.02 s, so 64 rows take 7.68 s. At 4 bytes per stereo
        // frame that is 1354752 bytes. The tolerance is a tenth of a second, 17640 bytes, which
        // also covers the header.
        EXPECT_NEAR(double(bytes.size()), 7.68 * 44100 * 4, 44100 * 4 * 0.1) << f.file;
    }
}

} // namespace
