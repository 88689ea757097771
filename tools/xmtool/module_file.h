// Loading a module file for the tools: the whole file is read into memory and handed to a player,
// and every failure comes back as one line that names the file's fault.
#pragma once

#include <orvo-music/orvo_music.h>

#include <cstdint>
#include <string>
#include <vector>

// Reads the file at `path` whole; false with `error` set ("cannot open x.xm: No such file or
// directory", "cannot open x: it is a directory").
bool ReadModuleFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

// Loads the module in `bytes` into `player`; null with `error` set ("x.xm is not a loadable XM
// module: the file ends inside pattern 3"). `path` names the file in the message.
orvo_song* LoadModuleBytes(orvo_player* player, const std::vector<uint8_t>& bytes,
                           const std::string& path, std::string& error);

// Both: loads the XM module at `path` into `player`. The song belongs to the player.
orvo_song* LoadModuleFile(orvo_player* player, const std::string& path, std::string& error);
