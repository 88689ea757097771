// Shared checks of the format tests.
#pragma once

#include "intro/music/loaders/module_formats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace formats_test {

inline const MusicCell& CellAt(const MusicSong* song, int pattern, int row, int channel) {
    return song->patterns[pattern]
        .cells[size_t(row) * size_t(song->channelCount) + size_t(channel)];
}

// A failure with the status and a message that holds `text`.
inline void ExpectFailure(const LoadedModule& m, ModuleLoadStatus status, const std::string& text) {
    EXPECT_EQ(m.status, status) << m.message;
    EXPECT_NE(m.message.find(text), std::string::npos) << "message: " << m.message;
    EXPECT_EQ(m.song, nullptr);
    EXPECT_EQ(m.info, nullptr);
}

// Every prefix of a valid file (in steps) and every single-byte change at a few places loads
// or fails with a message; neither crashes nor leaves a half-built song.
template <typename Load> void ExpectEveryCutHandled(const std::vector<uint8_t>& file, Load load) {
    const size_t step = std::max<size_t>(1, file.size() / 400);
    for (size_t n = 0; n < file.size(); n += step) {
        std::vector<uint8_t> cut(file.begin(), file.begin() + long(n));
        LoadedModule m = load(cut.data(), cut.size());
        if (m.ok()) {
            EXPECT_NE(m.song, nullptr);
            EXPECT_NE(m.info, nullptr);
        } else {
            EXPECT_FALSE(m.message.empty()) << "cut at " << n;
            EXPECT_EQ(m.song, nullptr);
        }
    }
    for (size_t at = 0; at < file.size(); at += step) {
        for (uint8_t v : {uint8_t(0), uint8_t(0xFF), uint8_t(0x80)}) {
            std::vector<uint8_t> changed = file;
            changed[at] = v;
            LoadedModule m = load(changed.data(), changed.size());
            EXPECT_TRUE(m.ok() || !m.message.empty()) << "byte " << at;
        }
    }
}

} // namespace formats_test
