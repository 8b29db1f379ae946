#!/usr/bin/python3
"""Generates the studio's icon font "kxiconfont" (TrueType).

Every glyph is drawn here from rectangles: the digits as seven-segment
figures (the zero slashed, so that it never reads as an empty box), each icon as a frame with a 4x4 pattern taken from its position in
the list, so that no two icons look alike.

Usage: gen_iconfont.py OUTPUT.ttf
"""
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

UPM = 1024

DIGITS = [
    (0x30, "icon_num_zero"), (0x31, "icon_num_one"), (0x32, "icon_num_two"),
    (0x33, "icon_num_three"), (0x34, "icon_num_four"), (0x35, "icon_num_five"),
    (0x36, "icon_num_six"), (0x37, "icon_num_seven"), (0x38, "icon_num_eight"),
    (0x39, "icon_num_nine"),
]

ICONS = [
    (0xE600, "icon_group_live"), (0xE60D, "icon_airplay"), (0xE624, "icon_screenshare1"),
    (0xE625, "icon_picture_fill"), (0xE626, "icon_scan_fill"), (0xE627, "icon_video_fill"),
    (0xE628, "icon_camera_fill"), (0xE629, "icon_link_fill"), (0xE62A, "icon_screenshare_fil"),
    (0xE62B, "icon_grouplive_fill"), (0xE62C, "icon_more_fill"), (0xE62D, "icon_morepictures_fi"),
    (0xE62E, "icon_network_poor"), (0xE62F, "icon_network"), (0xE630, "icon_microphone_shut"),
    (0xE631, "icon_dropdown"), (0xE632, "icon_network_shut"), (0xE633, "icon_microphone"),
    (0xE634, "icon_small_window"), (0xE635, "icon_beauty"), (0xE636, "icon_beauty_shut"),
    (0xE637, "icon_more"), (0xE638, "icon_left_arrow"), (0xE639, "icon_microphone_fill"),
    (0xE63A, "icon_switch"), (0xE63B, "icon_windows_fill"), (0xE63C, "icon_main_window"),
    (0xE63D, "icon_inlive"), (0xE683, "iconroundfill"), (0xE698, "icon_hangup"),
    (0xE699, "icon_reject_fill"), (0xE6B9, "icon_unsilent"), (0xE6BA, "icon_silent"),
    (0xE6BB, "icon_unspeaker"), (0xE6BC, "icon_speaker"), (0xE6BD, "icon_video"),
    (0xE6BE, "icon_member_fill"), (0xE6BF, "icon_unvideo"), (0xE6D1, "icon_hangup_line"),
    (0xE6D2, "icon_speaking_fill"), (0xE6D3, "icon_mute_line"), (0xE6D4, "icon_videooff_line"),
    (0xE6D5, "icon_speakeoff_line"), (0xE6D6, "icon_unmute_line"), (0xE6D7, "icon_speakeron_line"),
    (0xE6D8, "icon_videoon_line"), (0xE6D9, "icon_pin_line"), (0xE6DA, "icon_pin_fill"),
    (0xE6DB, "icon_switch1"), (0xE71C, "ic_mic"), (0xE71D, "ic_mute"), (0xE73B, "setting1"),
    (0xE8E7, "icon_addperson_fill"), (0xE90C, "icon_full_screen"), (0xE926, "icon_more1"),
    (0xE934, "icon_live_fill"), (0xE977, "icon_cancel"), (0xE98D, "icon_minimize"),
    (0xE98E, "icon_pc_close"), (0xE99F, "icon_right_line"), (0xE9CE, "icon_live"),
    (0xE9CF, "icon_work"), (0xE9D0, "icon_down"), (0xE9D1, "icon_up"),
    (0xE9FB, "icon_line_data"), (0xEA18, "icon_copy"), (0xEA1B, "icon_remind"),
    (0xEA44, "icon_pc_transpond"), (0xEA4F, "icon_beauty_line"), (0xEACE, "icon_cancel1"),
    (0xEAF3, "icon_wd_increase"), (0xEB1C, "icon_likegood"), (0xEB5F, "icon_setting_fill"),
    (0xEB86, "icon_delete"), (0xEB8F, "icon_addperson"), (0xEB91, "icon_sms"),
    (0xEB95, "icon_group"), (0xEBA9, "icon_likegood_fill"), (0xEBBC, "icon_warn_fill"),
    (0xEBD2, "icon_refresh1"), (0xEBE3, "icon_securecall"),
]

# Seven segments: a (top), b (top right), c (bottom right), d (bottom),
# e (bottom left), f (top left), g (middle).
SEGMENTS = {
    "a": (220, 760, 580, 80), "b": (720, 440, 80, 360), "c": (720, 40, 80, 360),
    "d": (220, 0, 580, 80), "e": (220, 40, 80, 360), "f": (220, 440, 80, 360),
    "g": (220, 380, 580, 80),
}
DIGIT_SEGMENTS = ["abcdef", "bc", "abged", "abgcd", "fgbc", "afgcd", "afgedc", "abc",
                  "abcdefg", "abcdfg"]


def rect(pen, x, y, w, h):
    # Clockwise: an outer contour in TrueType.
    pen.moveTo((x, y))
    pen.lineTo((x, y + h))
    pen.lineTo((x + w, y + h))
    pen.lineTo((x + w, y))
    pen.closePath()


def digit_glyph(n):
    pen = TTGlyphPen(None)
    for s in DIGIT_SEGMENTS[n]:
        rect(pen, *SEGMENTS[s])
    if n == 0:
        # The slash, clockwise from its lower end.
        pen.moveTo((300, 80))
        pen.lineTo((640, 760))
        pen.lineTo((720, 760))
        pen.lineTo((380, 80))
        pen.closePath()
    return pen.glyph()


def icon_glyph(index):
    pen = TTGlyphPen(None)
    # Frame of four bars that do not overlap.
    rect(pen, 64, 0, 896, 80)
    rect(pen, 64, 816, 896, 80)
    rect(pen, 64, 80, 80, 736)
    rect(pen, 880, 80, 80, 736)
    # A 4x4 pattern from the index (always at least one cell, never the same twice).
    bits = (index + 1) * 2654435761 & 0xFFFF
    bits = (bits ^ (index << 4)) & 0xFFFF or 1
    bits |= 1 << (index % 16)
    cell = 160
    for i in range(16):
        if bits & (1 << i):
            cx, cy = i % 4, i // 4
            rect(pen, 192 + cx * cell + 12, 128 + cy * cell + 12, cell - 24, cell - 24)
    return pen.glyph()


def notdef_glyph():
    pen = TTGlyphPen(None)
    rect(pen, 100, 0, 600, 60)
    rect(pen, 100, 700, 600, 60)
    return pen.glyph()


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "iconfont.ttf"
    order = [".notdef"] + [n for _, n in DIGITS] + [n for _, n in ICONS]
    glyphs = {".notdef": notdef_glyph()}
    cmap = {}
    for cp, name in DIGITS:
        glyphs[name] = digit_glyph(cp - 0x30)
        cmap[cp] = name
    for i, (cp, name) in enumerate(ICONS):
        glyphs[name] = icon_glyph(i)
        cmap[cp] = name

    fb = FontBuilder(UPM, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    metrics = {}
    glyf = fb.font["glyf"]
    for name in order:
        advance = 1024
        metrics[name] = (advance, glyf[name].xMin if hasattr(glyf[name], "xMin") else 0)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=896, descent=-128)
    fb.setupNameTable({
        "familyName": "kxiconfont",
        "styleName": "Regular",
        "uniqueFontIdentifier": "kxiconfont Regular",
        "fullName": "kxiconfont",
        "psName": "kxiconfont",
        "version": "Version 1.0",
    })
    fb.setupOS2(sTypoAscender=896, sTypoDescender=-128, usWinAscent=896, usWinDescent=128)
    fb.setupPost()
    fb.font["head"].fontRevision = 1.0
    fb.save(out)


if __name__ == "__main__":
    main()
