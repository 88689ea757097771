#include "tools/xmtool/song_facts.h"

std::string FormatDuration(int32_t milliseconds) {
    if (milliseconds < 0) {
        return "?";
    }
    char text[32];
    const int32_t seconds = milliseconds / 1000;
    std::snprintf(text, sizeof text, "%d:%02d.%d", seconds / 60, seconds % 60,
                  milliseconds % 1000 / 100);
    return text;
}

void PrintSongFacts(std::FILE* out, const std::string& path, MusicSong* song) {
    MusicSongFacts facts{};
    if (!MusicGetSongFacts(song, &facts)) {
        return;
    }
    std::fprintf(out, "file:        %s\n", path.c_str());
    std::fprintf(out, "title:       %s\n", facts.title);
    std::fprintf(out, "tracker:     %s\n", facts.trackerName);
    std::fprintf(out, "length:      %s once through\n",
                 FormatDuration(facts.onceThroughMs).c_str());
    std::fprintf(out, "channels:    %d\n", facts.channelCount);
    std::fprintf(out, "orders:      %d (restart at %d)\n", facts.orderCount, facts.restartPosition);
    std::fprintf(out, "patterns:    %d\n", facts.patternCount);
    std::fprintf(out, "instruments: %d\n", facts.instrumentCount);
    std::fprintf(out, "frequencies: %s\n", facts.linearFrequencies ? "linear" : "Amiga");
    std::fprintf(out, "speed:       %d ticks a row, %d BPM\n", facts.defaultSpeed,
                 facts.defaultBpm);
    for (int32_t i = 0; i < facts.instrumentCount; ++i) {
        std::fprintf(out, "%3d %s\n", i + 1, MusicGetInstrumentName(song, i));
        for (int32_t s = 0; s < MusicGetSampleCount(song, i); ++s) {
            std::fprintf(out, "      %2d %s\n", s + 1, MusicGetSampleName(song, i, s));
        }
    }
}
