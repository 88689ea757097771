// Plays an XM module through the sound device and prints each row as it begins, from the
// player's row observer. Build against the installed library:
//     c++ -std=c++17 play_rows.cpp $(pkg-config --cflags --libs orvo-music) -o play_rows
// Run: ./play_rows song.xm [SECONDS]   (SDL_AUDIODRIVER=dummy plays without a sound card)
#include <music.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

// The player reads the module through five callbacks; these serve a plain file.
void* Open(const char* name) {
    return std::fopen(name, "rb");
}
void Close(void* file) {
    std::fclose(static_cast<FILE*>(file));
}
int32_t Read(void* buffer, int32_t size, void* file) {
    return static_cast<int32_t>(
        std::fread(buffer, 1, static_cast<size_t>(size), static_cast<FILE*>(file)));
}
void Seek(void* file, int32_t offset, int32_t mode) {
    std::fseek(static_cast<FILE*>(file), offset,
               mode == MUSIC_SEEK_SET   ? SEEK_SET
               : mode == MUSIC_SEEK_CUR ? SEEK_CUR
                                        : SEEK_END);
}
int32_t Tell(void* file) {
    return static_cast<int32_t>(std::ftell(static_cast<FILE*>(file)));
}

// Runs on the output thread as each row begins, a little ahead of the sound.
void OnRow(const MusicRowEvent& e, void*) {
    std::printf("order %3d row %3d\n", e.order, e.row);
}

int main(int argc, char** argv) {
    if (argc < 2)
        return std::fprintf(stderr, "usage: play_rows FILE.xm [SECONDS]\n"), 2;
    MusicSetFileCallbacks(Open, Close, Read, Seek, Tell);
    MusicSong* song = MusicLoadSong(argv[1], nullptr);
    if (!song)
        return std::fprintf(stderr, "%s: %s\n", argv[1], MusicGetLoadError()), 1;
    if (!MusicInit(44100))
        return std::fprintf(stderr, "no sound device\n"), MusicFreeSong(song), 1;
    MusicSongFacts facts{};
    MusicGetSongFacts(song, &facts); // before it plays: the once-through length is measured
    const double seconds = argc > 2 ? std::atof(argv[2]) : facts.onceThroughMs / 1000.0;
    std::printf("%s: \"%s\", %d channels, %.1f s\n", argv[1], facts.title, facts.channelCount,
                seconds);
    MusicSetRowObserver(OnRow, nullptr);
    MusicPlaySong(song);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    MusicSetRowObserver(nullptr, nullptr);
    MusicFreeSong(song); // stops it too
    MusicClose();
    return 0;
}
