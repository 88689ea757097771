// The sound-device output: SDL2 pulls 16-bit stereo frames from an orvo_player on its own
// thread. The player has a lock of its own, so the callback needs none: the program keeps
// calling the player from its threads while the device renders it.
#include <orvo-music/orvo_music_output.h>

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <new>

struct orvo_output {
    orvo_player* player = nullptr;
    SDL_AudioDeviceID device = 0;
    int32_t rate = 0;
    int32_t period = 0; // frames the device asks for in one pull
    // What the last pull left: when it ran, and how many frames were then on their way to the
    // listener (the frames it rendered plus the device's previous period).
    std::atomic<int64_t> pulledAtNs{0};
    std::atomic<int32_t> inFlight{0};
    // Set when a pull found the player with nothing more to play.
    std::atomic<bool> ended{false};
};

namespace {

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The frames of the last pull not yet heard, counting down with the time since that pull.
int32_t Queued(const orvo_output& output) {
    const int64_t elapsedNs = NowNs() - output.pulledAtNs.load();
    const int64_t played = std::max<int64_t>(elapsedNs, 0) * output.rate / 1000000000;
    return static_cast<int32_t>(std::max<int64_t>(output.inFlight.load() - played, 0));
}

void SDLCALL Pull(void* user, Uint8* stream, int bytes) {
    auto* output = static_cast<orvo_output*>(user);
    const int32_t frames = bytes / 4;
    auto* samples = reinterpret_cast<int16_t*>(stream);
    // Asked first, so that pulls while nothing plays leave the player's last error alone.
    const int32_t rendered =
        orvo_player_is_playing(output->player)
            ? std::max(orvo_player_render_s16(output->player, samples, frames), 0)
            : 0;
    if (rendered < frames)
        std::memset(samples + 2 * rendered, 0, static_cast<size_t>(frames - rendered) * 4);
    // The device still plays out its previous period while this one waits behind it.
    output->inFlight.store(rendered + (output->ended.load() ? 0 : output->period));
    output->ended.store(rendered < frames);
    output->pulledAtNs.store(NowNs());
}

} // namespace

extern "C" {

orvo_output* orvo_output_open(orvo_player* player, orvo_result* error) {
    auto fail = [error](orvo_result code) -> orvo_output* {
        if (error)
            *error = code;
        return nullptr;
    };
    const int32_t rate = orvo_player_mix_rate(player);
    if (!player || rate <= 0)
        return fail(ORVO_ERROR_ARGUMENT);
    auto* output = new (std::nothrow) orvo_output;
    if (!output)
        return fail(ORVO_ERROR_MEMORY);
    output->player = player;
    output->rate = rate;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        delete output;
        return fail(ORVO_ERROR_IO);
    }
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    // About 12 ms a pull at 44100 Hz: short enough for seeks and mutes to be heard at once.
    want.samples = rate > 64000 ? 1024 : 512;
    want.callback = Pull;
    want.userdata = output;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the device takes.
    output->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (output->device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        delete output;
        return fail(ORVO_ERROR_IO);
    }
    output->period = have.samples;
    output->pulledAtNs.store(NowNs());
    SDL_PauseAudioDevice(output->device, 0);
    if (error)
        *error = ORVO_OK;
    return output;
}

void orvo_output_close(orvo_output* output) {
    if (!output)
        return;
    SDL_CloseAudioDevice(output->device); // waits for a pull under way
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    delete output;
}

int32_t orvo_output_queued_frames(const orvo_output* output) {
    return output ? Queued(*output) : 0;
}

int32_t orvo_output_finished(const orvo_output* output) {
    if (!output)
        return 0;
    return output->ended.load() && Queued(*output) == 0 ? 1 : 0;
}

} // extern "C"
