// The fuzz target's seed corpus: small modules made here. With ORVO_WRITE_SEEDS=1 the test
// (re)writes fuzz/seeds/fuzz_xm_load; otherwise it checks that every committed seed still loads.
#include "tests/music/music_test_helpers.h"
#include "tools/xmgen/xm_generator.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using musictest::PlayerTest;

// Small: few rows, short samples, so that the fuzzer mutates the structure, not sample data.
std::vector<std::pair<std::string, xm::Module>> Seeds() {
    std::vector<std::pair<std::string, xm::Module>> seeds;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        // The test compares the committed files byte for byte with these modules, so a given seed
        // has to give the same module on each run.
        xm::Module m = xmgen::Varied(seed);
        for (xm::Instrument& ins : m.instruments) {
            for (xm::Sample& s : ins.samples) {
                // The order counts: values are cut first, then the loop start, and the loop length
                // last against both. With 64 values and a start of 16, at most 48 remain for the
                // loop.
                s.values.resize(std::min<size_t>(s.values.size(), 64));
                s.loopStart = std::min<uint32_t>(s.loopStart, 16);
                s.loopLength =
                    std::min<uint32_t>(s.loopLength, uint32_t(s.values.size()) - s.loopStart);
            }
        }
        for (xm::Pattern& p : m.patterns) {
            p.rows = std::min(p.rows, 8);
            // Rows are cut while m.channels still holds the old count, because the cells are still
            // laid out with that many per row.
            p.cells.resize(size_t(p.rows) * size_t(m.channels));
        }
        m.channels = std::min(m.channels, 8);
        for (xm::Pattern& p : m.patterns) {
            std::vector<xm::Cell> cells;
            // The old row width, worked out from the data since m.channels is already cut. With 8
            // rows and 96 cells it is 12, and the first 8 cells of each row are kept. Without this
            // repacking the writer would read cells from the wrong rows.
            const int stored = int(p.cells.size()) / p.rows;
            for (int r = 0; r < p.rows; ++r) {
                for (int c = 0; c < m.channels; ++c)
                    cells.push_back(p.cells[size_t(r * stored + c)]);
            }
            p.cells = cells;
        }
        seeds.push_back({"varied" + std::to_string(seed) + ".xm", m});
    }
    xm::Module empty;
    empty.patterns.push_back(xm::Pattern(4, 4));
    empty.patterns[0].storeEmpty = true;
    seeds.push_back({"empty.xm", empty});
    xm::Module envelopes = musictest::BasicModule(2, 8);
    envelopes.instruments[0].samples[0].values.resize(32);
    envelopes.instruments[0].samples[0].loopLength = 32;
    // Type 7 turns on envelope, sustain and loop together; the panning envelope's 5 is on and loop
    // without sustain.
    envelopes.instruments[0].volumeEnvelope = {{{0, 64}, {4, 20}, {8, 50}}, 1, 0, 2, 7};
    envelopes.instruments[0].panningEnvelope = {{{0, 0}, {6, 64}}, 0, 0, 1, 5};
    // These three cells bring volume column values, a vibrato, a key off, a pattern loop and a
    // break into one small pattern.
    envelopes.patterns[0].at(0, 0, 2) = {49, 1, 0x40, 0x4, 0x44};
    envelopes.patterns[0].at(3, 0, 2) = {97, 0, 0, 0xE, 0x62};
    envelopes.patterns[0].at(4, 1, 2) = {30, 1, 0xF3, 0xD, 0x02};
    seeds.push_back({"envelopes.xm", envelopes});
    return seeds;
}

class SeedsTest : public PlayerTest {};

TEST_F(SeedsTest, CommittedSeedsLoadAndPlay) {
    const std::filesystem::path dir =
        std::filesystem::path(ORVO_SOURCE_DIR) / "fuzz/seeds/fuzz_xm_load";
    const char* write = std::getenv("ORVO_WRITE_SEEDS");
    // Writing does not replace the check: the test goes on below and reads back what it has just
    // written.
    if (write && std::string(write) == "1") {
        std::filesystem::create_directories(dir);
        for (const auto& [name, module] : Seeds()) {
            const std::vector<uint8_t> bytes = xm::Write(module);
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before the loop below opens it.
            std::ofstream(dir / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
    }
    int count = 0;
    for (const auto& [name, module] : Seeds()) {
        std::ifstream in(dir / name, std::ios::binary);
        ASSERT_TRUE(in) << "missing seed " << name << " (run with ORVO_WRITE_SEEDS=1)";
        // Stream buffer iterators take the raw bytes; formatted reading would skip those that look
        // like white space.
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(bytes, xm::Write(module)) << name << " differs from what the test makes";
        MusicSong* song = Load(bytes, name.c_str());
        ASSERT_NE(song, nullptr) << name;
        MusicPlaySong(song);
        // One 32-bit value per frame, so this renders one second at 44100 Hz.
        std::vector<uint32_t> out(44100);
        MusicOfflineRender(out.data(), 44100);
        MusicStopSong(song);
        ++count;
    }
    // Six varied seeds, the empty one and the envelope one. Change this number together with
    // Seeds().
    EXPECT_EQ(count, 8);
}

} // namespace
