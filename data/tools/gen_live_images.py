#!/usr/bin/python3
"""Draws the animated pictures of the live-only studio.

living.gif      24 x 24 animated GIF, 8 frames of 100 ms, looping: a red
                dot with a ring that spreads from it and fades (the anchor
                is on air); shown at 12 x 12 beside the live duration on
                the preview overlay

The resource list (obs/images/images.txt) copies it to
res/images/new/living.gif.

Usage: gen_live_images.py OUTPUT_DIR   (OUTPUT_DIR is data/icons)
"""
import os
import sys

from gen_conf_member_images import coverage, write_gif

SIZE = 24
FRAMES = 8
DELAY_CS = 10

# Index 0 is transparent; then the dot's red and the ring's red at falling
# strengths (blended over the overlay's dark background, #1E2022).
RED = (0xF2, 0x56, 0x43)
BACKGROUND = (0x1E, 0x20, 0x22)
RING_LEVELS = 5


def blend(strength):
    return tuple(int(round(BACKGROUND[k] * (1 - strength) + RED[k] * strength)) for k in range(3))


PALETTE = [(0, 0, 0), RED] + [blend(1.0 - i / RING_LEVELS) for i in range(RING_LEVELS)]


def frame(index):
    c = SIZE / 2.0
    dot_r = 4.5
    progress = index / FRAMES  # 0 .. 7/8
    ring_r = dot_r + 1.0 + progress * (c - dot_r - 2.0)
    ring_w = 1.6
    fade = int(progress * RING_LEVELS)  # 0 strongest .. RING_LEVELS - 1 faintest

    def dot(px, py):
        return (px - c) ** 2 + (py - c) ** 2 <= dot_r ** 2

    def ring(px, py):
        d = ((px - c) ** 2 + (py - c) ** 2) ** 0.5
        return ring_r - ring_w / 2 <= d <= ring_r + ring_w / 2

    pixels = []
    for y in range(SIZE):
        for x in range(SIZE):
            if coverage(dot, x, y) >= 0.5:
                pixels.append(1)
            elif coverage(ring, x, y) >= 0.5:
                pixels.append(2 + fade)
            else:
                pixels.append(0)
    return pixels


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    write_gif(os.path.join(out, "living.gif"), SIZE, SIZE, PALETTE, [frame(i) for i in range(FRAMES)], DELAY_CS)


if __name__ == "__main__":
    main()
