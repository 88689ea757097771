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

orvo_song_info SongInfo(const orvo_song* song) {
    orvo_song_info info{};
    info.size = sizeof info;
    if (orvo_song_get_info(song, &info) != ORVO_OK) {
        info = orvo_song_info{};
        info.size = sizeof info;
    }
    return info;
}

void PrintSongFacts(std::FILE* out, const std::string& path, const orvo_song* song) {
    const orvo_song_info info = SongInfo(song);
    std::fprintf(out, "file:        %s\n", path.c_str());
    std::fprintf(out, "title:       %s\n", info.title);
    std::fprintf(out, "tracker:     %s\n", info.tracker);
    std::fprintf(out, "length:      %s once through\n",
                 FormatDuration(info.once_through_ms).c_str());
    std::fprintf(out, "channels:    %d\n", info.channel_count);
    std::fprintf(out, "orders:      %d (restart at %d)\n", info.order_count, info.restart_position);
    std::fprintf(out, "patterns:    %d\n", info.pattern_count);
    std::fprintf(out, "instruments: %d\n", info.instrument_count);
    std::fprintf(out, "frequencies: %s\n", info.linear_frequencies ? "linear" : "Amiga");
    std::fprintf(out, "speed:       %d ticks a row, %d BPM\n", info.default_speed,
                 info.default_tempo);
    for (int32_t i = 0; i < info.instrument_count; ++i) {
        const char* name = orvo_song_instrument_name(song, i);
        std::fprintf(out, "%3d %s\n", i + 1, name ? name : "");
        for (int32_t s = 0; s < orvo_song_instrument_sample_count(song, i); ++s) {
            const char* sample = orvo_song_sample_name(song, i, s);
            std::fprintf(out, "      %2d %s\n", s + 1, sample ? sample : "");
        }
    }
}
