/*
 * Registers two RTMP service types that share one settings holder, RtmpService, and one callback
 * set from Fill. "rtmp_common" differs only by adding a "service" text field to the properties.
 * Update copies the settings under a mutex. Each getter then copies its value again into its own
 * buffer before returning a pointer, because libobs reads services on more than one thread. Both
 * types always ask for the output type "rtmp_output".
 */
#include "outputs/rtmp_services.h"

#include <obs-module.h>

#include <mutex>
#include <string>

#include "outputs/stream_url.h"

namespace sorvi_plugins {
namespace {

class RtmpService {
 public:
  // Construction reads the settings once through Update, so a fresh service already answers with
  // the stored address.
  explicit RtmpService(obs_data_t* settings) { Update(settings); }
  RtmpService(const RtmpService&) = delete;
  RtmpService& operator=(const RtmpService&) = delete;
  RtmpService(RtmpService&&) = delete;
  RtmpService& operator=(RtmpService&&) = delete;

  void Update(obs_data_t* s) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The host hands the whole push address as "upload_url"; the settings
    // dialog uses "server" and "key".
    std::string upload = obs_data_get_string(s, "upload_url");
    // A non-empty "upload_url" wins even when "server" is also set. Only an empty one falls back
    // to "server".
    url_ = upload.empty() ? obs_data_get_string(s, "server") : upload;
    key_ = obs_data_get_string(s, "key");
    use_auth_ = obs_data_get_bool(s, "use_auth");
    username_ = obs_data_get_string(s, "username");
    password_ = obs_data_get_string(s, "password");
    service_ = obs_data_get_string(s, "service");
  }
  // libobs hands these texts on after the call returns: keep stable copies.
  const char* Url() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The pointer stays valid until the next Url call overwrites url_out_. Each getter has its own
    // buffer, so a Key call does not invalidate a URL already handed out.
    url_out_ = url_;
    return url_out_.c_str();
  }
  const char* Key() {
    std::lock_guard<std::mutex> lock(mutex_);
    key_out_ = key_;
    return key_out_.c_str();
  }
  const char* Username() {
    std::lock_guard<std::mutex> lock(mutex_);
    // With use_auth off, the username reads as empty even when one is stored; Password does the
    // same.
    user_out_ = use_auth_ ? username_ : std::string();
    return user_out_.c_str();
  }
  const char* Password() {
    std::lock_guard<std::mutex> lock(mutex_);
    pass_out_ = use_auth_ ? password_ : std::string();
    return pass_out_.c_str();
  }

 private:
  // Guards both the stored settings and the output copies, since Update and the getters can run on
  // different threads at once.
  std::mutex mutex_;
  std::string url_, key_, username_, password_, service_;
  bool use_auth_ = false;
  // Copies handed back to libobs, one per getter, each rewritten on every call of that getter.
  std::string url_out_, key_out_, user_out_, pass_out_;
};

RtmpService* Self(void* data) { return static_cast<RtmpService*>(data); }

obs_properties_t* Properties(void*) {
  obs_properties_t* props = obs_properties_create();
  obs_properties_add_text(props, "server", obs_module_text("URL"), OBS_TEXT_DEFAULT);
  obs_properties_add_text(props, "key", obs_module_text("StreamKey"), OBS_TEXT_PASSWORD);
  obs_properties_add_bool(props, "use_auth", obs_module_text("UseAuth"));
  obs_properties_add_text(props, "username", obs_module_text("Username"), OBS_TEXT_DEFAULT);
  obs_properties_add_text(props, "password", obs_module_text("Password"), OBS_TEXT_PASSWORD);
  return props;
}

void Fill(struct obs_service_info* info) {
  info->create = [](obs_data_t* settings, obs_service_t*) -> void* {
    return new RtmpService(settings);
  };
  info->destroy = [](void* data) { delete Self(data); };
  info->update = [](void* data, obs_data_t* settings) { Self(data)->Update(settings); };
  info->get_url = [](void* data) { return Self(data)->Url(); };
  info->get_key = [](void* data) { return Self(data)->Key(); };
  info->get_username = [](void* data) { return Self(data)->Username(); };
  info->get_password = [](void* data) { return Self(data)->Password(); };
  info->get_output_type = [](void*) -> const char* { return "rtmp_output"; };
  info->get_properties = Properties;
  // Only use_auth gets a default; unset text fields read as empty strings.
  info->get_defaults = [](obs_data_t* s) { obs_data_set_default_bool(s, "use_auth", false); };
}

}  // namespace

void RegisterRtmpServices() {
  struct obs_service_info custom = {};
  custom.id = "rtmp_custom";
  custom.get_name = [](void*) -> const char* { return "Custom"; };
  Fill(&custom);
  obs_register_service(&custom);

  struct obs_service_info common = {};
  common.id = "rtmp_common";
  common.get_name = [](void*) -> const char* { return "Streaming Services"; };
  Fill(&common);
  // This is set after Fill so it replaces the shared Properties. It still builds on that list and
  // appends the service field.
  common.get_properties = [](void* data) {
    obs_properties_t* props = Properties(data);
    obs_properties_add_text(props, "service", obs_module_text("Service"), OBS_TEXT_DEFAULT);
    return props;
  };
  obs_register_service(&common);
}

}  // namespace sorvi_plugins
