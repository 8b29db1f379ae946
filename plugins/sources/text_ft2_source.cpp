// "text_ft2_source": text drawn with FreeType (font found through fontconfig).
// Settings: "text", "font" (object: "face", "style", "size", "flags"),
// "color1" / "color2" (0xAABBGGRR, top and bottom of a vertical gradient),
// "from_file" + "text_file" (read the text from a UTF-8 file),
// "outline", "drop_shadow", "word_wrap" + "custom_width".
#include <obs-module.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sources/source_types.h"

namespace sorvi_plugins {
namespace {

// Per-source state: the rendered RGBA texture and its size; the texture is replaced as a whole on
// each update.
struct TextSource {
  obs_source_t* source = nullptr;
  gs_texture_t* texture = nullptr;
  std::atomic<uint32_t> cx{0}, cy{0};  // read by libobs on any thread
};

// Asks fontconfig for the best match to the family, style and bold or italic flags, and returns
// its file path. An empty family falls back to 'Sans'. The result is empty when fontconfig cannot
// start or the match has no file.
std::string FindFontFile(const std::string& face, const std::string& style, int64_t flags) {
  std::string path;
  if (!FcInit()) return path;
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.empty() ? "Sans" : face.c_str()));
  if (!style.empty()) FcPatternAddString(pat, FC_STYLE, reinterpret_cast<const FcChar8*>(style.c_str()));
  if (flags & OBS_FONT_BOLD) FcPatternAddInteger(pat, FC_WEIGHT, FC_WEIGHT_BOLD);
  if (flags & OBS_FONT_ITALIC) FcPatternAddInteger(pat, FC_SLANT, FC_SLANT_ITALIC);
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pat, &result);
  if (match) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
      path = reinterpret_cast<const char*>(file);
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pat);
  return path;
}

// The lead byte sets the sequence length and its payload bits; each continuation byte adds six
// bits, so C3 A9 gives (0x03 << 6) | 0x29 = U+00E9.
std::u32string DecodeUtf8(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    char32_t cp;
    int n;
    if (c < 0x80) { cp = c; n = 1; }
    else if ((c >> 5) == 6) { cp = c & 0x1F; n = 2; }
    else if ((c >> 4) == 14) { cp = c & 0x0F; n = 3; }
    else if ((c >> 3) == 30) { cp = c & 0x07; n = 4; }
    else { ++i; continue; }
    // A sequence cut off at the end stops decoding, so text truncated mid-character loses only
    // that character.
    if (i + n > s.size()) break;
    bool ok = true;
    for (int k = 1; k < n; ++k) {
      unsigned char cc = s[i + k];
      if ((cc >> 6) != 2) { ok = false; break; }
      cp = (cp << 6) | (cc & 0x3F);
    }
    // On a bad continuation byte, only the lead byte is consumed and the following bytes are
    // decoded afresh.
    i += ok ? n : 1;
    if (ok) out.push_back(cp);
  }
  return out;
}

struct Coverage {
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> a;  // 8-bit coverage
};

// Lays out and rasterises the text into a coverage map.
Coverage Rasterise(FT_Face face, const std::u32string& text, uint32_t wrap_width) {
  Coverage cov;
  // FreeType metrics are 26.6 fixed point, so >> 6 gives whole pixels.
  const int line_h = int(face->size->metrics.height >> 6);
  const int ascender = int(face->size->metrics.ascender >> 6);
  struct Glyph { int x, y; FT_UInt index; };
  std::vector<Glyph> glyphs;
  // pen_y is the baseline: the first line's baseline sits one ascender below the top.
  int pen_x = 0, pen_y = ascender, max_x = 0;
  for (char32_t ch : text) {
    if (ch == '\r') continue;
    if (ch == '\n') { pen_x = 0; pen_y += line_h; continue; }
    FT_UInt gi = FT_Get_Char_Index(face, ch);
    if (FT_Load_Glyph(face, gi, FT_LOAD_DEFAULT)) continue;
    const int adv = int(face->glyph->advance.x >> 6);
    // Wrapping works per glyph, not per word; pen_x > 0 keeps at least one glyph on each line.
    // With wrap 100, pen at 90 and advance 15, 105 > 100 moves the glyph to the next line.
    if (wrap_width && pen_x > 0 && uint32_t(pen_x + adv) > wrap_width) { pen_x = 0; pen_y += line_h; }
    glyphs.push_back({pen_x, pen_y, gi});
    pen_x += adv;
    max_x = std::max(max_x, pen_x);
  }
  // Text with no drawable glyphs, such as only newlines, gives a 0x0 map, which TextUpdate turns
  // into no texture.
  if (glyphs.empty()) return cov;
  cov.w = uint32_t(std::max(max_x, 1));
  // Height spans from the top of the first line to the bottom of the last: two lines with line
  // height 40 and ascender 30 end with pen_y 70, so h = 70 - 30 + 40 = 80.
  cov.h = uint32_t(pen_y - ascender + line_h);
  cov.a.assign(size_t(cov.w) * cov.h, 0);
  for (const Glyph& g : glyphs) {
    if (FT_Load_Glyph(face, g.index, FT_LOAD_RENDER)) continue;
    const FT_Bitmap& bm = face->glyph->bitmap;
    // bitmap_left and bitmap_top place the bitmap relative to the pen on the baseline; rows above
    // the baseline get smaller y.
    const int ox = g.x + face->glyph->bitmap_left, oy = g.y - face->glyph->bitmap_top;
    for (unsigned r = 0; r < bm.rows; ++r) {
      const int y = oy + int(r);
      if (y < 0 || y >= int(cov.h)) continue;
      for (unsigned c = 0; c < bm.width; ++c) {
        const int x = ox + int(c);
        if (x < 0 || x >= int(cov.w)) continue;
        uint8_t& dst = cov.a[size_t(y) * cov.w + x];
        // Overlapping glyphs keep the larger coverage instead of adding up past 255.
        dst = std::max(dst, bm.buffer[r * bm.pitch + c]);
      }
    }
  }
  return cov;
}

// Composites `color` (0xAABBGGRR) over one straight-alpha RGBA pixel, scaled by `cover`. Onto an
// empty pixel (da = 0), the output alpha equals a and the colour is the source; a cover of 128
// with an opaque colour gives alpha 128.
void Blend(std::vector<uint8_t>& rgba, uint32_t w, uint32_t x, uint32_t y, uint32_t color, uint8_t cover) {
  if (!cover) return;
  uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
  const float a = cover / 255.0f * ((color >> 24) & 0xFF) / 255.0f;
  const uint8_t src[3] = {uint8_t(color & 0xFF), uint8_t((color >> 8) & 0xFF), uint8_t((color >> 16) & 0xFF)};
  const float da = p[3] / 255.0f;
  const float oa = a + da * (1 - a);
  for (int k = 0; k < 3; ++k) {
    const float v = oa > 0 ? (src[k] * a + p[k] * da * (1 - a)) / oa : 0;
    p[k] = uint8_t(std::lround(v));
  }
  p[3] = uint8_t(std::lround(oa * 255));
}

// Interpolates each of the four bytes, alpha included; halfway between 0x00 and 0xFF gives
// lround(127.5) = 128.
uint32_t Lerp(uint32_t c1, uint32_t c2, float t) {
  uint32_t out = 0;
  for (int s = 0; s < 32; s += 8) {
    const float a = float((c1 >> s) & 0xFF), b = float((c2 >> s) & 0xFF);
    out |= uint32_t(std::lround(a + (b - a) * t)) << s;
  }
  return out;
}

void TextUpdate(void* data, obs_data_t* settings) {
  auto* s = static_cast<TextSource*>(data);
  std::string text = obs_data_get_string(settings, "text");
  if (obs_data_get_bool(settings, "from_file")) {
    std::ifstream in(obs_data_get_string(settings, "text_file"), std::ios::binary);
    std::stringstream ss;
    if (in) ss << in.rdbuf();
    text = ss.str();
    // File text is cut at 1 MiB; a cut inside a UTF-8 sequence is handled by the decoder's end
    // check.
    if (text.size() > 1 << 20) text.resize(1 << 20);
  }
  obs_data_t* font = obs_data_get_obj(settings, "font");
  const std::string face_name = font ? obs_data_get_string(font, "face") : "";
  const std::string style = font ? obs_data_get_string(font, "style") : "";
  int64_t size = font ? obs_data_get_int(font, "size") : 0;
  const int64_t flags = font ? obs_data_get_int(font, "flags") : 0;
  if (font) obs_data_release(font);
  // Zero or negative sizes fall back to 32 px, and sizes above 1024 are capped.
  if (size <= 0) size = 32;
  size = std::min<int64_t>(size, 1024);
  const uint32_t color1 = uint32_t(obs_data_get_int(settings, "color1"));
  const uint32_t color2 = uint32_t(obs_data_get_int(settings, "color2"));
  const bool outline = obs_data_get_bool(settings, "outline");
  const bool shadow = obs_data_get_bool(settings, "drop_shadow");
  // A wrap width of 0, which a negative custom width also becomes, means no wrapping.
  const uint32_t wrap = obs_data_get_bool(settings, "word_wrap")
                            ? uint32_t(std::max<int64_t>(obs_data_get_int(settings, "custom_width"), 0))
                            : 0;

  Coverage cov;
  const std::string font_file = FindFontFile(face_name, style, flags);
  FT_Library lib = nullptr;
  // A FreeType library is opened and closed around each update; with no font file, the coverage
  // stays empty.
  if (!font_file.empty() && FT_Init_FreeType(&lib) == 0) {
    FT_Face face = nullptr;
    if (FT_New_Face(lib, font_file.c_str(), 0, &face) == 0) {
      FT_Set_Pixel_Sizes(face, 0, FT_UInt(size));
      cov = Rasterise(face, DecodeUtf8(text), wrap);
      FT_Done_Face(face);
    } else {
      blog(LOG_WARNING, "[text_ft2_source] cannot open font '%s'", font_file.c_str());
    }
    FT_Done_FreeType(lib);
  }

  // Two pixels of padding on each side give the outline and the shadow room, as both reach two
  // pixels beyond the glyphs.
  const uint32_t pad = (outline || shadow) ? 2 : 0;
  std::vector<uint8_t> rgba;
  uint32_t w = 0, h = 0;
  if (cov.w && cov.h) {
    w = cov.w + 2 * pad;
    h = cov.h + 2 * pad;
    rgba.assign(size_t(w) * h * 4, 0);
    auto at = [&](int x, int y) -> uint8_t {
      return (x < 0 || y < 0 || x >= int(cov.w) || y >= int(cov.h)) ? 0 : cov.a[size_t(y) * cov.w + x];
    };
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const int cx = int(x) - int(pad), cy = int(y) - int(pad);
        // The shadow reads coverage two pixels up and to the left, so it appears shifted down and
        // right. Shadow, outline and fill are blended in that order, with the fill on top.
        if (shadow) Blend(rgba, w, x, y, 0xFF000000, at(cx - 2, cy - 2));
        if (outline) {
          uint8_t m = 0;
          // The outline is the largest coverage in a 5 by 5 window: a two-pixel dilation of the
          // text, drawn in black.
          for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) m = std::max(m, at(cx + dx, cy + dy));
          Blend(rgba, w, x, y, 0xFF000000, m);
        }
        // The gradient position follows the coverage row, clamped so padding rows take the end
        // colours; a one-row map uses color1 alone.
        const float t = cov.h > 1 ? float(std::clamp(cy, 0, int(cov.h) - 1)) / float(cov.h - 1) : 0.0f;
        Blend(rgba, w, x, y, Lerp(color1, color2, t), at(cx, cy));
      }
  }

  obs_enter_graphics();
  // The old texture goes even when the new text is empty, so the source then draws nothing.
  if (s->texture) gs_texture_destroy(s->texture);
  s->texture = nullptr;
  if (w && h) {
    const uint8_t* planes[1] = {rgba.data()};
    s->texture = gs_texture_create(w, h, GS_RGBA, 1, planes, 0);
  }
  obs_leave_graphics();
  // The reported size follows the texture, so a failed gs_texture_create leaves 0x0.
  s->cx = s->texture ? w : 0;
  s->cy = s->texture ? h : 0;
}

void* TextCreate(obs_data_t* settings, obs_source_t* source) {
  auto* s = new TextSource;
  s->source = source;
  TextUpdate(s, settings);
  return s;
}

void TextDestroy(void* data) {
  auto* s = static_cast<TextSource*>(data);
  obs_enter_graphics();
  if (s->texture) gs_texture_destroy(s->texture);
  obs_leave_graphics();
  delete s;
}

void TextDefaults(obs_data_t* settings) {
  obs_data_t* font = obs_data_create();
  obs_data_set_default_string(font, "face", "Sans Serif");
  obs_data_set_default_string(font, "style", "Regular");
  obs_data_set_default_int(font, "size", 32);
  obs_data_set_default_obj(settings, "font", font);
  obs_data_release(font);
  obs_data_set_default_int(settings, "color1", 0xFFFFFFFF);
  obs_data_set_default_int(settings, "color2", 0xFFFFFFFF);
  obs_data_set_default_int(settings, "custom_width", 0);
}

obs_properties_t* TextProperties(void*) {
  obs_properties_t* props = obs_properties_create();
  obs_properties_add_font(props, "font", obs_module_text("Font"));
  obs_properties_add_text(props, "text", obs_module_text("Text"), OBS_TEXT_MULTILINE);
  obs_properties_add_bool(props, "from_file", obs_module_text("ReadFromFile"));
  obs_properties_add_path(props, "text_file", obs_module_text("TextFile"), OBS_PATH_FILE,
                          obs_module_text("TextFileFilter"), nullptr);
  obs_properties_add_color_alpha(props, "color1", obs_module_text("Color1"));
  obs_properties_add_color_alpha(props, "color2", obs_module_text("Color2"));
  obs_properties_add_bool(props, "outline", obs_module_text("Outline"));
  obs_properties_add_bool(props, "drop_shadow", obs_module_text("DropShadow"));
  obs_properties_add_bool(props, "word_wrap", obs_module_text("WordWrap"));
  obs_properties_add_int(props, "custom_width", obs_module_text("WrapWidth"), 0, 8192, 1);
  return props;
}

void TextRender(void* data, gs_effect_t* effect) {
  auto* s = static_cast<TextSource*>(data);
  if (!s->texture) return;
  gs_blend_state_push();
  // The texture holds straight alpha, so it is drawn with source-alpha blending, and the previous
  // blend state is restored afterwards.
  gs_blend_function(GS_BLEND_SRCALPHA, GS_BLEND_INVSRCALPHA);
  gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), s->texture);
  gs_draw_sprite(s->texture, 0, s->cx.load(), s->cy.load());
  gs_blend_state_pop();
}

}  // namespace

void RegisterTextFt2Source() {
  obs_source_info info = {};
  info.id = "text_ft2_source";
  info.type = OBS_SOURCE_TYPE_INPUT;
  info.output_flags = OBS_SOURCE_VIDEO;
  info.get_name = [](void*) -> const char* { return "Text (FreeType 2)"; };
  info.create = TextCreate;
  info.destroy = TextDestroy;
  info.update = TextUpdate;
  info.get_defaults = TextDefaults;
  info.get_properties = TextProperties;
  info.get_width = [](void* d) { return static_cast<TextSource*>(d)->cx.load(); };
  info.get_height = [](void* d) { return static_cast<TextSource*>(d)->cy.load(); };
  info.video_render = TextRender;
  info.icon_type = OBS_ICON_TYPE_TEXT;
  obs_register_source(&info);
}

}  // namespace sorvi_plugins
