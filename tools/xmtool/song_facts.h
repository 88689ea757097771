// The song facts as the tools print them (--info).
#pragma once

#include <orvo-music/orvo_music.h>

#include <cstdio>
#include <string>

// "m:ss.t" for a time in milliseconds; "?" for a negative one.
std::string FormatDuration(int32_t milliseconds);

// The song's info (size set), all zero for a null song.
orvo_song_info SongInfo(const orvo_song* song);

// Prints the file's name, format (XM, MOD, S3M or IT), title, tracker, counts (with the silent
// AdLib instruments of an S3M), frequency table, speed, tempo, once-through length, every
// instrument with its samples, and the song's message when the file has one.
void PrintSongFacts(std::FILE* out, const std::string& path, const orvo_song* song);
