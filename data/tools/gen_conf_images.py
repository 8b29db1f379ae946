#!/usr/bin/python3
"""Draws the conference windows' pictures as PNG files.

conf/mic_mute.png       21 x 21 red microphone with a slash (member muted)
conf/sharing.png        21 x 21 green screen (member shares the screen)
conf/bigger_*.png       26 x 18 tile buttons: enlarge (four outward corners),
conf/small_*.png        shrink (four inward corners), more (three dots),
conf/more_*.png         switch video (two arrows); "normal" on a dark plate,
conf/switch_video_*.png "hover" on a blue plate
conf/up_arrow_*.png, conf/down_arrow_*.png      66 x 22 paging arrows
conf/left_arrow_*.png, conf/right_arrow_*.png   22 x 66 paging arrows
camera_mute.png         160 x 90 grey camera with a slash (camera off)
icon_loading.png        32 x 32 grey ring with a light arc (waiting for video)

Usage: gen_conf_images.py OUTPUT_DIR   (OUTPUT_DIR is data/studio/res/images)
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

WHITE = (255, 255, 255, 255)
CLEAR = (0, 0, 0, 0)
PLATE_NORMAL = (0, 0, 0, 150)
PLATE_HOVER = (0x2F, 0x7B, 0xF6, 230)


def supersample(shape, x, y, n=4):
    """Fraction of pixel (x, y) for which shape(px, py) is true."""
    hits = 0
    for sy in range(n):
        for sx in range(n):
            if shape(x + (sx + 0.5) / n, y + (sy + 0.5) / n):
                hits += 1
    return hits / float(n * n)


def over(top, bottom):
    """top over bottom, both (r, g, b, a) with 8-bit straight alpha."""
    ta, ba = top[3] / 255.0, bottom[3] / 255.0
    a = ta + ba * (1 - ta)
    if a <= 0:
        return CLEAR
    c = [round((top[i] * ta + bottom[i] * ba * (1 - ta)) / a) for i in range(3)]
    return (c[0], c[1], c[2], round(a * 255))


def with_alpha(colour, fraction):
    return (colour[0], colour[1], colour[2], round(colour[3] * fraction))


def rounded_rect(w, h, r):
    def inside(px, py):
        cx = min(max(px, r), w - r)
        cy = min(max(py, r), h - r)
        return math.hypot(px - cx, py - cy) <= r
    return inside


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / float(dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def strokes(segments, width):
    def inside(px, py):
        return any(seg_dist(px, py, *s) <= width / 2.0 for s in segments)
    return inside


def layered(w, h, layers):
    """layers: list of (shape, colour) from bottom to top."""
    def px(x, y):
        out = CLEAR
        for shape, colour in layers:
            f = supersample(shape, x, y)
            if f > 0:
                out = over(with_alpha(colour, f), out)
        return out
    return px


def button(w, h, glyph, plate):
    return layered(w, h, [(rounded_rect(w, h, 3), plate), (glyph, WHITE)])


def corners(w, h, outward):
    """Four L-shaped corners around the centre, pointing out or in."""
    cx, cy, dx, dy, arm = w / 2.0, h / 2.0, 6.0, 4.5, 3.0
    segs = []
    for sx in (-1, 1):
        for sy in (-1, 1):
            x, y = cx + sx * dx, cy + sy * dy
            d = 1 if outward else -1
            segs.append((x, y, x - sx * arm * d, y))
            segs.append((x, y, x, y - sy * arm * d))
    return strokes(segs, 1.6)


def dots(w, h):
    def inside(px, py):
        return any(math.hypot(px - (w / 2.0 + k * 5), py - h / 2.0) <= 1.6 for k in (-1, 0, 1))
    return inside


def switch_arrows(w, h):
    cx, cy = w / 2.0, h / 2.0
    segs = [(cx - 6, cy - 2.5, cx + 6, cy - 2.5), (cx + 6, cy - 2.5, cx + 3, cy - 5.5),
            (cx + 6, cy + 2.5, cx - 6, cy + 2.5), (cx - 6, cy + 2.5, cx - 3, cy + 5.5)]
    return strokes(segs, 1.5)


def chevron(w, h, direction):
    cx, cy, a, b = w / 2.0, h / 2.0, 7.0, 3.5
    if direction == "up":
        segs = [(cx - a, cy + b, cx, cy - b), (cx, cy - b, cx + a, cy + b)]
    elif direction == "down":
        segs = [(cx - a, cy - b, cx, cy + b), (cx, cy + b, cx + a, cy - b)]
    elif direction == "left":
        segs = [(cx + b, cy - a, cx - b, cy), (cx - b, cy, cx + b, cy + a)]
    else:
        segs = [(cx - b, cy - a, cx + b, cy), (cx + b, cy, cx - b, cy + a)]
    return strokes(segs, 2.0)


def mic_mute(x, y):
    red = (0xF0, 0x3C, 0x3C, 255)
    body = rounded_rect(5, 9, 2.5)
    shapes = [
        (lambda px, py: math.hypot(px - 10.5, py - 10.5) <= 10.5, (0, 0, 0, 140)),
        (lambda px, py: body(px - 8, py - 4), red),
        (strokes([(6.5, 9.5, 6.5, 11), (14.5, 9.5, 14.5, 11), (10.5, 15, 10.5, 17), (8, 17, 13, 17)], 1.2), red),
        (lambda px, py: 6.5 <= px <= 14.5 and 11 <= py <= 15.5 and
         abs(math.hypot(px - 10.5, py - 11) - 4) <= 0.6, red),
        (strokes([(4.5, 4.5, 16.5, 16.5)], 1.4), WHITE),
    ]
    return layered(21, 21, shapes)(x, y)


def sharing(x, y):
    green = (0x2E, 0xC2, 0x6A, 255)
    shapes = [
        (lambda px, py: math.hypot(px - 10.5, py - 10.5) <= 10.5, (0, 0, 0, 140)),
        (lambda px, py: 4 <= px <= 17 and 5 <= py <= 14, green),
        (lambda px, py: 5.5 <= px <= 15.5 and 6.5 <= py <= 12.5, (0x0F, 0x3D, 0x22, 255)),
        (strokes([(10.5, 14, 10.5, 16.5), (7.5, 16.5, 13.5, 16.5)], 1.2), green),
    ]
    return layered(21, 21, shapes)(x, y)


def camera_mute(x, y):
    grey = (0x8C, 0x8C, 0x8C, 255)
    body = rounded_rect(60, 40, 6)
    shapes = [
        (lambda px, py: body(px - 42, py - 25), grey),
        (lambda px, py: 104 <= px <= 120 and abs(py - 45) <= (px - 102) * 0.9, grey),
        (strokes([(44, 14, 116, 76)], 5), (0x2A, 0x2A, 0x2A, 255)),
        (strokes([(44, 14, 116, 76)], 2.5), grey),
    ]
    return layered(160, 90, shapes)(x, y)


def loading(x, y):
    def ring(px, py):
        return 10 <= math.hypot(px - 16, py - 16) <= 13

    def arc(px, py):
        ang = math.atan2(py - 16, px - 16)
        return ring(px, py) and -math.pi / 2 <= ang <= 0

    return layered(32, 32, [(ring, (0x55, 0x55, 0x55, 255)), (arc, (0xB0, 0xB0, 0xB0, 255))])(x, y)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    conf = os.path.join(out, "conf")
    os.makedirs(conf, exist_ok=True)
    write_png(os.path.join(conf, "mic_mute.png"), 21, 21, mic_mute)
    write_png(os.path.join(conf, "sharing.png"), 21, 21, sharing)
    glyphs = {
        "bigger": corners(26, 18, True),
        "small": corners(26, 18, False),
        "more": dots(26, 18),
        "switch_video": switch_arrows(26, 18),
    }
    for name, glyph in glyphs.items():
        write_png(os.path.join(conf, name + "_normal.png"), 26, 18, button(26, 18, glyph, PLATE_NORMAL))
        write_png(os.path.join(conf, name + "_hover.png"), 26, 18, button(26, 18, glyph, PLATE_HOVER))
    for direction, (w, h) in (("up", (66, 22)), ("down", (66, 22)), ("left", (22, 66)), ("right", (22, 66))):
        glyph = chevron(w, h, direction)
        write_png(os.path.join(conf, direction + "_arrow_normal.png"), w, h, button(w, h, glyph, PLATE_NORMAL))
        write_png(os.path.join(conf, direction + "_arrow_hover.png"), w, h, button(w, h, glyph, PLATE_HOVER))
    write_png(os.path.join(out, "camera_mute.png"), 160, 90, camera_mute)
    write_png(os.path.join(out, "icon_loading.png"), 32, 32, loading)


if __name__ == "__main__":
    main()
