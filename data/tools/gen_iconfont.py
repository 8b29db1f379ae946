#!/usr/bin/python3
"""Builds the studio's icon font "kxiconfont" (TrueType) at build time.

The icons are Google's Material Design icons from Debian's
fonts-material-design-icons-iconfont (Apache License 2.0; see
data/tools/iconfont-NOTICE next to this file), reached through the ligature
names of its GSUB table and scaled from its 512-unit em to our 1024-unit em.
ICONS below says which icon each of our glyphs copies. A few glyphs derive
their look from one of those icons, so that every glyph of ours is drawn
differently from every other:
  "line"  the icon's filled areas drawn as outlines (the "_line" glyphs),
  "disc"  the icon cut out of a filled circle,
  "bold"  the icon's strokes one grid unit wider.
The digits are DejaVu Sans's figures (fonts-dejavu-core).

Usage: gen_iconfont.py OUTPUT.ttf [MATERIAL_ICONS.ttf [DEJAVU_SANS.ttf]]
"""
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.basePen import BasePen
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont
from shapely.geometry import MultiPolygon, Point, Polygon
from shapely.geometry.polygon import orient
from shapely.ops import unary_union
from shapely import affinity

MATERIAL_ICONS = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"
DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

UPM = 1024
ASCENT = 896
DESCENT = 128

DIGITS = [
    (0x30, "icon_num_zero"), (0x31, "icon_num_one"), (0x32, "icon_num_two"),
    (0x33, "icon_num_three"), (0x34, "icon_num_four"), (0x35, "icon_num_five"),
    (0x36, "icon_num_six"), (0x37, "icon_num_seven"), (0x38, "icon_num_eight"),
    (0x39, "icon_num_nine"),
]

# code point, glyph name, Material icon (ligature name), how it is drawn.
ICONS = [
    (0xE600, "icon_group_live", "groups", None),
    (0xE60D, "icon_airplay", "airplay", None),
    (0xE624, "icon_screenshare1", "cast", None),
    (0xE625, "icon_picture_fill", "image", None),
    (0xE626, "icon_scan_fill", "qr_code_scanner", None),
    (0xE627, "icon_video_fill", "smart_display", None),
    (0xE628, "icon_camera_fill", "photo_camera", None),
    (0xE629, "icon_link_fill", "link", None),
    (0xE62A, "icon_screenshare_fil", "screen_share", None),
    (0xE62B, "icon_grouplive_fill", "groups", "disc"),
    (0xE62C, "icon_more_fill", "pending", None),
    (0xE62D, "icon_morepictures_fi", "collections", None),
    (0xE62E, "icon_network_poor", "signal_cellular_alt_1_bar", None),
    (0xE62F, "icon_network", "signal_cellular_alt", None),
    (0xE630, "icon_microphone_shut", "mic_off", None),
    (0xE631, "icon_dropdown", "arrow_drop_down", None),
    (0xE632, "icon_network_shut", "signal_cellular_off", None),
    (0xE633, "icon_microphone", "mic", None),
    (0xE634, "icon_small_window", "picture_in_picture_alt", None),
    (0xE635, "icon_beauty", "face_retouching_natural", None),
    (0xE636, "icon_beauty_shut", "face_retouching_off", None),
    (0xE637, "icon_more", "more_horiz", None),
    (0xE638, "icon_left_arrow", "chevron_left", None),
    (0xE639, "icon_microphone_fill", "mic", "disc"),
    (0xE63A, "icon_switch", "swap_horiz", None),
    (0xE63B, "icon_windows_fill", "window", None),
    (0xE63C, "icon_main_window", "desktop_windows", None),
    (0xE63D, "icon_inlive", "sensors", None),
    (0xE683, "iconroundfill", "circle", None),
    (0xE698, "icon_hangup", "call_end", None),
    (0xE699, "icon_reject_fill", "call_end", "disc"),
    (0xE6B9, "icon_unsilent", "settings_voice", None),
    (0xE6BA, "icon_silent", "mic_off", "disc"),
    (0xE6BB, "icon_unspeaker", "volume_off", None),
    (0xE6BC, "icon_speaker", "volume_up", None),
    (0xE6BD, "icon_video", "videocam", None),
    (0xE6BE, "icon_member_fill", "person", None),
    (0xE6BF, "icon_unvideo", "videocam_off", None),
    (0xE6D1, "icon_hangup_line", "call_end", "line"),
    (0xE6D2, "icon_speaking_fill", "record_voice_over", None),
    (0xE6D3, "icon_mute_line", "mic_off", "line"),
    (0xE6D4, "icon_videooff_line", "videocam_off", "line"),
    (0xE6D5, "icon_speakeoff_line", "volume_off", "line"),
    (0xE6D6, "icon_unmute_line", "mic_none", None),
    (0xE6D7, "icon_speakeron_line", "volume_up", "line"),
    (0xE6D8, "icon_videoon_line", "videocam", "line"),
    (0xE6D9, "icon_pin_line", "push_pin", "line"),
    (0xE6DA, "icon_pin_fill", "push_pin", None),
    (0xE6DB, "icon_switch1", "sync_alt", None),
    (0xE71C, "ic_mic", "mic_external_on", None),
    (0xE71D, "ic_mute", "mic_external_off", None),
    (0xE73B, "setting1", "settings", None),
    (0xE8E7, "icon_addperson_fill", "person_add", None),
    (0xE90C, "icon_full_screen", "fullscreen", None),
    (0xE926, "icon_more1", "more_vert", None),
    (0xE934, "icon_live_fill", "ondemand_video", None),
    (0xE977, "icon_cancel", "cancel", None),
    (0xE98D, "icon_minimize", "remove", None),
    # Drawn on 12-pixel close buttons: a heavier cross keeps whole pixels.
    (0xE98E, "icon_pc_close", "close", "bold"),
    (0xE99F, "icon_right_line", "check", None),
    (0xE9CE, "icon_live", "live_tv", None),
    # The work area: the grid of four tiles (the conference's grid-mode button).
    (0xE9CF, "icon_work", "grid_view", None),
    (0xE9D0, "icon_down", "keyboard_arrow_down", None),
    (0xE9D1, "icon_up", "keyboard_arrow_up", None),
    (0xE9FB, "icon_line_data", "show_chart", None),
    (0xEA18, "icon_copy", "content_copy", None),
    (0xEA1B, "icon_remind", "notifications", None),
    (0xEA44, "icon_pc_transpond", "shortcut", None),
    (0xEA4F, "icon_beauty_line", "auto_fix_high", None),
    (0xEACE, "icon_cancel1", "highlight_off", None),
    (0xEAF3, "icon_wd_increase", "add", None),
    (0xEB1C, "icon_likegood", "thumb_up_off_alt", None),
    (0xEB5F, "icon_setting_fill", "settings", "disc"),
    (0xEB86, "icon_delete", "delete", None),
    (0xEB8F, "icon_addperson", "person_add_alt", None),
    (0xEB91, "icon_sms", "sms", None),
    (0xEB95, "icon_group", "group", None),
    (0xEBA9, "icon_likegood_fill", "thumb_up", None),
    (0xEBBC, "icon_warn_fill", "warning", None),
    (0xEBD2, "icon_refresh1", "refresh", None),
    (0xEBE3, "icon_securecall", "verified_user", None),
]

# Material's em is 512 units for its 24-unit design grid, the whole em tall
# from the baseline up; ours is 1024 units, centred on the line from the
# descent to the ascent.
MATERIAL_SCALE = 2.0
MATERIAL_SHIFT_Y = -DESCENT
# The "line" glyphs' stroke: two units of the 24-unit grid.
LINE_WIDTH = UPM * 2 / 24


def ligature_glyphs(font):
    """Maps each ligature's text (an icon's name) to its glyph name."""
    char_of = {glyph: chr(code) for code, glyph in font.getBestCmap().items()}
    names = {}
    for lookup in font["GSUB"].table.LookupList.Lookup:
        for sub in lookup.SubTable:
            if lookup.LookupType == 7:
                sub = sub.ExtSubTable
            for first, ligatures in getattr(sub, "ligatures", {}).items():
                for lig in ligatures:
                    parts = [first] + list(lig.Component)
                    if all(p in char_of for p in parts):
                        names["".join(char_of[p] for p in parts)] = lig.LigGlyph
    return names


class FlatteningPen(BasePen):
    """Collects a glyph's contours as polygons, curves split into lines."""

    STEPS = 12

    def __init__(self, glyph_set):
        super().__init__(glyph_set)
        self.rings = []
        self.current = []

    def _moveTo(self, pt):
        self.current = [pt]

    def _lineTo(self, pt):
        self.current.append(pt)

    def _qCurveToOne(self, pt1, pt2):
        (x0, y0) = self._getCurrentPoint()
        for i in range(1, self.STEPS + 1):
            t = i / self.STEPS
            u = 1 - t
            self.current.append((u * u * x0 + 2 * u * t * pt1[0] + t * t * pt2[0],
                                 u * u * y0 + 2 * u * t * pt1[1] + t * t * pt2[1]))

    def _curveToOne(self, pt1, pt2, pt3):
        (x0, y0) = self._getCurrentPoint()
        for i in range(1, self.STEPS + 1):
            t = i / self.STEPS
            u = 1 - t
            self.current.append((u ** 3 * x0 + 3 * u * u * t * pt1[0] + 3 * u * t * t * pt2[0] + t ** 3 * pt3[0],
                                 u ** 3 * y0 + 3 * u * u * t * pt1[1] + 3 * u * t * t * pt2[1] + t ** 3 * pt3[1]))

    def _closePath(self):
        if len(self.current) >= 3:
            self.rings.append(self.current)
        self.current = []

    _endPath = _closePath


def to_shape(glyph_set, glyph_name):
    """The glyph's filled area in our units (Material glyphs fill even-odd:
    their contours never overlap)."""
    pen = FlatteningPen(glyph_set)
    glyph_set[glyph_name].draw(TransformPen(pen, (MATERIAL_SCALE, 0, 0, MATERIAL_SCALE, 0, MATERIAL_SHIFT_Y)))
    shape = Polygon()
    for ring in pen.rings:
        shape = shape.symmetric_difference(Polygon(ring).buffer(0))
    return shape


def as_line(shape, width=LINE_WIDTH):
    """The filled areas drawn as outlines; parts thinner than two strokes stay
    filled, as in an outlined icon. An icon that is thin all over (a handset)
    gets a thinner stroke."""
    inner = shape.buffer(-width, join_style=2)
    inner = unary_union([p for p in getattr(inner, "geoms", [inner]) if p.area > (width * 1.5) ** 2])
    if inner.is_empty and width == LINE_WIDTH:
        return as_line(shape, width * 0.6)
    return shape.difference(inner)


def as_bold(shape):
    """The icon's strokes half a grid unit wider on each side."""
    return shape.buffer(UPM / 48, join_style=2)


def as_disc(shape):
    """The icon, at two thirds of its size, cut out of a filled circle."""
    centre = ((0 + UPM) / 2, (ASCENT - DESCENT) / 2)
    disc = Point(centre).buffer(UPM * 11 / 24, resolution=32)
    icon = affinity.scale(shape, 0.62, 0.62, origin=centre)
    return disc.difference(icon)


def draw_shape(shape):
    """A TrueType glyph of the area: outer contours clockwise, holes
    counter-clockwise."""
    pen = TTGlyphPen(None)
    polygons = getattr(shape, "geoms", [shape])
    for poly in polygons:
        if not isinstance(poly, Polygon) or poly.is_empty:
            continue
        poly = orient(poly.simplify(0.75), sign=-1.0)
        for ring in [poly.exterior] + list(poly.interiors):
            pts = [(round(x), round(y)) for x, y in ring.coords[:-1]]
            pts = [p for i, p in enumerate(pts) if p != pts[i - 1]]
            if len(pts) < 3:
                continue
            pen.moveTo(pts[0])
            for p in pts[1:]:
                pen.lineTo(p)
            pen.closePath()
    return pen.glyph()


def copy_glyph(glyph_set, glyph_name, transform):
    pen = TTGlyphPen(glyph_set)
    glyph_set[glyph_name].draw(TransformPen(pen, transform))
    return pen.glyph()


def notdef_glyph():
    pen = TTGlyphPen(None)
    for x, y, w, h in ((100, 0, 600, 60), (100, 700, 600, 60)):
        pen.moveTo((x, y))
        pen.lineTo((x, y + h))
        pen.lineTo((x + w, y + h))
        pen.lineTo((x + w, y))
        pen.closePath()
    return pen.glyph()


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "iconfont.ttf"
    material = TTFont(sys.argv[2] if len(sys.argv) > 2 else MATERIAL_ICONS)
    dejavu = TTFont(sys.argv[3] if len(sys.argv) > 3 else DEJAVU_SANS)
    icon_glyphs = ligature_glyphs(material)
    material_set = material.getGlyphSet()
    dejavu_set = dejavu.getGlyphSet()
    dejavu_cmap = dejavu.getBestCmap()
    digit_scale = UPM / dejavu["head"].unitsPerEm

    order = [".notdef"] + [n for _, n in DIGITS] + [n for _, n, _, _ in ICONS]
    glyphs = {".notdef": notdef_glyph()}
    advances = {".notdef": UPM}
    cmap = {}
    for cp, name in DIGITS:
        source = dejavu_cmap[cp]
        glyphs[name] = copy_glyph(dejavu_set, source, (digit_scale, 0, 0, digit_scale, 0, 0))
        advances[name] = round(dejavu["hmtx"][source][0] * digit_scale)
        cmap[cp] = name
    for cp, name, icon, look in ICONS:
        if icon not in icon_glyphs:
            sys.exit("gen_iconfont: the icon font has no icon named %s" % icon)
        source = icon_glyphs[icon]
        if look is None:
            glyphs[name] = copy_glyph(material_set, source,
                                      (MATERIAL_SCALE, 0, 0, MATERIAL_SCALE, 0, MATERIAL_SHIFT_Y))
        else:
            shape = to_shape(material_set, source)
            glyphs[name] = draw_shape({"line": as_line, "disc": as_disc, "bold": as_bold}[look](shape))
        advances[name] = UPM
        cmap[cp] = name

    fb = FontBuilder(UPM, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    glyf = fb.font["glyf"]
    fb.setupHorizontalMetrics({n: (advances[n], getattr(glyf[n], "xMin", 0)) for n in order})
    fb.setupHorizontalHeader(ascent=ASCENT, descent=-DESCENT)
    fb.setupNameTable({
        "familyName": "kxiconfont",
        "styleName": "Regular",
        "uniqueFontIdentifier": "kxiconfont Regular",
        "fullName": "kxiconfont",
        "psName": "kxiconfont",
        "version": "Version 1.0",
        "licenseDescription": "Icons: Material Design icons, Copyright 2014-2020 Material Design Authors, "
                              "Apache License 2.0. Digits: DejaVu Sans.",
    })
    fb.setupOS2(sTypoAscender=ASCENT, sTypoDescender=-DESCENT, usWinAscent=ASCENT, usWinDescent=DESCENT)
    fb.setupPost()
    fb.font["head"].fontRevision = 1.0
    # The same sources give the same font, byte for byte.
    fb.font["head"].created = fb.font["head"].modified = 0
    fb.font.recalcTimestamp = False
    fb.save(out)


if __name__ == "__main__":
    main()
