// The song facts as the tools print them (--info).
#pragma once

#include "intro/music/music.h"

#include <cstdio>
#include <string>

// "m:ss.t" for a time in milliseconds; "?" for a negative one.
std::string FormatDuration(int32_t milliseconds);

// Prints the file's name, title, tracker, counts, frequency table, speed, tempo, once-through
// length and every instrument with its samples.
void PrintSongFacts(std::FILE* out, const std::string& path, MusicSong* song);
