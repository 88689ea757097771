#!/usr/bin/env python3
"""Renders a module (XM, MOD, S3M or IT) into a NumPy array through the player library's C interface (ctypes).

    python3 render.py song.xm|song.mod|song.s3m|song.it [--rate HZ] [--seconds N] [--library PATH/liborvo-music.so.2]

Without --library the library is found as the system finds shared libraries (LD_LIBRARY_PATH,
ldconfig). Prints the song's facts and the rendered array's shape and peak; with --save OUT.npy
it also stores the array.
"""
import argparse
import ctypes
import ctypes.util
import sys

import numpy as np


class SongInfo(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("format", ctypes.c_char * 8),
        ("title", ctypes.c_char * 64),
        ("tracker", ctypes.c_char * 64),
        ("channel_count", ctypes.c_int32),
        ("order_count", ctypes.c_int32),
        ("restart_position", ctypes.c_int32),
        ("pattern_count", ctypes.c_int32),
        ("instrument_count", ctypes.c_int32),
        ("sample_count", ctypes.c_int32),
        ("linear_frequencies", ctypes.c_int32),
        ("default_speed", ctypes.c_int32),
        ("default_tempo", ctypes.c_int32),
        ("once_through_ms", ctypes.c_int32),
        ("silent_instrument_count", ctypes.c_int32),
    ]


def load_library(path):
    if not path:
        path = ctypes.util.find_library("orvo-music") or "liborvo-music.so.2"
    lib = ctypes.CDLL(path)
    player_p, song_p = ctypes.c_void_p, ctypes.c_void_p
    signatures = {
        "orvo_music_version_string": ([], ctypes.c_char_p),
        "orvo_result_name": ([ctypes.c_int32], ctypes.c_char_p),
        "orvo_player_create": ([ctypes.c_int32, ctypes.POINTER(ctypes.c_int32)], player_p),
        "orvo_player_destroy": ([player_p], None),
        "orvo_player_error_message": ([player_p], ctypes.c_char_p),
        "orvo_player_set_loop_count": ([player_p, ctypes.c_int32], ctypes.c_int32),
        "orvo_player_load_memory": ([player_p, ctypes.c_char_p, ctypes.c_size_t], song_p),
        "orvo_song_get_info": ([song_p, ctypes.POINTER(SongInfo)], ctypes.c_int32),
        "orvo_song_play": ([song_p], ctypes.c_int32),
        "orvo_player_render_f32": ([player_p, ctypes.c_void_p, ctypes.c_int32], ctypes.c_int32),
    }
    for name, (arguments, result) in signatures.items():
        function = getattr(lib, name)
        function.argtypes = arguments
        function.restype = result
    return lib


def render(lib, data, rate, seconds=None):
    """The module in `data` (bytes) as a float32 array of shape (frames, 2), once through or
    for `seconds` (the song loops as needed)."""
    error = ctypes.c_int32(0)
    player = lib.orvo_player_create(rate, ctypes.byref(error))
    if not player:
        raise RuntimeError("no player: " + lib.orvo_result_name(error.value).decode())
    try:
        song = lib.orvo_player_load_memory(player, data, len(data))
        if not song:
            raise RuntimeError(lib.orvo_player_error_message(player).decode())
        info = SongInfo(size=ctypes.sizeof(SongInfo))
        lib.orvo_song_get_info(song, ctypes.byref(info))
        if seconds is not None:
            lib.orvo_player_set_loop_count(player, -1)  # for ever: the frame count ends it
        lib.orvo_song_play(song)
        wanted = int(seconds * rate) if seconds is not None else None
        chunks, total, chunk = [], 0, 16384
        while wanted is None or total < wanted:
            ask = chunk if wanted is None else min(chunk, wanted - total)
            block = np.empty((ask, 2), dtype=np.float32)
            got = lib.orvo_player_render_f32(player, block.ctypes.data, ask)
            if got <= 0:
                break
            chunks.append(block[:got])
            total += got
        sound = np.concatenate(chunks) if chunks else np.zeros((0, 2), dtype=np.float32)
        return info, sound
    finally:
        lib.orvo_player_destroy(player)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("module", help="an XM, MOD, S3M or IT file, told apart by its content")
    parser.add_argument("--rate", type=int, default=44100)
    parser.add_argument("--seconds", type=float)
    parser.add_argument("--library")
    parser.add_argument("--save")
    args = parser.parse_args()
    lib = load_library(args.library)
    with open(args.module, "rb") as f:
        data = f.read()
    try:
        info, sound = render(lib, data, args.rate, args.seconds)
    except RuntimeError as e:
        print(f"render.py: {args.module}: {e}", file=sys.stderr)
        return 1
    print(f"orvo-music {lib.orvo_music_version_string().decode()}")
    print(f'{args.module} ({info.format.decode()}): "{info.title.decode(errors="replace")}", '
          f"{info.channel_count} channels, {info.order_count} orders, "
          f"{info.once_through_ms} ms once through")
    if info.silent_instrument_count:
        print(f"{info.silent_instrument_count} AdLib instrument(s) load but stay silent")
    peak = float(np.abs(sound).max()) if sound.size else 0.0
    print(f"array {sound.shape} {sound.dtype}, {sound.shape[0] / args.rate:.3f} s, peak {peak:.4f}")
    if args.save:
        np.save(args.save, sound)
    return 0


if __name__ == "__main__":
    sys.exit(main())
