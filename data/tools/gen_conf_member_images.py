#!/usr/bin/python3
"""Draws the pictures of the conference member list and screen-share bar.

default_avatar.png      64 x 64 grey round avatar with a light head and
                        shoulders (a member without a picture yet)
conf/sharing.gif        24 x 24 animated GIF, 6 frames of 120 ms, looping:
                        three green bars rising in turn (the screen is shared)

Usage: gen_conf_member_images.py OUTPUT_DIR   (OUTPUT_DIR is data/studio/res/images)
"""
import math
import os
import struct
import sys
import zlib


def write_png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a), 8-bit each; an RGBA PNG."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(tag, data):
        c = struct.pack(">I", len(data)) + tag + data
        return c + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def lzw_codes(indices, min_code_size):
    """GIF image data without compression: a clear code before the table
    would need wider codes, so every code keeps min_code_size + 1 bits."""
    clear = 1 << min_code_size
    end = clear + 1
    width = min_code_size + 1
    run = (1 << width) - 2 - end  # table entries that keep the width
    codes = []
    for i, value in enumerate(indices):
        if i % run == 0:
            codes.append(clear)
        codes.append(value)
    codes.append(end)
    out = bytearray()
    acc = 0
    bits = 0
    for code in codes:
        acc |= code << bits
        bits += width
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8
    if bits:
        out.append(acc & 0xFF)
    blocks = bytearray()
    for i in range(0, len(out), 255):
        part = out[i:i + 255]
        blocks.append(len(part))
        blocks.extend(part)
    blocks.append(0)
    return bytes(blocks)


def write_gif(path, width, height, palette, frames, delay_cs):
    """frames: lists of palette indices (row by row); index 0 transparent."""
    size = 1
    while (1 << size) < len(palette):
        size += 1
    table = bytearray()
    for i in range(1 << size):
        r, g, b = palette[i] if i < len(palette) else (0, 0, 0)
        table.extend((r, g, b))
    gif = bytearray(b"GIF89a")
    gif += struct.pack("<HHBBB", width, height, 0x80 | ((size - 1) << 4) | (size - 1), 0, 0)
    gif += table
    gif += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    min_code_size = max(2, size)
    for frame in frames:
        # Graphic control: restore to background, transparent index 0.
        gif += b"\x21\xF9\x04" + struct.pack("<BHBB", (2 << 2) | 1, delay_cs, 0, 0)
        gif += b"\x2C" + struct.pack("<HHHHB", 0, 0, width, height, 0)
        gif.append(min_code_size)
        gif += lzw_codes(frame, min_code_size)
    gif += b"\x3B"
    with open(path, "wb") as f:
        f.write(gif)


def coverage(shape, x, y, n=4):
    hits = 0
    for i in range(n):
        for j in range(n):
            if shape(x + (i + 0.5) / n, y + (j + 0.5) / n):
                hits += 1
    return hits / (n * n)


def default_avatar(x, y):
    size = 64.0
    c = size / 2

    def disc(px, py):
        return (px - c) ** 2 + (py - c) ** 2 <= (c - 0.5) ** 2

    def head(px, py):
        return (px - c) ** 2 + (py - 25) ** 2 <= 11 ** 2

    def shoulders(px, py):
        return py >= 40 and ((px - c) / 20) ** 2 + ((py - 58) / 18) ** 2 <= 1.0

    base = coverage(disc, x, y)
    if base == 0:
        return (0, 0, 0, 0)
    figure = coverage(lambda px, py: disc(px, py) and (head(px, py) or shoulders(px, py)), x, y)
    grey = (0x8A, 0x8F, 0x99)
    light = (0xE6, 0xE8, 0xEC)
    f = figure / base
    rgb = tuple(int(round(grey[k] * (1 - f) + light[k] * f)) for k in range(3))
    return rgb + (int(round(255 * base)),)


def sharing_frames(width, height, count):
    """Three bars; in each frame one of them stands tall, the others low."""
    frames = []
    bar_w = 4
    gap = 3
    left = (width - (3 * bar_w + 2 * gap)) // 2
    for f in range(count):
        phase = f / count
        pixels = []
        heights = []
        for b in range(3):
            t = (math.sin(2 * math.pi * (phase - b / 3.0)) + 1) / 2
            heights.append(int(round(6 + t * (height - 10))))
        for y in range(height):
            for x in range(width):
                value = 0
                for b in range(3):
                    x0 = left + b * (bar_w + gap)
                    top = height - 2 - heights[b]
                    if x0 <= x < x0 + bar_w and top <= y < height - 2:
                        value = 1
                pixels.append(value)
        frames.append(pixels)
    return frames


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    conf = os.path.join(out, "conf")
    os.makedirs(conf, exist_ok=True)
    write_png(os.path.join(out, "default_avatar.png"), 64, 64, default_avatar)
    palette = [(0, 0, 0), (0x2E, 0xCC, 0x71)]
    write_gif(os.path.join(conf, "sharing.gif"), 24, 24, palette, sharing_frames(24, 24, 6), 12)


if __name__ == "__main__":
    main()
