/*
 * Wraps libx264 as the libobs H.264 video encoder "obs_x264". Create opens the encoder from a
 * snapshot of the settings. That snapshot is taken under the libobs additions' settings lock and
 * normalised by ReadSettingsLocked. Open builds params_ from the preset and tune first. It then
 * applies the canvas geometry and rate, the custom options, the low-delay overrides and the
 * profile, in that order, before opening the encoder. Encode feeds frames and copies each output
 * picture into a reused packet buffer. Update re-applies only the rate fields to the live encoder.
 * The SPS/PPS headers and SEI are read once after opening and served as extra data and SEI data.
 */
#include "outputs/x264_encoder.h"

#include <obs-module.h>
#include <util/platform.h>

#include "obs-additions-emit.h"

extern "C" {
#include <x264.h>
}

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace sorvi_plugins {
namespace {

// Preset names offered in the properties list, fastest to slowest. Open falls back to veryfast
// when x264 rejects the stored name.
const char* const kPresets[] = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                "medium",    "slow",      "slower",   "veryslow", "placebo"};
// An empty entry means no profile or tune. It is stored as "" and listed under the localised
// "None".
const char* const kProfiles[] = {"", "baseline", "main", "high"};
const char* const kTunes[] = {"", "film", "animation", "grain", "stillimage", "psnr", "ssim",
                              "fastdecode", "zerolatency"};

enum class RateControl { kCbr, kAbr, kVbr, kCrf };

struct EncoderSettings {
  int bitrate = 2500;
  bool use_bufsize = false;
  int buffer_size = 2500;
  int crf = 23;
  int keyint_sec = 2;
  RateControl rc = RateControl::kCbr;
  std::string preset = "veryfast";
  std::string profile;
  std::string tune;
  std::string x264opts;
  bool low_delay = false;
};

// The caller must hold the encoder settings lock; ReadSettings takes it. Missing or out-of-range
// values are replaced here, so the rest of the encoder can rely on a positive bitrate and buffer.
EncoderSettings ReadSettingsLocked(obs_data_t* s) {
  EncoderSettings r;
  r.bitrate = int(obs_data_get_int(s, "bitrate"));
  r.use_bufsize = obs_data_get_bool(s, "use_bufsize");
  r.buffer_size = int(obs_data_get_int(s, "buffer_size"));
  r.crf = int(obs_data_get_int(s, "crf"));
  r.keyint_sec = int(obs_data_get_int(s, "keyint_sec"));
  r.preset = obs_data_get_string(s, "preset");
  r.profile = obs_data_get_string(s, "profile");
  r.tune = obs_data_get_string(s, "tune");
  r.x264opts = obs_data_get_string(s, "x264opts");
  r.low_delay = obs_data_get_bool(s, "use_low_delay_config");
  std::string rc = obs_data_get_string(s, "rate_control");
  // The boolean "cbr" of older profiles wins when it was written explicitly.
  if (obs_data_has_user_value(s, "cbr") && !obs_data_has_user_value(s, "rate_control"))
    rc = obs_data_get_bool(s, "cbr") ? "CBR" : "CRF";
  // Any value other than ABR, VBR or CRF, the empty string included, selects CBR.
  if (rc == "ABR")
    r.rc = RateControl::kAbr;
  else if (rc == "VBR")
    r.rc = RateControl::kVbr;
  else if (rc == "CRF")
    r.rc = RateControl::kCrf;
  else
    r.rc = RateControl::kCbr;
  // A non-positive bitrate becomes 2500 kbps. A non-positive buffer then becomes the bitrate, so
  // ApplyRate never hands x264 a zero for these fields.
  if (r.bitrate <= 0) r.bitrate = 2500;
  if (r.buffer_size <= 0) r.buffer_size = r.bitrate;
  return r;
}

// The encoder's own settings object: written on the caller's thread by
// obs_additions_encoder_update, read here on the encode thread.
EncoderSettings ReadSettings(obs_data_t* s) {
  obs_additions_encoder_settings_lock();
  EncoderSettings r = ReadSettingsLocked(s);
  obs_additions_encoder_settings_unlock();
  return r;
}

// The x264 log callback. Messages are cut to 1023 characters and lose their trailing line ends
// before reaching blog. Error and worse map to LOG_ERROR, warning to LOG_WARNING, and info and
// debug to LOG_DEBUG.
void LogX264(void*, int level, const char* fmt, va_list args) {
  char buf[1024];
  vsnprintf(buf, sizeof buf, fmt, args);
  size_t n = strlen(buf);
  while (n && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) buf[--n] = 0;
  int obs_level = level <= X264_LOG_ERROR ? LOG_ERROR
                  : level == X264_LOG_WARNING ? LOG_WARNING
                                              : LOG_DEBUG;
  blog(obs_level, "[obs_x264] %s", buf);
}

// Holds one x264 encoder for one libobs encoder. Open runs once from create. Encode and Update
// serialise on mutex_, because Update reconfigures the same encoder that Encode drives.
class X264Encoder {
 public:
  explicit X264Encoder(obs_encoder_t* encoder) : encoder_(encoder) {}
  ~X264Encoder() {
    if (x264_) x264_encoder_close(x264_);
  }
  X264Encoder(const X264Encoder&) = delete;
  X264Encoder& operator=(const X264Encoder&) = delete;
  X264Encoder(X264Encoder&&) = delete;
  X264Encoder& operator=(X264Encoder&&) = delete;

  bool Open(obs_data_t* settings) {
    EncoderSettings s = ReadSettings(settings);
    video_t* video = obs_encoder_video(encoder_);
    const struct video_output_info* voi = video_output_get_info(video);
    std::string tune = s.tune;
    // Low delay adds zerolatency to the tune unless it is already there: "film" becomes
    // "film,zerolatency".
    if (s.low_delay && tune.find("zerolatency") == std::string::npos)
      tune = tune.empty() ? "zerolatency" : tune + ",zerolatency";
    const char* preset = s.preset.empty() ? "veryfast" : s.preset.c_str();
    // This call resets every parameter, so it runs first and the explicit fields below override
    // what the preset and tune chose.
    if (x264_param_default_preset(&params_, preset, tune.empty() ? nullptr : tune.c_str()) < 0) {
      blog(LOG_WARNING, "[obs_x264] unknown preset '%s' or tune '%s', using veryfast", preset,
           tune.c_str());
      x264_param_default_preset(&params_, "veryfast", nullptr);
    }
    params_.i_width = int(obs_encoder_get_width(encoder_));
    params_.i_height = int(obs_encoder_get_height(encoder_));
    params_.i_fps_num = voi->fps_num;
    params_.i_fps_den = voi->fps_den;
    // The timebase is the inverse of the frame rate, so a pts of n means frame n. At 30000/1001
    // fps one tick is 1001/30000 s.
    params_.i_timebase_num = voi->fps_den;
    params_.i_timebase_den = voi->fps_num;
    params_.b_vfr_input = 0;
    // Headers are not repeated in the stream. SPS and PPS reach libobs once, as extra data from
    // LoadHeaders, and every NAL unit carries an Annex B start code.
    params_.b_repeat_headers = 0;
    params_.b_annexb = 1;
    params_.pf_log = LogX264;
    params_.i_log_level = X264_LOG_WARNING;
    // The keyframe interval is counted in frames. Two seconds at 60/1 gives 120, and at 30000/1001
    // gives 59 after integer division. A zero interval or a non-positive result uses 250.
    int keyint = s.keyint_sec > 0
                     ? s.keyint_sec * voi->fps_num / (voi->fps_den ? voi->fps_den : 1)
                     : 250;
    params_.i_keyint_max = keyint > 0 ? keyint : 250;
    ApplyRate(s);
    // The colour space follows the canvas format, which GetVideoInfo has already limited to NV12,
    // I420 or I444.
    switch (voi->format) {
      case VIDEO_FORMAT_NV12:
        params_.i_csp = X264_CSP_NV12;
        break;
      case VIDEO_FORMAT_I444:
        params_.i_csp = X264_CSP_I444;
        break;
      default:
        params_.i_csp = X264_CSP_I420;
        break;
    }
    params_.vui.b_fullrange = voi->range == VIDEO_RANGE_FULL;
    // BT.601 gets VUI code 6 for primaries, transfer and matrix. Every other colour space gets 1.
    int matrix = voi->colorspace == VIDEO_CS_601 ? 6 : 1;  // smpte170m or bt709
    params_.vui.i_colorprim = matrix;
    params_.vui.i_transfer = matrix;
    params_.vui.i_colmatrix = matrix;
    // Custom options come after the studio settings so they can override them, but before the
    // low-delay block and the profile.
    ApplyOptions(s.x264opts);
    // The studio's low-delay switch wins over custom options.
    if (s.low_delay) {
      params_.i_bframe = 0;
      params_.rc.i_lookahead = 0;
      params_.i_sync_lookahead = 0;
      params_.b_sliced_threads = 0;
    }
    // The profile is applied last so it can restrict everything set before it. An unknown profile
    // only logs a warning.
    if (!s.profile.empty() && x264_param_apply_profile(&params_, s.profile.c_str()) < 0)
      blog(LOG_WARNING, "[obs_x264] unknown profile '%s' ignored", s.profile.c_str());
    x264_ = x264_encoder_open(&params_);
    // The encoder keeps copies of what it needs: the strings x264_param_parse
    // made for our parameters are ours to free, opened or not.
    x264_param_cleanup(&params_);
    if (!x264_) {
      blog(LOG_ERROR, "[obs_x264] x264_encoder_open failed");
      return false;
    }
    // Reads back the parameters the encoder actually uses. params_ then becomes the base that
    // Update edits for later reconfigs.
    x264_encoder_parameters(x264_, &params_);
    // Headers are read once, right after a successful open.
    LoadHeaders();
    blog(LOG_INFO,
         "[obs_x264] '%s': %dx%d, preset %s, profile %s, tune %s, rate control %d, "
         "bitrate %d, keyint %d, b-frames %d, low delay %s",
         obs_encoder_get_name(encoder_), params_.i_width, params_.i_height, preset,
         s.profile.empty() ? "(default)" : s.profile.c_str(), tune.empty() ? "(none)" : tune.c_str(),
         int(s.rc), s.bitrate, params_.i_keyint_max, params_.i_bframe, s.low_delay ? "on" : "off");
    return true;
  }

  // Live changes: only the rate can change while encoding.
  bool Update(obs_data_t* settings) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Without an open encoder there is nothing to reconfigure, so the change is accepted as is.
    if (!x264_) return true;
    EncoderSettings s = ReadSettings(settings);
    // Only the rate fields of params_ change. Everything else stays as read back after Open.
    ApplyRate(s);
    int err = x264_encoder_reconfig(x264_, &params_);
    if (err < 0) {
      blog(LOG_WARNING, "[obs_x264] bitrate change to %d kbps failed", s.bitrate);
      return false;
    }
    blog(LOG_INFO, "[obs_x264] '%s': bitrate now %d kbps", obs_encoder_get_name(encoder_),
         s.bitrate);
    return true;
  }

  bool Encode(struct encoder_frame* frame, struct encoder_packet* packet, bool* received) {
    // Shares the lock with Update, so a reconfig never runs during an encode call.
    std::lock_guard<std::mutex> lock(mutex_);
    x264_picture_t pic_in;
    x264_picture_t pic_out;
    x264_picture_t* in = nullptr;
    // A null frame asks x264 to drain. It gets no picture and may return a delayed frame.
    if (frame) {
      x264_picture_init(&pic_in);
      pic_in.img.i_csp = params_.i_csp;
      // NV12 keeps interleaved chroma in its second plane, so it has two planes. I420 and I444
      // have three.
      pic_in.img.i_plane = params_.i_csp == X264_CSP_NV12 ? 2 : 3;
      for (int i = 0; i < pic_in.img.i_plane; ++i) {
        pic_in.img.plane[i] = frame->data[i];
        pic_in.img.i_stride[i] = int(frame->linesize[i]);
      }
      // The libobs pts passes straight through, in the frame-count timebase set in Open.
      pic_in.i_pts = frame->pts;
      in = &pic_in;
    }
    x264_nal_t* nals = nullptr;
    int nal_count = 0;
    uint64_t start = os_gettime_ns();
    int size = x264_encoder_encode(x264_, &nals, &nal_count, in, &pic_out);
    uint64_t took_us = (os_gettime_ns() - start) / 1000;
    if (size < 0) {
      blog(LOG_ERROR, "[obs_x264] encode failed");
      return false;
    }
    obs_additions_emit_encode(encoder_, took_us);
    *received = size > 0;
    // A size of 0 means x264 holds the frame for lookahead or B-frames and has no output yet.
    // received is false, but the call still succeeds.
    if (!*received) return true;
    // The NAL units are joined into one buffer that is reused across calls. packet->data points
    // into it and stays valid until the next Encode.
    packet_.clear();
    for (int i = 0; i < nal_count; ++i)
      packet_.insert(packet_.end(), nals[i].p_payload, nals[i].p_payload + nals[i].i_payload);
    packet->data = packet_.data();
    packet->size = packet_.size();
    packet->type = OBS_ENCODER_VIDEO;
    packet->pts = pic_out.i_pts;
    packet->dts = pic_out.i_dts;
    packet->keyframe = pic_out.b_keyframe != 0;
    packet->priority = pic_out.i_type == X264_TYPE_IDR ? 3
                       : (pic_out.i_type == X264_TYPE_I || pic_out.i_type == X264_TYPE_P) ? 2
                       : pic_out.i_type == X264_TYPE_BREF ? 1
                                                            : 0;
    packet->drop_priority = packet->priority;
    return true;
  }

  bool ExtraData(uint8_t** data, size_t* size) {
    // When the encoder produced no headers there is nothing to hand over, and libobs gets false.
    if (headers_.empty()) return false;
    *data = headers_.data();
    *size = headers_.size();
    return true;
  }

  bool SeiData(uint8_t** data, size_t* size) {
    if (sei_.empty()) return false;
    *data = sei_.data();
    *size = sei_.size();
    return true;
  }

 private:
  void ApplyRate(const EncoderSettings& s) {
    // The buffer is the custom size only when use_bufsize is set. Otherwise it equals the bitrate:
    // at 2500 kbps the VBV holds 2500 kbit.
    int buffer = s.use_bufsize ? s.buffer_size : s.bitrate;
    switch (s.rc) {
      case RateControl::kCbr:
        params_.rc.i_rc_method = X264_RC_ABR;
        params_.rc.i_bitrate = s.bitrate;
        params_.rc.i_vbv_max_bitrate = s.bitrate;
        params_.rc.i_vbv_buffer_size = buffer;
        // Hard CBR: x264 pads every frame that falls short of the rate with
        // filler data, so the stream keeps its bit rate even on a still picture.
        // (HRD signalling, "nal-hrd cbr", is not turned on: it adds timing SEI to
        // every frame and is not allowed in MP4 recordings.)
        params_.rc.b_filler = 1;
        break;
      case RateControl::kAbr:
      case RateControl::kVbr:
        params_.rc.b_filler = 0;
        params_.rc.i_rc_method = X264_RC_ABR;
        params_.rc.i_bitrate = s.bitrate;
        // VBR caps the peak at the bitrate, with a VBV buffer. ABR leaves both fields at 0, so
        // only the average is targeted.
        params_.rc.i_vbv_max_bitrate = s.rc == RateControl::kVbr ? s.bitrate : 0;
        params_.rc.i_vbv_buffer_size = s.rc == RateControl::kVbr ? buffer : 0;
        break;
      case RateControl::kCrf:
        params_.rc.b_filler = 0;
        params_.rc.i_rc_method = X264_RC_CRF;
        params_.rc.f_rf_constant = float(s.crf);
        // CRF is uncapped unless a custom buffer is enabled. Then the bitrate becomes its peak
        // cap.
        params_.rc.i_vbv_max_bitrate = s.use_bufsize ? s.bitrate : 0;
        params_.rc.i_vbv_buffer_size = s.use_bufsize ? buffer : 0;
        break;
    }
  }

  // "x264opts": options as "name=value" separated by blanks or colons.
  void ApplyOptions(const std::string& text) {
    std::string spaced = text;
    // Colons become blanks, so "bframes=0:ref=2" and "bframes=0 ref=2" parse alike. A word without
    // '=' is passed with the value "1".
    for (char& c : spaced)
      if (c == ':') c = ' ';
    std::istringstream words(spaced);
    std::string word;
    while (words >> word) {
      size_t eq = word.find('=');
      std::string name = word.substr(0, eq);
      std::string value = eq == std::string::npos ? "1" : word.substr(eq + 1);
      // A rejected option only logs a warning, and parsing goes on with the next word.
      if (x264_param_parse(&params_, name.c_str(), value.c_str()) != 0)
        blog(LOG_WARNING, "[obs_x264] option '%s' rejected", name.c_str());
    }
  }

  void LoadHeaders() {
    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_encoder_headers(x264_, &nals, &count);
    for (int i = 0; i < count; ++i) {
      // SEI units go to sei_ and all other header units to headers_, each in the order x264 emits
      // them.
      auto& target = nals[i].i_type == NAL_SEI ? sei_ : headers_;
      target.insert(target.end(), nals[i].p_payload, nals[i].p_payload + nals[i].i_payload);
    }
  }

  obs_encoder_t* encoder_;
  x264_t* x264_ = nullptr;
  // Written by Open and read back from the encoder. Update edits its rate fields and reconfigures
  // from it.
  x264_param_t params_{};
  std::mutex mutex_;
  // Holds the bytes of the latest packet handed to libobs.
  std::vector<uint8_t> packet_;
  std::vector<uint8_t> headers_;
  std::vector<uint8_t> sei_;
};

// The "cbr" default is true, but ReadSettingsLocked only consults "cbr" when the user set it and
// left "rate_control" unset.
void Defaults(obs_data_t* s) {
  obs_data_set_default_int(s, "bitrate", 2500);
  obs_data_set_default_bool(s, "use_bufsize", false);
  obs_data_set_default_int(s, "buffer_size", 2500);
  obs_data_set_default_int(s, "keyint_sec", 2);
  obs_data_set_default_int(s, "crf", 23);
  obs_data_set_default_string(s, "rate_control", "CBR");
  obs_data_set_default_bool(s, "cbr", true);
  obs_data_set_default_string(s, "preset", "veryfast");
  obs_data_set_default_string(s, "profile", "");
  obs_data_set_default_string(s, "tune", "");
  obs_data_set_default_string(s, "x264opts", "");
  obs_data_set_default_bool(s, "use_low_delay_config", false);
}

// Shows "crf" only for CRF and "bitrate" for every other mode. Returning true makes libobs refresh
// the properties view.
bool RateControlModified(obs_properties_t* props, obs_property_t*, obs_data_t* s) {
  std::string rc = obs_data_get_string(s, "rate_control");
  bool crf = rc == "CRF";
  obs_property_set_visible(obs_properties_get(props, "crf"), crf);
  obs_property_set_visible(obs_properties_get(props, "bitrate"), !crf);
  return true;
}

obs_properties_t* Properties(void*) {
  obs_properties_t* props = obs_properties_create();
  obs_property_t* rc = obs_properties_add_list(props, "rate_control", obs_module_text("RateControl"),
                                               OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_STRING);
  for (const char* name : {"CBR", "ABR", "VBR", "CRF"}) obs_property_list_add_string(rc, name, name);
  obs_property_set_modified_callback(rc, RateControlModified);
  obs_property_t* bitrate =
      obs_properties_add_int(props, "bitrate", obs_module_text("Bitrate"), 50, 10000000, 50);
  obs_property_int_set_suffix(bitrate, " Kbps");
  obs_properties_add_bool(props, "use_bufsize", obs_module_text("CustomBufsize"));
  obs_properties_add_int(props, "buffer_size", obs_module_text("BufferSize"), 0, 10000000, 1);
  obs_properties_add_int(props, "crf", obs_module_text("CRF"), 0, 51, 1);
  obs_property_t* keyint =
      obs_properties_add_int(props, "keyint_sec", obs_module_text("KeyframeIntervalSec"), 0, 20, 1);
  obs_property_int_set_suffix(keyint, " s");
  obs_property_t* list = obs_properties_add_list(props, "preset", obs_module_text("CPUPreset"),
                                                 OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_STRING);
  for (const char* p : kPresets) obs_property_list_add_string(list, p, p);
  list = obs_properties_add_list(props, "profile", obs_module_text("Profile"), OBS_COMBO_TYPE_LIST,
                                 OBS_COMBO_FORMAT_STRING);
  for (const char* p : kProfiles) obs_property_list_add_string(list, *p ? p : obs_module_text("None"), p);
  list = obs_properties_add_list(props, "tune", obs_module_text("Tune"), OBS_COMBO_TYPE_LIST,
                                 OBS_COMBO_FORMAT_STRING);
  for (const char* p : kTunes) obs_property_list_add_string(list, *p ? p : obs_module_text("None"), p);
  obs_properties_add_text(props, "x264opts", obs_module_text("EncoderOptions"), OBS_TEXT_DEFAULT);
  obs_properties_add_bool(props, "use_low_delay_config", obs_module_text("LowDelay"));
  return props;
}

// Any canvas format other than I420, NV12 or I444 is asked to arrive as NV12, which Open maps to
// X264_CSP_NV12.
void GetVideoInfo(void*, struct video_scale_info* info) {
  if (info->format != VIDEO_FORMAT_I420 && info->format != VIDEO_FORMAT_NV12 &&
      info->format != VIDEO_FORMAT_I444)
    info->format = VIDEO_FORMAT_NV12;
}

}  // namespace

void RegisterX264Encoder() {
  struct obs_encoder_info info = {};
  info.id = "obs_x264";
  info.type = OBS_ENCODER_VIDEO;
  info.codec = "h264";
  info.get_name = [](void*) -> const char* { return "x264"; };
  info.create = [](obs_data_t* settings, obs_encoder_t* encoder) -> void* {
    auto* enc = new X264Encoder(encoder);
    // A failed Open deletes the wrapper and returns null, so libobs sees the creation fail.
    if (!enc->Open(settings)) {
      delete enc;
      return nullptr;
    }
    return enc;
  };
  info.destroy = [](void* data) { delete static_cast<X264Encoder*>(data); };
  info.encode = [](void* data, struct encoder_frame* frame, struct encoder_packet* packet,
                   bool* received) {
    return static_cast<X264Encoder*>(data)->Encode(frame, packet, received);
  };
  info.update = [](void* data, obs_data_t* settings) {
    return static_cast<X264Encoder*>(data)->Update(settings);
  };
  info.get_defaults = Defaults;
  info.get_properties = Properties;
  info.get_extra_data = [](void* data, uint8_t** extra, size_t* size) {
    return static_cast<X264Encoder*>(data)->ExtraData(extra, size);
  };
  info.get_sei_data = [](void* data, uint8_t** sei, size_t* size) {
    return static_cast<X264Encoder*>(data)->SeiData(sei, size);
  };
  info.get_video_info = GetVideoInfo;
  // Dynamic bitrate matches Update, which only changes the rate on a running encoder.
  info.caps = OBS_ENCODER_CAP_DYN_BITRATE;
  obs_register_encoder(&info);
}

}  // namespace sorvi_plugins
