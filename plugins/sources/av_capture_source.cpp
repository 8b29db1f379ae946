// "av_capture_input": a camera over V4L2.
// Settings: "device" (device value: "/dev/videoN", or a fake camera's value),
// "device_name" (its visible name; used to find the camera again when the
// value changed), "preset" ("AVCaptureSessionPreset<W>x<H>"), "use_preset"
// (false keeps the device's own size) and "need_beautify" (beauty
// processing; frames currently pass through unchanged).
//
// Fake mode: SORVI_FAKE_DEVICES=1 lists "Fake Camera 0" (red body) and
// "Fake Camera 1" (green body); frames are I420 at the preset's size, 30 fps,
// with the frame count in the top 16 rows (see fake_devices.h). Without a
// camera and without fake mode the lists are empty and the source is black.
#include <obs-module.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <cstring>
#include <string>

#include "sources/fake_camera.h"
#include "sources/fake_devices.h"
#include "sources/source_threads.h"
#include "sources/source_types.h"
#include "sources/v4l2_camera.h"

namespace sorvi_plugins {
namespace {

struct Preset {
  const char* name;
  const char* value;
  uint32_t width, height;
};

const Preset kPresets[] = {
    {"1920x1080", "AVCaptureSessionPreset1920x1080", 1920, 1080},
    {"1280x720", "AVCaptureSessionPreset1280x720", 1280, 720},
    {"960x540", "AVCaptureSessionPreset960x540", 960, 540},
    {"640x480", "AVCaptureSessionPreset640x480", 640, 480},
    {"352x288", "AVCaptureSessionPreset352x288", 352, 288},
};

struct Camera {
  obs_source_t* source = nullptr;
  std::string device, device_name, preset;
  bool use_preset = true;
  bool beautify = false;
  bool beautify_logged = false;
  std::mutex mutex;  // guards fake and v4l2: updates against module unload
  std::unique_ptr<FakeCamera> fake;
  std::unique_ptr<V4l2Camera> v4l2;
};

const Preset* FindPreset(const std::string& value) {
  for (const Preset& p : kPresets)
    if (value == p.value) return &p;
  return nullptr;
}

void OutputI420(obs_source_t* source, const uint8_t* data, uint32_t w, uint32_t h, uint64_t ts) {
  obs_source_frame frame = {};
  const uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  frame.data[0] = const_cast<uint8_t*>(data);
  frame.data[1] = frame.data[0] + size_t(w) * h;
  frame.data[2] = frame.data[1] + size_t(cw) * ch;
  frame.linesize[0] = w;
  frame.linesize[1] = frame.linesize[2] = cw;
  frame.width = w;
  frame.height = h;
  frame.timestamp = ts;
  frame.format = VIDEO_FORMAT_I420;
  video_format_get_parameters(VIDEO_CS_601, VIDEO_RANGE_PARTIAL, frame.color_matrix, frame.color_range_min,
                              frame.color_range_max);
  obs_source_output_video(source, &frame);
}

// Called with s->mutex held.
void Restart(Camera* s) {
  s->fake.reset();
  s->v4l2.reset();
  obs_source_output_video(s->source, nullptr);
  if (!SourceThreads::CanStart()) return;
  const Preset* preset = s->use_preset ? FindPreset(s->preset) : nullptr;
  obs_source_t* source = s->source;
  if (FakeDevicesEnabled()) {
    for (const auto& cam : FakeCameras()) {
      if (cam.value != s->device && !(s->device.empty() && cam.name == s->device_name)) continue;
      const uint32_t w = preset ? preset->width : 1280, h = preset ? preset->height : 720;
      s->fake = std::make_unique<FakeCamera>(
          cam, w, h, [source](const uint8_t* d, uint32_t fw, uint32_t fh, uint64_t ts) { OutputI420(source, d, fw, fh, ts); });
      return;
    }
    return;
  }
  std::string path = s->device;
  bool found = false;
  const auto devices = V4l2Camera::List();
  for (const auto& d : devices) found = found || d.path == path;
  if (!found)
    for (const auto& d : devices)
      if (!s->device_name.empty() && d.name == s->device_name) {
        path = d.path;
        found = true;
        break;
      }
  if (!found) return;
  s->v4l2 = std::make_unique<V4l2Camera>(
      path, preset ? preset->width : 0, preset ? preset->height : 0,
      [source](uint8_t* const* planes, const uint32_t* lines, uint32_t w, uint32_t h, int format, bool full,
               uint64_t ts) {
        obs_source_frame frame = {};
        const int count = (format == VIDEO_FORMAT_YUY2) ? 1 : (format == VIDEO_FORMAT_NV12) ? 2 : 3;
        for (int i = 0; i < count; ++i) {
          frame.data[i] = planes[i];
          frame.linesize[i] = lines[i];
        }
        frame.width = w;
        frame.height = h;
        frame.timestamp = ts;
        frame.format = video_format(format);
        frame.full_range = full;
        video_format_get_parameters(VIDEO_CS_601, full ? VIDEO_RANGE_FULL : VIDEO_RANGE_PARTIAL, frame.color_matrix,
                                    frame.color_range_min, frame.color_range_max);
        obs_source_output_video(source, &frame);
      });
  if (!s->v4l2->Start()) s->v4l2.reset();
}

void CameraUpdate(void* data, obs_data_t* settings) {
  auto* s = static_cast<Camera*>(data);
  const std::string device = obs_data_get_string(settings, "device");
  const std::string name = obs_data_get_string(settings, "device_name");
  const std::string preset = obs_data_get_string(settings, "preset");
  const bool use_preset = obs_data_get_bool(settings, "use_preset");
  s->beautify = obs_data_get_bool(settings, "need_beautify");
  if (s->beautify && !s->beautify_logged) {
    s->beautify_logged = true;
    blog(LOG_INFO, "[av_capture_input '%s'] beauty processing requested; frames pass through unchanged",
         obs_source_get_name(s->source));
  }
  std::lock_guard<std::mutex> lock(s->mutex);
  if (device == s->device && name == s->device_name && preset == s->preset && use_preset == s->use_preset &&
      (s->fake || s->v4l2))
    return;
  s->device = device;
  s->device_name = name;
  s->preset = preset;
  s->use_preset = use_preset;
  Restart(s);
}

void* CameraCreate(obs_data_t* settings, obs_source_t* source) {
  auto* s = new Camera;
  s->source = source;
  SourceThreads::Add(s, [s] {
    std::lock_guard<std::mutex> lock(s->mutex);
    s->fake.reset();
    s->v4l2.reset();
  });
  CameraUpdate(s, settings);
  return s;
}

void CameraDefaults(obs_data_t* settings) {
  if (FakeDevicesEnabled()) {
    // The list may be empty (a test's list without a camera).
    const auto cameras = FakeCameras();
    if (!cameras.empty()) {
      obs_data_set_default_string(settings, "device", cameras[0].value.c_str());
      obs_data_set_default_string(settings, "device_name", cameras[0].name.c_str());
    }
  } else {
    const auto devices = V4l2Camera::List();
    if (!devices.empty()) {
      obs_data_set_default_string(settings, "device", devices[0].path.c_str());
      obs_data_set_default_string(settings, "device_name", devices[0].name.c_str());
    }
  }
  obs_data_set_default_string(settings, "preset", "AVCaptureSessionPreset1280x720");
  obs_data_set_default_bool(settings, "use_preset", true);
  obs_data_set_default_bool(settings, "need_beautify", false);
}

bool DeviceChanged(obs_properties_t*, obs_property_t* list, obs_data_t* settings) {
  // Copied at once: a string of the settings object lives only until the
  // object's next change.
  const std::string value = obs_data_get_string(settings, "device");
  const size_t n = obs_property_list_item_count(list);
  for (size_t i = 0; i < n; ++i)
    if (value == obs_property_list_item_string(list, i)) {
      // Written only when it changes: the studio reads these properties on
      // the UI thread while the graphics thread may be applying an update
      // from the same settings object.
      const char* name = obs_property_list_item_name(list, i);
      if (std::strcmp(obs_data_get_string(settings, "device_name"), name) != 0)
        obs_data_set_string(settings, "device_name", name);
      break;
    }
  return false;
}

obs_properties_t* CameraProperties(void*) {
  obs_properties_t* props = obs_properties_create();
  obs_property_t* dev =
      obs_properties_add_list(props, "device", obs_module_text("Device"), OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_STRING);
  if (FakeDevicesEnabled()) {
    for (const auto& c : FakeCameras()) obs_property_list_add_string(dev, c.name.c_str(), c.value.c_str());
  } else {
    for (const auto& d : V4l2Camera::List()) obs_property_list_add_string(dev, d.name.c_str(), d.path.c_str());
  }
  obs_property_set_modified_callback(dev, DeviceChanged);
  obs_property_t* preset =
      obs_properties_add_list(props, "preset", obs_module_text("Preset"), OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_STRING);
  if (obs_property_list_item_count(dev) > 0)
    for (const Preset& p : kPresets) obs_property_list_add_string(preset, p.name, p.value);
  obs_properties_add_bool(props, "use_preset", obs_module_text("UsePreset"));
  obs_properties_add_bool(props, "need_beautify", obs_module_text("Beautify"));
  return props;
}

}  // namespace

void RegisterAvCaptureSource() {
  obs_source_info info = {};
  SourceThreads::StopAllAtShutdown(&info);
  info.id = "av_capture_input";
  info.type = OBS_SOURCE_TYPE_INPUT;
  info.output_flags = OBS_SOURCE_ASYNC_VIDEO | OBS_SOURCE_DO_NOT_DUPLICATE;
  info.get_name = [](void*) -> const char* { return "Video Capture Device"; };
  info.create = CameraCreate;
  info.destroy = [](void* d) {
    SourceThreads::Remove(d);
    delete static_cast<Camera*>(d);  // joins the capture thread
  };
  info.update = CameraUpdate;
  info.get_defaults = CameraDefaults;
  info.get_properties = CameraProperties;
  info.icon_type = OBS_ICON_TYPE_CAMERA;
  obs_register_source(&info);
}

}  // namespace sorvi_plugins
