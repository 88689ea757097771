// Writes the fuzz seed corpora of the MOD, S3M and IT loaders: small valid modules that reach
// every part of each loader (fuzz/seeds/fuzz_{mod,s3m,it}_load/).
//
//   write_format_seeds OUT_DIR    writes OUT_DIR/fuzz_mod_load/*.mod and so on
#include "it_writer.h"
#include "mod_writer.h"
#include "s3m_writer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

// A saw from -100 that climbs by step and wraps at 200, so values stay within -100..99. With step
// 7, value 28 is 96 and value 29 is -97.
std::vector<int8_t> Wave8(size_t n, int step) {
    std::vector<int8_t> v(n);
    for (size_t k = 0; k < n; ++k)
        v[k] = int8_t(int((k * size_t(step)) % 200) - 100);
    return v;
}

// The same saw for the writers that hold samples as int16_t: -100..99 for 8-bit data, which must
// fit one byte, and -30000..29700 for 16-bit.
std::vector<int16_t> Wave16(size_t n, int step, bool sixteenBit) {
    std::vector<int16_t> v(n);
    for (size_t k = 0; k < n; ++k) {
        const int x = int((k * size_t(step)) % 200) - 100;
        v[k] = int16_t(sixteenBit ? x * 300 : x);
    }
    return v;
}

std::map<std::string, std::vector<uint8_t>> ModSeeds() {
    std::map<std::string, std::vector<uint8_t>> out;
    for (auto [name, signature, channels] : {std::tuple{"mk_effects.mod", "M.K.", 4},
                                             {"chn8.mod", "8CHN", 8},
                                             {"flt8.mod", "FLT8", 8},
                                             {"ch12.mod", "12CH", 12}}) {
        modw::Module m;
        m.signature = signature;
        m.channels = channels;
        m.orders = {0, 1, 0};
        // FLT8 stores an eight-channel pattern as two four-channel ones in a row, so the second
        // pattern goes by number 2 in the order list.
        if (std::string(signature) == "FLT8")
            m.orders = {0, 2, 0};
        m.addPattern();
        m.addPattern();
        m.samples.push_back({"loop", Wave8(64, 7), 3, 64, 8, 16, -1});
        m.samples.push_back({"one shot", Wave8(200, 3), -2, 48, 0, 1, -1});
        // Sixteen effects with three parameters make 48 cells, which take rows 0 to 47 of pattern
        // 0 and move one channel to the right per row.
        int row = 0;
        for (int effect = 0; effect < 16; ++effect) {
            for (int parameter : {0x00, 0x13, 0x91}) {
                const int e = effect == 0xE ? 0xE : effect;
                // Effect E holds a sub-command in the parameter's high nibble, so it is taken from
                // the row instead: rows 42 to 44 give 0xA3, 0xB3 and 0xC3.
                m.at(size_t(row / 64), row % 64,
                     row % channels) = {modw::Period(1 + row % 3, row % 12), 1 + row % 2, e,
                                        effect == 0xE ? (row % 16) << 4 | 3 : parameter};
                ++row;
            }
        }
        // The one cell set in pattern 1, a pattern break on its last row.
        m.at(1, 63, 0) = {0, 0, 0xD, 0x00};
        out[name] = modw::Write(m);
    }
    // The old layout with 15 samples gets a module of its own, outside the table of signatures
    // above.
    modw::Module old;
    old.fifteenSamples = true;
    old.addPattern();
    old.at(0, 0, 0) = {modw::Period(2, 0), 1, 0xC, 0x30};
    old.at(0, 4, 1) = {modw::Period(1, 5), 2, 0x3, 0x08};
    old.samples.push_back({"st-00:bass", Wave8(100, 5), 0, 64, 0, 1, -1});
    old.samples.push_back({"st-00:lead", Wave8(80, 9), 0, 40, 10, 20, -1});
    out["fifteen.mod"] = modw::Write(old);
    return out;
}

std::map<std::string, std::vector<uint8_t>> S3mSeeds() {
    std::map<std::string, std::vector<uint8_t>> out;
    s3mw::Module m;
    m.channels = 6;
    // 254 is the marker a player skips and 255 ends the song, so both special values appear
    // between and after real patterns.
    m.orders = {0, 254, 1, 255};
    m.flags = 0x50;
    m.addPattern();
    m.addPattern();
    s3mw::Sample a;
    a.values = Wave16(80, 7, false);
    a.loop = true, a.loopStart = 10, a.loopEnd = 70;
    s3mw::Sample b;
    b.values = Wave16(60, 5, true);
    b.sixteenBit = true;
    b.c2spd = 22050;
    // Copied from b, so c is 16-bit at the same rate; its right channel has 60 values to match the
    // left.
    s3mw::Sample c = b;
    c.right = Wave16(60, 11, true);
    // Type 2 makes Write sign the header "SCRI" and store no sample data for it.
    s3mw::Sample adlib;
    adlib.type = 2;
    m.samples = {a, b, c, adlib};
    int row = 0;
    // 26 commands with four infos make 104 cells: 64 fill pattern 0 and the other 40 go to rows 0
    // to 39 of pattern 1.
    for (uint8_t command = 1; command <= 26; ++command) {
        for (uint8_t info : {0x00, 0x24, 0xF2, 0xE1}) {
            // row % 70 also yields volumes 65 to 69, above the usual top of 64, and the instrument
            // number runs through all four samples, AdLib included.
            m.at(size_t(row / 64), row % 64, row % 6) = {s3mw::Note(2 + row % 5, row % 12),
                                                         uint8_t(1 + row % 4), uint8_t(row % 70),
                                                         command, info};
            ++row;
        }
    }
    out["effects.s3m"] = s3mw::Write(m);
    // The same song again with signed data and a pan table, whose four entries Write pads to 32
    // bytes. Clearing the top bit of the master volume, 0xB0 to 0x30, selects mono.
    m.sampleFormat = 1;
    m.panTable = {0x20, 0x2F, 0x27, 0x28};
    m.masterVolume = 0x30;
    m.version = 0x1300;
    out["signed_mono.s3m"] = s3mw::Write(m);
    return out;
}

std::map<std::string, std::vector<uint8_t>> ItSeeds() {
    std::map<std::string, std::vector<uint8_t>> out;
    itw::Module m;
    m.channels = 5;
    m.orders = {0, 254, 1, 255};
    m.message = "seed\nmessage";
    // IT patterns choose their own row count, so neither of these has 64 rows.
    m.addPattern(48);
    m.addPattern(80);
    itw::Sample a;
    a.values = Wave16(300, 7, false);
    a.loop = true, a.loopStart = 20, a.loopEnd = 280;
    a.sustain = true, a.sustainStart = 40, a.sustainEnd = 90, a.sustainPingPong = true;
    a.compression = itw::Compression::It214;
    itw::Sample b;
    b.values = Wave16(200, 5, true);
    b.sixteenBit = true;
    b.compression = itw::Compression::It215;
    b.panning = 20;
    b.vibratoDepth = 4, b.vibratoRate = 10, b.vibratoSpeed = 3;
    itw::Sample c;
    c.values = Wave16(100, 3, true);
    c.right = Wave16(100, 13, true);
    c.sixteenBit = true;
    c.isSigned = false;
    m.samples = {a, b, c};
    int row = 0;
    // 26 commands with five parameters make 130 cells for 48 + 80 rows; the modulo below wraps the
    // last two to rows 0 and 1 of pattern 1.
    for (uint8_t command = 1; command <= 26; ++command) {
        for (uint8_t parameter : {0x00, 0x24, 0xF2, 0xE1, 0x71}) {
            const size_t p = row < 48 ? 0 : 1;
            const int r = row < 48 ? row : row - 48;
            // Notes run from 24 to 83, with 255 in place of a note in each 17th cell. The volume
            // column stays within 0 to 212.
            m.at(p, r % m.patterns[p].rows, row % 5) = {row % 17 == 0 ? 255 : 24 + row % 60,
                                                        1 + row % 3, (row * 7) % 213, command,
                                                        parameter};
            ++row;
        }
    }
    m.reuseValues = true;
    out["samples.it"] = itw::Write(m);

    itw::Instrument ins;
    ins.map(1);
    // Runs after map(1), so that the 2 is what keys 50 to 119 end up with.
    for (int n = 50; n < 120; ++n)
        ins.keyboard[n][1] = 2;
    ins.nna = 2, ins.dct = 1, ins.dca = 1, ins.fadeout = 64;
    ins.cutoff = 80, ins.resonance = 40, ins.randomVolume = 10, ins.panning = 20;
    ins.volume.flags = 1 | 2 | 4 | 8;
    // Pairs of value and tick. The loop bounds are point indices: 1 to 2 repeats ticks 8 to 16,
    // and the sustain holds at point 1.
    ins.volume.points = {{64, 0}, {20, 8}, {50, 16}, {0, 40}};
    ins.volume.loopStart = 1, ins.volume.loopEnd = 2, ins.volume.sustainStart = 1,
    ins.volume.sustainEnd = 1;
    ins.panning_.flags = 1;
    ins.panning_.points = {{-20, 0}, {20, 10}};
    // 0x80 turns the pitch envelope into a filter envelope; the second instrument drops the bit,
    // so the file has one of both kinds.
    ins.pitch.flags = 1 | 0x80;
    ins.pitch.points = {{0, 0}, {-30, 12}};
    itw::Instrument second = ins;
    second.map(3);
    second.pitch.flags = 1;
    m.instruments = {ins, second};
    out["instruments.it"] = itw::Write(m);
    // The same content under a compatible value below 0x200, the sign of IT's older instrument
    // layout. It is raised again before the macro file is written.
    m.compatible = 0x0100;
    out["old_instruments.it"] = itw::Write(m);
    m.compatible = 0x0214;
    // 16 parametered macros come first, then 128 fixed ones: index 16 is the first of those and
    // 143 the last.
    m.macros.assign(16 + 128, "");
    m.macros[0] = "F0F000z", m.macros[1] = "F0 F0 01 z", m.macros[2] = "9c n v";
    m.macros[16] = "F0F00040", m.macros[17] = "F0F001FF", m.macros[143] = "F0F000";
    out["macros.it"] = itw::Write(m);
    return out;
}

bool WriteAll(const std::filesystem::path& dir,
              const std::map<std::string, std::vector<uint8_t>>& files) {
    std::filesystem::create_directories(dir);
    for (const auto& [name, bytes] : files) {
        std::ofstream file(dir / name, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // A failed open ends up here too, because writing to a failed stream leaves it failed.
        if (!file) {
            std::fprintf(stderr, "write_format_seeds: cannot write %s\n", (dir / name).c_str());
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Wrong usage exits with 2, a failed write with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_format_seeds OUT_DIR\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    // && stops at the first corpus that can't be written; the seeds after it aren't even built.
    const bool ok = WriteAll(out / "fuzz_mod_load", ModSeeds()) &&
                    WriteAll(out / "fuzz_s3m_load", S3mSeeds()) &&
                    WriteAll(out / "fuzz_it_load", ItSeeds());
    return ok ? 0 : 1;
}
