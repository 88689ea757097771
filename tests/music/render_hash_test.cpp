// The engine's sound, byte for byte: renders of the intro's module and of generated modules (the
// feature modules, the songs and a long one) through the library's interface, in both presets at
// two rates, compared with FNV-1a hashes of renders made before the player became a library. Any
// change to the engine that alters a single sample fails here; a change meant to alter the sound
// must say so and store new values.
#include "bench/music/feature_modules.h"
#include "tests/music/render_hash.h"

#include <orvo-music/orvo_music.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// Walks a table of expected hashes and renders one module for each entry. The module bytes are
// built once, into a map from name to bytes, and the table refers to them by that name. Each entry
// gets a new player through rendertest::Render, so nothing carries over from one entry to the next
// and their order does not matter. The samples are then reduced to one 64-bit number, which shows
// that a sound changed but not where. The loop follows the table, not the map, so a module is
// rendered only if an entry names it.
struct Reference {
    // Key into the map from Modules(). The spelling must match exactly, because a name that is not
    // there makes the lookup throw.
    const char* module;
    // Frames per second. It sets both the player's output rate and the length of the render, so a
    // hash holds for one rate only.
    int32_t rate;
    // Handed unchanged to orvo_player_set_preset; the table uses 0 and 1.
    int32_t preset;
    // Taken over the bytes of the 16-bit samples as they lie in memory, left and right
    // interleaved, so the value also depends on the machine's byte order. The two "restart"
    // modules share one hash at each rate and preset: they are expected to sound identical.
    uint64_t hash;
};

// 20 seconds of 16-bit stereo from the start of each module, looping.
const Reference kReferences[] = {
    {"intro", 44100, 0, 0x3687f02ac4ac8253ull},
    {"restart-with-instrument", 44100, 0, 0xa99d9c2354e0cae5ull},
    {"restart-note-only", 44100, 0, 0xa99d9c2354e0cae5ull},
    {"keyoff-envelope", 44100, 0, 0x9975e7c4dbb79043ull},
    {"keyoff-no-envelope", 44100, 0, 0x70e81ab752f975d1ull},
    {"one-point-envelope", 44100, 0, 0xe3cf2d460a26bfb5ull},
    {"arpeggio-speed-3", 44100, 0, 0xa435c90bcb9151edull},
    {"arpeggio-speed-6", 44100, 0, 0x702389f9374ed791ull},
    {"arpeggio-speed-8", 44100, 0, 0xe57e1414d777c179ull},
    {"slow-fades", 44100, 0, 0x121f69d9e0b3e281ull},
    {"vibrato-linear", 44100, 0, 0x4e2567dce5c69469ull},
    {"vibrato-amiga", 44100, 0, 0x9d7692725695bb71ull},
    {"tone-porta-linear", 44100, 0, 0x934f3c1355c6adedull},
    {"tone-porta-amiga", 44100, 0, 0xee8f923a8ded5371ull},
    {"retrigger", 44100, 0, 0xbe3c3b87db03ab71ull},
    {"sample-offset", 44100, 0, 0x58a825e91883e8f9ull},
    {"auto-vibrato-linear", 44100, 0, 0x9179af6417ead0d1ull},
    {"auto-vibrato-amiga", 44100, 0, 0xea98dbe4315db5f9ull},
    {"tremolo", 44100, 0, 0x9315610b6e125fedull},
    {"song-demo", 44100, 0, 0xd7e0c3999fbd170full},
    {"song-varied-1", 44100, 0, 0x8cfc5fbb2f4b71beull},
    {"song-varied-2", 44100, 0, 0x0d2470d14dba4720ull},
    {"song-varied-3", 44100, 0, 0x8111d96bfa7865c6ull},
    {"song-varied-4", 44100, 0, 0x3976346e64bab59dull},
    {"long-1", 44100, 0, 0x30fe1ba896770981ull},
    {"intro", 44100, 1, 0xcaf117c9b3cfd2d4ull},
    {"restart-with-instrument", 44100, 1, 0xbd1816f321b48c5full},
    {"restart-note-only", 44100, 1, 0xbd1816f321b48c5full},
    {"keyoff-envelope", 44100, 1, 0x6628aea2807bda02ull},
    {"keyoff-no-envelope", 44100, 1, 0x2af4ac30859a9b35ull},
    {"one-point-envelope", 44100, 1, 0x3901bcdcf2f051d7ull},
    {"arpeggio-speed-3", 44100, 1, 0x4acfde5f793dee3full},
    {"arpeggio-speed-6", 44100, 1, 0xba99ed18b05cec72ull},
    {"arpeggio-speed-8", 44100, 1, 0x998a7bf284e614d9ull},
    {"slow-fades", 44100, 1, 0x31db3ab7ae34d4a9ull},
    {"vibrato-linear", 44100, 1, 0xa983fa073944288cull},
    {"vibrato-amiga", 44100, 1, 0x22952335b3da1718ull},
    {"tone-porta-linear", 44100, 1, 0xab26f51117ee8f30ull},
    {"tone-porta-amiga", 44100, 1, 0xef47f2d15cfeaed4ull},
    {"retrigger", 44100, 1, 0xba9a32b6b025c0ffull},
    {"sample-offset", 44100, 1, 0x4b8e5dfb1aecf9c1ull},
    {"auto-vibrato-linear", 44100, 1, 0x860fb931f2ef275bull},
    {"auto-vibrato-amiga", 44100, 1, 0x62453eba69143057ull},
    {"tremolo", 44100, 1, 0x66ec7e3ec006759full},
    {"song-demo", 44100, 1, 0x67acc64cd14cdca0ull},
    {"song-varied-1", 44100, 1, 0x69d5e11fe8546688ull},
    {"song-varied-2", 44100, 1, 0xadd729d61f84d892ull},
    {"song-varied-3", 44100, 1, 0x0e45f6e49fc3f71bull},
    {"song-varied-4", 44100, 1, 0xb3a35337678e7633ull},
    {"long-1", 44100, 1, 0xb7468f67c9764b83ull},
    {"intro", 32000, 0, 0xd49a7644cb4a01c1ull},
    {"restart-with-instrument", 32000, 0, 0x8feaffac371bc7f5ull},
    {"restart-note-only", 32000, 0, 0x8feaffac371bc7f5ull},
    {"keyoff-envelope", 32000, 0, 0x29f280e793d449f9ull},
    {"keyoff-no-envelope", 32000, 0, 0xf56363ebbe05c129ull},
    {"one-point-envelope", 32000, 0, 0xda3e6c8fad156679ull},
    {"arpeggio-speed-3", 32000, 0, 0xf0df671f233a93e9ull},
    {"arpeggio-speed-6", 32000, 0, 0xaea3e60a2caa8669ull},
    {"arpeggio-speed-8", 32000, 0, 0xffa0c7d1a9e30b9dull},
    {"slow-fades", 32000, 0, 0x54f1eec2460829b0ull},
    {"vibrato-linear", 32000, 0, 0x86c7a4cca77c288dull},
    {"vibrato-amiga", 32000, 0, 0x29d8ce7f71dae35dull},
    {"tone-porta-linear", 32000, 0, 0xf19aad218a86a7edull},
    {"tone-porta-amiga", 32000, 0, 0x274c09a3d7c84981ull},
    {"retrigger", 32000, 0, 0x4204dc833607f659ull},
    {"sample-offset", 32000, 0, 0x8e8818a1f78b9e41ull},
    {"auto-vibrato-linear", 32000, 0, 0x3b2e900ed126e865ull},
    {"auto-vibrato-amiga", 32000, 0, 0xaa3b04032270ec41ull},
    {"tremolo", 32000, 0, 0xfd1e6aaecc9ff885ull},
    {"song-demo", 32000, 0, 0x33938ca59a23dfbcull},
    {"song-varied-1", 32000, 0, 0x5b43df9c15c6a6d6ull},
    {"song-varied-2", 32000, 0, 0x1e451fb00a175908ull},
    {"song-varied-3", 32000, 0, 0xe71195bc6d9bec2eull},
    {"song-varied-4", 32000, 0, 0x371e6f387d24c0d0ull},
    {"long-1", 32000, 0, 0x6e55353ddb48a58aull},
    {"intro", 32000, 1, 0x55ee40cd8121cdf0ull},
    {"restart-with-instrument", 32000, 1, 0xfe5177550baa9875ull},
    {"restart-note-only", 32000, 1, 0xfe5177550baa9875ull},
    {"keyoff-envelope", 32000, 1, 0x35342f48c4dc2b1full},
    {"keyoff-no-envelope", 32000, 1, 0x826c8b99f3d40948ull},
    {"one-point-envelope", 32000, 1, 0xe33e500b5c241ef7ull},
    {"arpeggio-speed-3", 32000, 1, 0x5d04f4fe7edc655full},
    {"arpeggio-speed-6", 32000, 1, 0xde8107239592a8cfull},
    {"arpeggio-speed-8", 32000, 1, 0xd12146e013cf8ba3ull},
    {"slow-fades", 32000, 1, 0x54e95216f2146b62ull},
    {"vibrato-linear", 32000, 1, 0x0a036e560b8feb68ull},
    {"vibrato-amiga", 32000, 1, 0x0ef5160b98ddb095ull},
    {"tone-porta-linear", 32000, 1, 0xdc4f8a19c21a4f22ull},
    {"tone-porta-amiga", 32000, 1, 0x9ba685a34e5e822eull},
    {"retrigger", 32000, 1, 0x192b946a0da8ef6aull},
    {"sample-offset", 32000, 1, 0x63dd2273139cc474ull},
    {"auto-vibrato-linear", 32000, 1, 0xb183e2fcb5229fb7ull},
    {"auto-vibrato-amiga", 32000, 1, 0x871f86b6ee849e9aull},
    {"tremolo", 32000, 1, 0xbbb5c8e2938d8283ull},
    {"song-demo", 32000, 1, 0xb8eacdeaa81a8f17ull},
    {"song-varied-1", 32000, 1, 0xd70153f5608d0aa3ull},
    {"song-varied-2", 32000, 1, 0xe097040c3cb640e4ull},
    {"song-varied-3", 32000, 1, 0xbf71bdc4612ed4dcull},
    {"song-varied-4", 32000, 1, 0x1db465055da717a6ull},
    {"long-1", 32000, 1, 0x4d563397f90507e7ull},
};

// Gives each module as the bytes of a file, so generated modules go through the same loader as the
// one read from disk. Names must be unique across the sources, because a later assignment to the
// same key replaces the earlier module without notice.
std::map<std::string, std::vector<uint8_t>> Modules() {
    std::map<std::string, std::vector<uint8_t>> modules;
    // Binary mode keeps the bytes as stored, where text mode could translate line ends on some
    // platforms. A file that cannot be opened raises no error here: the read below then yields an
    // empty vector, which the test checks for.
    std::ifstream file(ORVO_SOURCE_DIR "/intro/data/intro_module.xm", std::ios::binary);
    modules["intro"] = {std::istreambuf_iterator<char>(file), {}};
    // The name comes from the generator's list and is what the table has to use. The module itself
    // is made and serialized here, once, however many entries refer to it.
    for (auto& [name, make] : features::FeatureModules())
        modules[name] = xm::Write(make());
    for (auto& [name, make] : features::Songs())
        modules[name] = xm::Write(make());
    // Added by hand, as it comes from neither list; the 1 in the name is the argument given to the
    // generator.
    modules["long-1"] = xm::Write(xmgen::LongSamples(1));
    return modules;
}

// The table holds 25 modules at two rates and two presets, 100 renders of 20 seconds each, so this
// is a long test by nature.
TEST(RenderHashTest, EveryModuleSoundsAsBeforeInBothPresetsAtTwoRates) {
    const auto modules = Modules();
    // Stops early when the intro's file is absent or cut short, before an empty module could show
    // up as a failed render further down.
    ASSERT_GT(modules.at("intro").size(), 1000u);
    for (const Reference& r : kReferences) {
        // Names the entry in each failure message below, for example "intro at 44100 Hz, preset
        // 0"; the hashes alone would not tell which one failed.
        SCOPED_TRACE(std::string(r.module) + " at " + std::to_string(r.rate) + " Hz, preset " +
                     std::to_string(r.preset));
        // The map is const, so operator[] is not available; at() also refuses an unknown name
        // instead of adding an empty module.
        const std::vector<uint8_t>& bytes = modules.at(r.module);
        // The length is in frames: 44100 * 20 = 882000, handed out in chunks of 4096 with a last
        // one of 1360.
        const std::vector<int16_t> sound = rendertest::Render(bytes, r.rate, r.preset, r.rate * 20);
        // Two samples per frame for 20 seconds make 40 per unit of rate: 1764000 at 44100 Hz. A
        // module that fails to load gives an empty vector and a render that stops early a shorter
        // one, so both are reported as a wrong length, and the test ends there.
        ASSERT_EQ(sound.size(), size_t(r.rate) * 40);
        // Not fatal, so one run reports all the entries whose sound differs. The failure message
        // prints the hashes in decimal while the table is in hexadecimal, so a new value has to be
        // converted before it is stored.
        EXPECT_EQ(rendertest::Fnv1a(sound), r.hash);
    }
}

} // namespace
