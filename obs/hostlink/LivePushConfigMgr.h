// Push tuning values the host passes in the switch live_push_param (Base64
// JSON). Init and the readers run on the UI thread.
#pragma once

#include <map>
#include <string>
#include <tuple>

#include "JsonRecord.h"

namespace sorvi_sdk {

struct BitrateCondition {
  int32_t valDefault = 0;
  int32_t valMax = 0;
  int32_t valMin = 0;
  static auto JsonMembers() {
    using T = BitrateCondition;
    return std::make_tuple(JSON_MEMBER(T, valDefault), JSON_MEMBER(T, valMax), JSON_MEMBER(T, valMin));
  }
};

struct LivePushParam {
  bool is_valid = false;
  int fps_default = 25;
  int fps_desktop = 20;
  int drop_threshold_buffer_size = 80;
  std::map<std::string, BitrateCondition> bitrate_map;
  std::string cpu_preset;
  bool is_low_latency = false;
};

// The outer JSON text of live_push_param.
struct LivePushParamJson {
  bool is_valid = false;
  std::map<std::string, int32_t> fps;
  std::string bitrate;
  std::string cpu_preset;
  bool is_low_latency = false;
  int32_t drop_threshold_buffer_size = 80;
  static auto JsonMembers() {
    using T = LivePushParamJson;
    return std::make_tuple(JSON_MEMBER(T, is_valid), JSON_MEMBER(T, fps), JSON_MEMBER(T, bitrate),
                           JSON_MEMBER(T, cpu_preset), JSON_MEMBER(T, is_low_latency),
                           JSON_MEMBER(T, drop_threshold_buffer_size));
  }
};

// The bitrate text carried as a string inside the outer text.
struct LivePushBitrateJson {
  std::map<std::string, BitrateCondition> conditionsOfFps;
  static auto JsonMembers() { return std::make_tuple(JSON_MEMBER(LivePushBitrateJson, conditionsOfFps)); }
};

class LivePushConfigMgr {
 public:
  static LivePushConfigMgr* Instance();

  LivePushConfigMgr() = default;
  LivePushConfigMgr(const LivePushConfigMgr&) = delete;
  LivePushConfigMgr& operator=(const LivePushConfigMgr&) = delete;

  void Init(const std::string& text);
  bool IsValid() const { return live_push_param_internal_.is_valid; }
  const LivePushParam& GetConfig() const { return live_push_param_internal_; }

 private:
  LivePushParam live_push_param_internal_;
};

}  // namespace sorvi_sdk
