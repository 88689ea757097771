"""Tiny modules in the formats beside XM for the page tests: a 4-channel MOD and an S3M with
one sampled and one AdLib instrument, each one 64-row pattern with a looped square wave playing
from row 0 (the S3M's AdLib note, on its second channel, stays silent)."""

import struct


def _square(count, amplitude):
    return [amplitude if k % 16 < 8 else -amplitude for k in range(count)]


def mod():
    """A ProTracker M.K. module: one sample, one note (C-2, period 428) on channel 1."""
    out = bytearray(b"tiny mod".ljust(20, b"\0"))
    data = bytes(v & 0xFF for v in _square(64, 100))
    out += b"square".ljust(22, b"\0") + struct.pack(">HBBHH", len(data) // 2, 0, 64, 0,
                                                    len(data) // 2)
    for _ in range(30):
        out += bytes(22) + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
    out += bytes([1, 127]) + bytes(128) + b"M.K."
    pattern = bytearray(64 * 4 * 4)
    period, sample = 428, 1
    pattern[0:4] = bytes([(sample & 0xF0) | (period >> 8), period & 0xFF, (sample & 0x0F) << 4, 0])
    return bytes(out + pattern + data)


def s3m():
    """A Scream Tracker 3 module: a sampled square (C-5 on channel 1) and an AdLib instrument
    (C-5 on channel 2), each instrument 80 bytes, parts aligned to 16 bytes."""
    header = bytearray(b"tiny s3m".ljust(28, b"\0") + bytes([0x1A, 16, 0, 0]))
    header += struct.pack("<HHHHHH", 2, 2, 1, 0, 0x1320, 2) + b"SCRM"
    header += bytes([64, 6, 125, 0xB0, 0, 0]) + bytes(10)
    header += bytes([0, 8, 1, 9] + [255] * 28)
    header += bytes([0, 255])  # orders: pattern 0, end
    # Parapointers (16-byte units): two instruments at 0x70 and 0xC0, the pattern at 0x110,
    # the sample's data at 0x160.
    header += struct.pack("<HHH", 0x70 // 16, 0xC0 // 16, 0x110 // 16)
    out = header.ljust(0x70, b"\0")

    data = bytes((v + 128) & 0xFF for v in _square(64, 100))  # unsigned
    sampled = bytearray([1]) + b"square.smp".ljust(12, b"\0")
    sampled += bytes([0]) + struct.pack("<H", 0x160 // 16)
    sampled += struct.pack("<IIIBBBBI", len(data), 0, len(data), 64, 0, 0, 1, 8363)
    sampled += bytes(12) + b"square".ljust(28, b"\0") + b"SCRS"
    adlib = bytearray([2]) + b"organ.ins".ljust(12, b"\0") + bytes(3)
    adlib += bytes([0x21, 0x21, 0x8F, 0x06, 0xF2, 0xF2, 0x45, 0x76, 0, 0, 0x08, 0])
    adlib += bytes([63, 0, 0, 0]) + struct.pack("<I", 8363) + bytes(12)
    adlib += b"organ".ljust(28, b"\0") + b"SCRI"
    out += sampled + adlib

    rows = bytearray([0x20 | 0, 0x50, 1, 0x20 | 1, 0x50, 2, 0]) + bytes(63)  # rows 1..63 empty
    out += (struct.pack("<H", len(rows) + 2) + rows).ljust(0x160 - 0x110, b"\0")
    return bytes(out + data)
