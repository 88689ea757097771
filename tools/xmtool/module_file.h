// Loading a module file for the tools: the whole file is read into memory and served to the
// player through its file callbacks, and every failure comes back as one line that names the
// file's fault.
#pragma once

#include "intro/music/music.h"

#include <string>

// Loads the XM module at `path`; null with `error` set ("cannot open x.xm: No such file or
// directory", "x.xm is not a loadable XM module: the file ends inside pattern 3's header").
// Needs no sound device and no open player. Free the song with MusicFreeSong.
MusicSong* LoadModuleFile(const std::string& path, std::string& error);
