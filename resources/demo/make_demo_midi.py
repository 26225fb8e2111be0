#!/usr/bin/env python3
"""Writes demo.mid: four bars at 100 bpm, a melody over chords, as a
format 1 file (tempo track plus two note tracks, running status used).
Run once; the .mid file is committed."""
import struct

TICKS = 480  # per quarter note


def variable_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def track(events):
    """events: (tick, bytes) pairs; written with deltas and running status."""
    data = b""
    now = 0
    running = None
    for tick, message in sorted(events, key=lambda e: (e[0], e[1][0] & 0xF0 == 0x90)):
        data += variable_length(tick - now)
        now = tick
        status = message[0]
        if status == running and status < 0xF0:
            data += message[1:]
        else:
            data += message
            running = status if status < 0xF0 else None
    data += variable_length(0) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(data)) + data


def notes(channel, items):
    events = []
    for start, length, key, velocity in items:
        events.append((start, bytes([0x90 | channel, key, velocity])))
        events.append((start + length, bytes([0x90 | channel, key, 0])))  # note on, velocity 0
    return events


tempo = [(0, b"\xff\x51\x03" + (600000).to_bytes(3, "big"))]  # 100 bpm
q = TICKS
melody = [  # bar 1-4, quarter and eighth notes
    (0, q, 76, 100), (q, q, 74, 90), (2 * q, q, 72, 95), (3 * q, q, 74, 90),
    (4 * q, q // 2, 76, 100), (4 * q + q // 2, q // 2, 77, 90), (5 * q, q, 79, 105), (6 * q, 2 * q, 76, 95),
    (8 * q, q, 72, 95), (9 * q, q, 74, 90), (10 * q, q, 76, 100), (11 * q, q, 79, 100),
    (12 * q, 3 * q, 84, 110),
]
chords = []
for bar, keys in enumerate([(48, 60, 64, 67), (53, 57, 60, 65), (55, 59, 62, 67), (48, 55, 64, 72)]):
    for key in keys:
        chords.append((bar * 4 * q, 4 * q - 20, key, 70))

body = track(tempo) + track(notes(0, melody)) + track(notes(1, chords))
header = b"MThd" + struct.pack(">IHHH", 6, 1, 3, TICKS)
with open("demo.mid", "wb") as f:
    f.write(header + body)
