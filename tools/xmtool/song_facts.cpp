/*
 * Turns a song's facts into labelled text lines. PrintSongFacts takes one copy of the info through
 * SongInfo, prints its fields, then asks the library for the instrument and sample names and ends
 * with the message, cleaned by PrintMessage. Nothing is kept between calls.
 */
#include "tools/xmtool/song_facts.h"

std::string FormatDuration(int32_t milliseconds) {
    if (milliseconds < 0) {
        return "?";
    }
    char text[32];
    const int32_t seconds = milliseconds / 1000;
    // Tenths are cut, not rounded, and minutes do not roll over into hours: 83456 ms gives
    // "1:23.4" and 3600000 ms gives "60:00.0".
    std::snprintf(text, sizeof text, "%d:%02d.%d", seconds / 60, seconds % 60,
                  milliseconds % 1000 / 100);
    return text;
}

orvo_song_info SongInfo(const orvo_song* song) {
    orvo_song_info info{};
    info.size = sizeof info;
    if (orvo_song_get_info(song, &info) != ORVO_OK) {
        // A failed call leaves no half-filled facts behind; the reset clears size too, so it is
        // set again.
        info = orvo_song_info{};
        info.size = sizeof info;
    }
    return info;
}

namespace {

// The song's message (IT files carry one) after a "message:" line, each line indented; a
// control byte other than a tab prints as a space so a file cannot drive the terminal.
void PrintMessage(std::FILE* out, const char* message) {
    if (!message || !*message)
        return;
    std::string line;
    std::fprintf(out, "message:\n");
    // The terminator is handled as a line end inside the loop, so a last line without a newline is
    // still printed.
    for (const char* c = message;; ++c) {
        if (*c == '\n' || *c == '\r' || *c == '\0') {
            std::fprintf(out, "    %s\n", line.c_str());
            line.clear();
            if (*c == '\0' || (*c == '\r' && c[1] == '\0'))
                break;
            // CR LF counts as one line end, or each such line would be followed by a blank one.
            if (*c == '\r' && c[1] == '\n')
                ++c;
            // A line end just before the terminator adds no blank line: "a\n" prints one line,
            // while "a\n\nb" prints three.
            if (c[1] == '\0')
                break;
            continue;
        }
        // Where plain char is signed, bytes from 0x80 up would be negative and pass the test for
        // control bytes; unsigned keeps them as they are.
        const unsigned char byte = static_cast<unsigned char>(*c);
        line += (byte < 0x20 && byte != '\t') || byte == 0x7F ? ' ' : *c;
    }
}

} // namespace

void PrintSongFacts(std::FILE* out, const std::string& path, const orvo_song* song) {
    const orvo_song_info info = SongInfo(song);
    std::fprintf(out, "file:        %s\n", path.c_str());
    std::fprintf(out, "format:      %s\n", info.format);
    std::fprintf(out, "title:       %s\n", info.title);
    std::fprintf(out, "tracker:     %s\n", info.tracker);
    std::fprintf(out, "length:      %s once through\n",
                 FormatDuration(info.once_through_ms).c_str());
    std::fprintf(out, "channels:    %d\n", info.channel_count);
    std::fprintf(out, "orders:      %d (restart at %d)\n", info.order_count, info.restart_position);
    std::fprintf(out, "patterns:    %d\n", info.pattern_count);
    if (info.silent_instrument_count > 0) // only S3M's AdLib instruments are loaded but unheard
        std::fprintf(out, "instruments: %d (%d AdLib, silent)\n", info.instrument_count,
                     info.silent_instrument_count);
    else
        std::fprintf(out, "instruments: %d\n", info.instrument_count);
    std::fprintf(out, "frequencies: %s\n", info.linear_frequencies ? "linear" : "Amiga");
    std::fprintf(out, "speed:       %d ticks a row, %d BPM\n", info.default_speed,
                 info.default_tempo);
    for (int32_t i = 0; i < info.instrument_count; ++i) {
        const char* name = orvo_song_instrument_name(song, i);
        // The library counts instruments and samples from 0, the listing from 1. A null name
        // prints as an empty one, so the numbering has no gaps.
        std::fprintf(out, "%3d %s\n", i + 1, name ? name : "");
        for (int32_t s = 0; s < orvo_song_instrument_sample_count(song, i); ++s) {
            const char* sample = orvo_song_sample_name(song, i, s);
            std::fprintf(out, "      %2d %s\n", s + 1, sample ? sample : "");
        }
    }
    PrintMessage(out, orvo_song_message(song));
}
