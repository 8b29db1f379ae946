#!/usr/bin/python3
"""Writes the conference's speaker test sound: a short two-note chime,
16-bit PCM, mono, 48 kHz, in a WAV file.

Usage: gen_speaker_test.py OUTPUT.wav
"""
import math
import os
import struct
import sys
import wave

RATE = 48000
NOTES = [(880.0, 0.0, 0.45), (1318.5, 0.25, 0.75)]  # frequency, start s, end s
LENGTH = 0.8
PEAK = 0.45 * 32767


def sample(t):
    value = 0.0
    for freq, start, end in NOTES:
        if start <= t < end:
            local = t - start
            attack = min(1.0, local / 0.01)
            decay = math.exp(-4.0 * local)
            release = min(1.0, (end - t) / 0.02)
            value += attack * decay * release * math.sin(2 * math.pi * freq * local)
    return value


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    out = sys.argv[1]
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    frames = bytearray()
    for i in range(int(LENGTH * RATE)):
        v = max(-32768, min(32767, int(round(PEAK * sample(i / RATE)))))
        frames += struct.pack("<h", v)
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))
    return 0


if __name__ == "__main__":
    sys.exit(main())
