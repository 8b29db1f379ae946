/*
 * Decodes the host's Base64 push parameters, then parses the outer JSON and the bitrate JSON
 * carried as a string inside it. The results go into the one kept LivePushParam that IsValid and
 * GetConfig read.
 */
#include "LivePushConfigMgr.h"

#include <obs/util/base.h>

#include "base/base64.h"

namespace sorvi_sdk {

LivePushConfigMgr* LivePushConfigMgr::Instance() {
  static LivePushConfigMgr* instance = new LivePushConfigMgr();
  return instance;
}

void LivePushConfigMgr::Init(const std::string& text) {
  blog(LOG_INFO, "live push param json %s", text.c_str());
  std::string decoded;
  base::Base64Decode(text, &decoded);
  blog(LOG_INFO, "after decode live push param json %s", decoded.c_str());
  // An empty decoded text leaves every kept value as it was.
  if (decoded.empty())
    return;

  LivePushParamJson outer;
  const bool outer_ok = JsonStrToClass(decoded, &outer);
  if (!outer_ok)
    blog(LOG_ERROR, "JsonStrToClass live_push_param error");

  auto& kept = live_push_param_internal_;
  kept.is_low_latency = outer.is_low_latency;
  // An fps key missing from the text keeps the current value, 25 or 20 on the first call.
  if (auto it = outer.fps.find("default"); it != outer.fps.end())
    kept.fps_default = it->second;
  if (auto it = outer.fps.find("desktop"); it != outer.fps.end())
    kept.fps_desktop = it->second;
  kept.cpu_preset = outer.cpu_preset;
  kept.drop_threshold_buffer_size = outer.drop_threshold_buffer_size;

  LivePushBitrateJson bitrate;
  bitrate.conditionsOfFps = kept.bitrate_map;
  const bool bitrate_ok = JsonStrToClass(outer.bitrate, &bitrate);
  if (!bitrate_ok)
    blog(LOG_ERROR, "JsonStrToClass live_push_param_internal_.bitrate_map error");
  else
    kept.bitrate_map = std::move(bitrate.conditionsOfFps);

  // Valid needs both texts parsed and the host's own flag; after a parse failure, the fields
  // copied above stay in place.
  kept.is_valid = outer_ok && bitrate_ok && outer.is_valid;
}

}  // namespace sorvi_sdk
