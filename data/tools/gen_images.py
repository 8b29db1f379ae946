#!/usr/bin/python3
"""Draws the studio's small resource pictures as PNG files.

head_mask.png   avatar mask: opaque outside a centred circle, transparent inside
reddot.png      live indicator dot
graydot.png     idle indicator dot
status_split.png  thin vertical separator of the status bar
checkBox.png, checkBoxHover.png, checkBoxPressed.png
                16 x 16 check-box indicators of the live build: empty box,
                box with a blue edge, blue box with a white tick
icon_dropdown.png, icon_packup.png
                10 x 6 arrows of the live build's list boxes: down (closed)
                and up (open)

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


def box(edge, fill, tick):
    """A 16 x 16 rounded box: edge and fill colours (r, g, b, a), optional tick."""
    def px(x, y):
        cx, cy = x + 0.5, y + 0.5
        inside = 0.5 <= cx <= 15.5 and 0.5 <= cy <= 15.5
        if not inside:
            return (0, 0, 0, 0)
        # Rounded corners of radius 3.
        for ox, oy in ((3.5, 3.5), (12.5, 3.5), (3.5, 12.5), (12.5, 12.5)):
            if (cx < 3.5 or cx > 12.5) and (cy < 3.5 or cy > 12.5):
                if (cx - ox) ** 2 + (cy - oy) ** 2 > 9.0 and abs(cx - ox) <= 3.5 and abs(cy - oy) <= 3.5:
                    return (0, 0, 0, 0)
        if tick:
            # Two strokes: (4, 8) -> (7, 11) -> (12, 5), about 1.6 px wide.
            def dist(ax, ay, bx, by):
                vx, vy = bx - ax, by - ay
                t = max(0.0, min(1.0, ((cx - ax) * vx + (cy - ay) * vy) / (vx * vx + vy * vy)))
                return math.hypot(cx - (ax + t * vx), cy - (ay + t * vy))
            if min(dist(4, 8, 7, 11), dist(7, 11, 12, 5)) < 0.9:
                return (255, 255, 255, 255)
        on_edge = cx < 1.5 or cx > 14.5 or cy < 1.5 or cy > 14.5
        return edge if on_edge else fill
    return px


def arrow(up):
    """A 10 x 6 chevron in 80 % white, pointing up or down."""
    def px(x, y):
        row = 5 - y if up else y
        d = min(abs(x - row), abs((9 - x) - row))
        if d == 0 and row <= 4:
            return (255, 255, 255, 204)
        return (0, 0, 0, 0)
    return px


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    write_png(os.path.join(out, "head_mask.png"), 128, 128, head_mask)
    write_png(os.path.join(out, "reddot.png"), 6, 6, dot((0xF0, 0x3C, 0x3C)))
    write_png(os.path.join(out, "graydot.png"), 6, 6, dot((0x9A, 0x9A, 0x9A)))
    write_png(os.path.join(out, "status_split.png"), 1, 14, split)
    write_png(os.path.join(out, "checkBox.png"), 16, 16,
              box((255, 255, 255, 82), (255, 255, 255, 10), False))
    write_png(os.path.join(out, "checkBoxHover.png"), 16, 16,
              box((0x42, 0x87, 0xCD, 255), (255, 255, 255, 10), False))
    write_png(os.path.join(out, "checkBoxPressed.png"), 16, 16,
              box((0x28, 0x77, 0xC7, 255), (0x28, 0x77, 0xC7, 255), True))
    write_png(os.path.join(out, "icon_dropdown.png"), 10, 6, arrow(False))
    write_png(os.path.join(out, "icon_packup.png"), 10, 6, arrow(True))


if __name__ == "__main__":
    main()
