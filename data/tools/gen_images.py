#!/usr/bin/python3
"""Draws the studio's small resource pictures as PNG files.

head_mask.png   avatar mask: opaque outside a centred circle, transparent inside
reddot.png      live indicator dot
graydot.png     idle indicator dot
status_split.png  thin vertical separator of the status bar

Usage: gen_images.py OUTPUT_DIR
"""
import math
import os
import struct
import sys
import zlib


def write_png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a), 8-bit each."""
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


def coverage(x, y, cx, cy, r):
    """Fraction of the pixel (x, y) inside the circle, 4x4 supersampled."""
    inside = 0
    for sy in range(4):
        for sx in range(4):
            px = x + (sx + 0.5) / 4
            py = y + (sy + 0.5) / 4
            if math.hypot(px - cx, py - cy) <= r:
                inside += 1
    return inside / 16.0


def head_mask(x, y, size=128):
    c = size / 2
    a = round(255 * (1.0 - coverage(x, y, c, c, c)))
    return (255, 255, 255, a)


def dot(rgb, size=6):
    def px(x, y):
        c = size / 2
        a = round(255 * coverage(x, y, c, c, c))
        return (*rgb, a)
    return px


def split(x, y):
    return (0xD0, 0xD0, 0xD0, 255) if x == 0 else (0, 0, 0, 0)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    write_png(os.path.join(out, "head_mask.png"), 128, 128, head_mask)
    write_png(os.path.join(out, "reddot.png"), 6, 6, dot((0xF0, 0x3C, 0x3C)))
    write_png(os.path.join(out, "graydot.png"), 6, 6, dot((0x9A, 0x9A, 0x9A)))
    write_png(os.path.join(out, "status_split.png"), 1, 14, split)


if __name__ == "__main__":
    main()
