/* Renders a module (XM, MOD, S3M or IT, told apart by its content) once through to a 16-bit stereo
 * WAV file, in C, through the player library alone (no sound device). Build against the installed
 * library: cc -std=c99 render.c $(pkg-config --cflags --libs orvo-music) -o render Run: ./render
 * song.xm song.wav [RATE]   (or song.mod, song.s3m, song.it) */
#include <orvo-music/orvo_music.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kChunkFrames = 4096 };

static void PutLittle(unsigned char* at, uint32_t value, int bytes) {
    for (int k = 0; k < bytes; ++k)
        at[k] = (unsigned char)(value >> (8 * k));
}

/* The 44-byte header of a PCM WAV file of `frames` 16-bit stereo frames. */
static void WavHeader(unsigned char header[44], int32_t rate, uint32_t frames) {
    const uint32_t data = frames * 4;
    memcpy(header, "RIFF\0\0\0\0WAVEfmt ", 16);
    PutLittle(header + 4, 36 + data, 4);
    PutLittle(header + 16, 16, 4); /* fmt chunk size */
    PutLittle(header + 20, 1, 2);  /* PCM */
    PutLittle(header + 22, 2, 2);  /* channels */
    PutLittle(header + 24, (uint32_t)rate, 4);
    PutLittle(header + 28, (uint32_t)rate * 4, 4); /* bytes a second */
    PutLittle(header + 32, 4, 2);                  /* bytes a frame */
    PutLittle(header + 34, 16, 2);                 /* bits a sample */
    memcpy(header + 36, "data", 4);
    PutLittle(header + 40, data, 4);
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: render IN OUT.wav [RATE]\n"
                        "IN is an XM, MOD, S3M or IT module.\n");
        return 2;
    }
    const int32_t rate = argc > 3 ? (int32_t)atoi(argv[3]) : 44100;
    printf("orvo-music %s\n", orvo_music_version_string());

    orvo_result result = ORVO_OK;
    orvo_player* player = orvo_player_create(rate, &result);
    if (!player) {
        fprintf(stderr, "render: no player at %d Hz: %s\n", rate, orvo_result_name(result));
        return 1;
    }
    orvo_song* song = orvo_player_load_file(player, argv[1]);
    if (!song) {
        fprintf(stderr, "render: %s: %s\n", argv[1], orvo_player_error_message(player));
        orvo_player_destroy(player);
        return 1;
    }
    orvo_song_info info;
    memset(&info, 0, sizeof info);
    info.size = sizeof info;
    orvo_song_get_info(song, &info);
    printf("%s (%s): \"%s\", %d channels, %d orders, %d.%03d s once through\n", argv[1],
           info.format, info.title, info.channel_count, info.order_count,
           info.once_through_ms / 1000, info.once_through_ms % 1000);

    FILE* out = fopen(argv[2], "wb");
    if (!out) {
        perror(argv[2]);
        orvo_player_destroy(player);
        return 1;
    }
    unsigned char header[44];
    WavHeader(header, rate, 0); /* written again with the real length at the end */
    fwrite(header, 1, sizeof header, out);

    /* The loop count (1 by default) ends the render: 0 frames once the song played through. */
    orvo_song_play(song);
    static int16_t samples[2 * kChunkFrames];
    uint32_t frames = 0;
    int32_t got;
    while ((got = orvo_player_render_s16(player, samples, kChunkFrames)) > 0) {
        /* Samples are host-order integers; a WAV file holds them little-endian. */
        for (int32_t k = 0; k < 2 * got; ++k)
            PutLittle((unsigned char*)&samples[k], (uint16_t)samples[k], 2);
        fwrite(samples, 4, (size_t)got, out);
        frames += (uint32_t)got;
    }
    WavHeader(header, rate, frames);
    int ok = fseek(out, 0, SEEK_SET) == 0 && fwrite(header, 1, sizeof header, out) == sizeof header;
    ok = fclose(out) == 0 && ok;
    printf("%s: %u frames at %d Hz\n", argv[2], frames, rate);

    orvo_player_destroy(player); /* frees the song too */
    return ok ? 0 : 1;
}
