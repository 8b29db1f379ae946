// Start-up of the main window: profile, audio and video, modules, outputs,
// service, drawing primitives, the default scene; the preview's geometry and
// its draw callback.
#include <QMetaObject>
#include <QWindow>

#include <graphics/matrix4.h>
#include <graphics/vec4.h>
#include <util/dstr.h>
#include <util/profiler.hpp>

#include <atomic>
#include <cmath>
#include <cstring>

#include <obs-additions.h>

#include "OBSApp.h"
#include "OwnerOnlyConfig.h"
#include "OBSQTDisplay.h"
#include "FrameRateConfig.h"
#include "PerformanceManager.h"
#include "OBSBasicPreview.h"
#include "PreviewFit.h"
#include "RemoteLayoutFit.h"
#include "QtWrappers.h"
#include "obs/base/switches.h"
#include "paths.h"
#include "platform.h"
#include "ui_OBSBasic.h"
#include "window-basic-main-outputs.h"
#include "window-basic-main.h"

namespace {
// Indexed by the switch in OBSInit: [1] for not supported, [2] for invalid parameters, [3] for a
// missing module, and [0] for every other failure code.
constexpr const char* kVideoErrors[] = {
    "Failed to initialize video:  Unspecified error",
    "Failed to initialize video:  Required graphics API functionality not found on these drivers or unavailable on "
    "this equipment",
    "Failed to initialize video:  Invalid parameters",
    "Failed to initialize video:  Graphics module not found",
};

// Names are compared case-insensitively. A null or unknown name yields RGBA.
video_format GetVideoFormatFromName(const char* name) {
  if (name && astrcmpi(name, "I420") == 0) return VIDEO_FORMAT_I420;
  if (name && astrcmpi(name, "NV12") == 0) return VIDEO_FORMAT_NV12;
  if (name && astrcmpi(name, "I444") == 0) return VIDEO_FORMAT_I444;
  return VIDEO_FORMAT_RGBA;
}

// A null or unknown name falls back to bicubic, the same value as the ScaleType default.
obs_scale_type GetScaleType(const char* name) {
  if (name && astrcmpi(name, "bilinear") == 0) return OBS_SCALE_BILINEAR;
  if (name && astrcmpi(name, "lanczos") == 0) return OBS_SCALE_LANCZOS;
  return OBS_SCALE_BICUBIC;
}
}  // namespace

// Each step relies on earlier ones. ResetAudio and ResetVideo read the profileConfig that
// InitBasicConfig opened, CreateHotkeys needs the routing and key names set by InitHotkeys, and
// ResetOutputs runs after the modules are loaded. Every failure is thrown as a C string to the
// caller.
void OBSBasic::OBSInit() {
  ProfileScope("OBSBasic::OBSInit");
  const char* sceneCollection = config_get_string(App()->GlobalConfig(), "Basic", "SceneCollectionFile");
  if (!sceneCollection) throw "Failed to get scene collection name";
  char fileName[512];
  char savePath[512];
  int ret = snprintf(fileName, sizeof(fileName), "brisko/basic/scenes/%s.json", sceneCollection);
  if (ret <= 0) throw "Failed to create scene collection file name";
  ret = GetConfigPath(savePath, sizeof(savePath), fileName);
  if (ret <= 0) throw "Failed to get scene collection json file path";

  if (!InitBasicConfig()) throw "Failed to load basic.ini";
  // Audio is reset before video, and both must succeed before any callback, module or output is
  // set up.
  if (!ResetAudio()) throw "Failed to initialize audio";
  ret = ResetVideo();
  // Maps each failure code to its message in kVideoErrors; codes not listed fall back to the
  // unspecified error.
  switch (ret) {
    case OBS_VIDEO_SUCCESS:
      break;
    case OBS_VIDEO_NOT_SUPPORTED:
      throw kVideoErrors[1];
    case OBS_VIDEO_INVALID_PARAM:
      throw kVideoErrors[2];
    case OBS_VIDEO_MODULE_NOT_FOUND:
      throw kVideoErrors[3];
    default:
      throw kVideoErrors[0];
  }

  InitOBSCallbacks();
  InitSceneModel();
  InitHotkeys();

  char modulePath[512];
  // Modules in the user's configuration folder: binaries come from bin and data from data. libobs
  // replaces %module% with each module's name.
  if (GetConfigPath(modulePath, sizeof(modulePath), "brisko/plugins/%module%") > 0) {
    std::string bin = std::string(modulePath) + "/bin";
    std::string data = std::string(modulePath) + "/data";
    obs_add_module_path(bin.c_str(), data.c_str());
  }
  // Our own modules from the build or install tree beside bin/.
  const std::string tree = GetResourcePath();
  // An empty resource path adds no module path at all.
  if (!tree.empty()) {
    std::string plugins = tree + "/plugins/";
    std::string data = tree + "/plugins/%module%/";
    obs_add_module_path(plugins.c_str(), data.c_str());
  }
  {
    ProfileScope("OBSBasic::LoadModules");
    // Every module is loaded before the post-load step, which runs once for all of them.
    obs_load_all_modules();
    obs_post_load_modules();
  }
  blog(LOG_INFO, "=====================================================================");

  // Outputs and service are set up only after the modules are loaded.
  ResetOutputs();
  CreateHotkeys();
  if (!InitService()) throw "Failed to initialize service";
  InitPrimitives();
  InitMenuActions();

  config_t* global = App()->GlobalConfig();
  // The three editing modes are read from the global config, not from the profile.
  sceneDuplicationMode = config_get_bool(global, "BasicWindow", "SceneDuplicationMode");
  swapScenesMode = config_get_bool(global, "BasicWindow", "SwapScenesMode");
  editPropertiesMode = config_get_bool(global, "BasicWindow", "EditPropertiesMode");
  // Studio mode stays off: a saved PreviewProgramMode does not turn it on.
  SetPreviewProgramMode(config_get_bool(global, "BasicWindow", "PreviewProgramMode"));
  previewShown = config_get_bool(global, "BasicWindow", "PreviewEnabled");
  // The call is queued, so the preview is hidden from the event loop after OBSInit has returned.
  // The state previewShown was just read from is written back by EnablePreviewDisplay.
  if (!previewShown && !previewProgramMode)
    QMetaObject::invokeMethod(this, "EnablePreviewDisplay", Qt::QueuedConnection, Q_ARG(bool, false));

  RefreshSceneCollections();
  RefreshProfiles();

  // Lowers the save-suspension count. The Load block below lowers it once more, only around
  // CreateDefaultScene, and then restores it.
  saveSuspendCount--;

  // Attaches RenderMain to the preview display and sizes the layout from the current base
  // resolution. It runs when DisplayCreated fires, or at once if the display already exists.
  auto addDisplay = [this](OBSQTDisplay* window) {
#ifdef SORVI_LIVE_BUILD
    // The dark window's preview ground (its form paints `preview` #1E2022)
    // round the picture, not the light windows' grey.
    obs_display_set_background_color(window->GetDisplay(), 0x1E2022);
#endif
    obs_display_add_draw_callback(window->GetDisplay(), OBSBasic::RenderMain, this);
    struct obs_video_info ovi;
    // If libobs has no video info yet, the layout is left as it is until the next ResetVideo.
    if (obs_get_video_info(&ovi)) ResizePreview(ovi.base_width, ovi.base_height);
  };
  connect(form->preview, &OBSQTDisplay::DisplayCreated, this, addDisplay);
  // The display may already exist when the form was shown early.
  if (form->preview->GetDisplay()) addDisplay(form->preview);

  // Both the window flag and the menu check are set, so the two agree from the start.
  if (config_get_bool(global, "BasicWindow", "AlwaysOnTop")) {
    SetAlwaysOnTop(this, true);
    form->actionAlwaysOnTop->setChecked(true);
  }

  {
    ProfileScope("OBSBasic::Load");
    saveSuspendCount--;
    CreateDefaultScene(false);
    saveSuspendCount++;
  }

  // initialized is set only after every step above has run without throwing.
  initialized = true;
  OBSInitFinish();
}

// Creates the profile directory, then opens or creates basic.ini in it. Returns false after an
// error box at the first failure.
bool OBSBasic::InitBasicConfig() {
  ProfileScope("OBSBasic::InitBasicConfig");
  char configPath[512];
  int ret = GetProfilePath(configPath, sizeof(configPath), "");
  if (ret <= 0) {
    OBSErrorBox(nullptr, "Failed to get profile path");
    return false;
  }
  if (os_mkdirs(configPath) == MKDIR_ERROR) {
    OBSErrorBox(this, "Failed to create profile path");
    return false;
  }
  ret = GetProfilePath(configPath, sizeof(configPath), "basic.ini");
  if (ret <= 0) {
    OBSErrorBox(nullptr, "Failed to get base.ini path");
    return false;
  }
  // Closes a profile config that is already open, so a second call opens the new file in its
  // place.
  if (profileConfig) config_close(profileConfig);
  profileConfig = nullptr;
  int code = config_open(&profileConfig, configPath, CONFIG_OPEN_ALWAYS);
  if (code != CONFIG_SUCCESS) {
    OBSErrorBox(nullptr, "Failed to open basic.ini: %d", code);
    return false;
  }
  // A missing General/Name is filled from the global Basic/Profile, or left empty, and written to
  // the file at once.
  if (!config_get_string(profileConfig, "General", "Name")) {
    const char* name = config_get_string(App()->GlobalConfig(), "Basic", "Profile");
    config_set_string(profileConfig, "General", "Name", name ? name : "");
    SaveConfigOwnerOnly(profileConfig, configPath);
  }
  return InitBasicConfigDefaults();
}

bool OBSBasic::InitBasicConfigDefaults() {
  std::vector<MonitorInfo> monitors;
  GetMonitors(monitors);
  if (monitors.empty()) {
    OBSErrorBox(nullptr, "There appears to be no monitors.  Er, this technically shouldn't be possible.");
    return false;
  }
  config_t* c = profileConfig;
  // Converts an old 1-based RecTrackIndex into the RecTracks bit mask. Index 3 becomes 1<<2 = 4;
  // out-of-range indexes such as 0 or 40 become 1 (track 1). The old key is then removed and the
  // file saved, so this runs only once.
  if (config_has_user_value(c, "AdvOut", "RecTrackIndex") && !config_has_user_value(c, "AdvOut", "RecTracks")) {
    uint64_t track = config_get_uint(c, "AdvOut", "RecTrackIndex");
    track = track >= 1 && track <= 32 ? 1ULL << (track - 1) : 1;
    config_set_uint(c, "AdvOut", "RecTracks", track);
    config_remove_value(c, "AdvOut", "RecTrackIndex");
    SaveConfigOwnerOnly(c, ProfileFilePath("basic.ini"));
  }
  // With kAsFans the default base and output size is 1024x768 instead of 1280x720.
  const bool asFans = switches::HasSwitch(switches::kAsFans);
  const uint32_t cx = asFans ? 1024 : 1280;
  const uint32_t cy = asFans ? 768 : 720;
  const std::string videoPath = GetDefaultVideoSavePath();
  // The config_set_default_* calls set only the values used when basic.ini has no user value, so
  // no saved setting is overwritten here.
  config_set_default_string(c, "Output", "Mode", "Advanced");
  config_set_default_string(c, "SimpleOutput", "FilePath", videoPath.c_str());
  config_set_default_string(c, "SimpleOutput", "RecFormat", "flv");
  config_set_default_uint(c, "SimpleOutput", "VBitrate", 2000);
  config_set_default_uint(c, "SimpleOutput", "ABitrate", 160);
  config_set_default_bool(c, "SimpleOutput", "UseAdvanced", false);
  config_set_default_string(c, "SimpleOutput", "Preset", "veryfast");
  config_set_default_string(c, "SimpleOutput", "RecQuality", "Stream");
  config_set_default_string(c, "SimpleOutput", "RecEncoder", "x264");
  config_set_default_bool(c, "AdvOut", "ApplyServiceSettings", true);
  config_set_default_bool(c, "AdvOut", "UseRescale", false);
  config_set_default_uint(c, "AdvOut", "TrackIndex", 1);
  config_set_default_string(c, "AdvOut", "Encoder", "obs_x264");
  config_set_default_string(c, "AdvOut", "RecType", "Standard");
  config_set_default_string(c, "AdvOut", "RecFilePath", videoPath.c_str());
  config_set_default_string(c, "AdvOut", "RecFormat", "mp4");
  config_set_default_bool(c, "AdvOut", "RecUseRescale", false);
  config_set_default_uint(c, "AdvOut", "RecTracks", 1);
  config_set_default_string(c, "AdvOut", "RecEncoder", "none");
  config_set_default_bool(c, "AdvOut", "FFOutputToFile", true);
  config_set_default_string(c, "AdvOut", "FFFilePath", videoPath.c_str());
  config_set_default_string(c, "AdvOut", "FFExtension", "mp4");
  config_set_default_uint(c, "AdvOut", "FFVBitrate", 2500);
  config_set_default_bool(c, "AdvOut", "FFUseRescale", false);
  config_set_default_uint(c, "AdvOut", "FFABitrate", 160);
  config_set_default_uint(c, "AdvOut", "FFAudioTrack", 1);
  for (const char* key : {"Track1Bitrate", "Track2Bitrate", "Track3Bitrate", "Track4Bitrate"})
    config_set_default_uint(c, "AdvOut", key, 128);
  config_set_default_uint(c, "Video", "BaseCX", cx);
  config_set_default_uint(c, "Video", "BaseCY", cy);
  config_set_default_bool(c, "Output", "DelayEnable", false);
  config_set_default_uint(c, "Output", "DelaySec", 20);
  config_set_default_bool(c, "Output", "DelayPreserve", true);
  config_set_default_bool(c, "Output", "Reconnect", true);
  config_set_default_uint(c, "Output", "RetryDelay", 5);
  config_set_default_uint(c, "Output", "MaxRetries", 2);
  config_set_default_uint(c, "Video", "OutputCX", cx);
  config_set_default_uint(c, "Video", "OutputCY", cy);
  // FPSType 1 makes GetConfigFPS use the integer rate. The effective default is therefore FPSInt
  // 25, not FPSCommon 30.
  config_set_default_uint(c, "Video", "FPSType", 1);
  config_set_default_string(c, "Video", "FPSCommon", "30");
  config_set_default_uint(c, "Video", "FPSInt", 25);
  config_set_default_uint(c, "Video", "FPSNum", 30);
  config_set_default_uint(c, "Video", "FPSDen", 1);
  config_set_default_string(c, "Video", "ScaleType", "bicubic");
  // I420 is the default only with link-mic and without the degrade switch; every other case gets
  // NV12.
  const bool i420 = switches::HasSwitch(switches::kLinkMic) && !switches::HasSwitch(switches::kDegrade);
  config_set_default_string(c, "Video", "ColorFormat", i420 ? "I420" : "NV12");
  config_set_default_string(c, "Video", "ColorSpace", "601");
  config_set_default_string(c, "Video", "ColorRange", "Partial");
  config_set_default_uint(c, "Audio", "SampleRate", 44100);
  config_set_default_string(c, "Audio", "ChannelSetup", "Stereo");
  return true;
}

void OBSBasic::GetFPSCommon(uint32_t& num, uint32_t& den) const {
  const FrameRate rate = FrameRateCommon(profileConfig);
  num = rate.num;
  den = rate.den;
}

// A zero rate in basic.ini falls back to the common rate instead of reaching
// libobs as a zero frame time.
void OBSBasic::GetConfigFPS(uint32_t& num, uint32_t& den) const {
  // Type 1 selects the integer rate, type 2 the fraction, and any other value (including 0) the
  // common-rate entry.
  const uint64_t type = config_get_uint(profileConfig, "Video", "FPSType");
  const FrameRate rate = type == 1   ? FrameRateInteger(profileConfig)
                         : type == 2 ? FrameRateFraction(profileConfig)
                                     : FrameRateCommon(profileConfig);
  num = rate.num;
  den = rate.den;
}

// Builds an obs_video_info from basic.ini and applies it, returning an OBS_VIDEO_* code. Zero
// sizes are replaced and written back to the config. A zero frame rate is rejected without calling
// libobs. The preview layout is resized only on success.
int OBSBasic::ResetVideo() {
  ProfileScope("OBSBasic::ResetVideo");
  struct obs_video_info ovi {};
  GetConfigFPS(ovi.fps_num, ovi.fps_den);
  const char* colorFormat = config_get_string(profileConfig, "Video", "ColorFormat");
  const char* colorSpace = config_get_string(profileConfig, "Video", "ColorSpace");
  const char* colorRange = config_get_string(profileConfig, "Video", "ColorRange");
  ovi.graphics_module = App()->GetRenderModule();
  ovi.base_width = static_cast<uint32_t>(config_get_uint(profileConfig, "Video", "BaseCX"));
  ovi.base_height = static_cast<uint32_t>(config_get_uint(profileConfig, "Video", "BaseCY"));
  ovi.output_width = static_cast<uint32_t>(config_get_uint(profileConfig, "Video", "OutputCX"));
  ovi.output_height = static_cast<uint32_t>(config_get_uint(profileConfig, "Video", "OutputCY"));
  ovi.output_format = GetVideoFormatFromName(colorFormat);
  // Only "601" selects 601, and only "Full" selects full range. Null or any other text gives 709
  // and partial range.
  ovi.colorspace = colorSpace && astrcmpi(colorSpace, "601") == 0 ? VIDEO_CS_601 : VIDEO_CS_709;
  ovi.range = colorRange && astrcmpi(colorRange, "Full") == 0 ? VIDEO_RANGE_FULL : VIDEO_RANGE_PARTIAL;
  ovi.adapter = 0;
  ovi.gpu_conversion = true;
  ovi.scale_type = GetScaleType(config_get_string(profileConfig, "Video", "ScaleType"));

  // A zero in either base dimension gives 1920x1080. The value is stored in profileConfig in
  // memory; this function does not write the file.
  if (ovi.base_width == 0 || ovi.base_height == 0) {
    ovi.base_width = 1920;
    ovi.base_height = 1080;
    config_set_uint(profileConfig, "Video", "BaseCX", 1920);
    config_set_uint(profileConfig, "Video", "BaseCY", 1080);
  }
  // A zero output size copies the base size, so base 1920x1080 yields output 1920x1080 with no
  // scaling.
  if (ovi.output_width == 0 || ovi.output_height == 0) {
    ovi.output_width = ovi.base_width;
    ovi.output_height = ovi.base_height;
    config_set_uint(profileConfig, "Video", "OutputCX", ovi.base_width);
    config_set_uint(profileConfig, "Video", "OutputCY", ovi.base_height);
  }
  if (ovi.fps_num == 0 || ovi.fps_den == 0) {
    blog(LOG_WARNING, "ResetVideo: frame rate %u/%u in basic.ini is invalid", ovi.fps_num, ovi.fps_den);
    return OBS_VIDEO_INVALID_PARAM;
  }
  // libobs crashes on an empty module name: that is a module that isn't there.
  int ret = ovi.graphics_module && *ovi.graphics_module ? obs_reset_video(&ovi) : OBS_VIDEO_MODULE_NOT_FOUND;
  // While an output runs, the video keeps its old settings. The code is returned so that
  // ApplyVideoChange can roll back the config keys it changed.
  if (ret == OBS_VIDEO_CURRENTLY_ACTIVE) {
    struct obs_video_info running {};
    obs_get_video_info(&running);
    blog(LOG_WARNING,
         "ResetVideo refused while an output is active: video keeps %ux%u -> %ux%u @ %u/%u; basic.ini asks "
         "%ux%u -> %ux%u @ %u/%u",
         running.base_width, running.base_height, running.output_width, running.output_height, running.fps_num,
         running.fps_den, ovi.base_width, ovi.base_height, ovi.output_width, ovi.output_height, ovi.fps_num,
         ovi.fps_den);
    return ret;
  }
  if (ret != OBS_VIDEO_SUCCESS) {
    blog(LOG_ERROR, "obs_reset_video failed: %d", ret);
    return ret;
  }
  blog(LOG_INFO, "video reset: base %ux%u, output %ux%u, %u/%u fps, format %s", ovi.base_width, ovi.base_height,
       ovi.output_width, ovi.output_height, ovi.fps_num, ovi.fps_den, get_video_format_name(ovi.output_format));
  // The layout is recomputed for the new base size, so that RenderMain's scale matches it.
  ResizePreview(ovi.base_width, ovi.base_height);
  return OBS_VIDEO_SUCCESS;
}

bool OBSBasic::ResetAudio() {
  ProfileScope("OBSBasic::ResetAudio");
  struct obs_audio_info ai {};
  ai.samples_per_sec = static_cast<uint32_t>(config_get_uint(profileConfig, "Audio", "SampleRate"));
  const char* channels = config_get_string(profileConfig, "Audio", "ChannelSetup");
  // Only an exact, case-sensitive "Mono" gives mono; anything else, including null, is stereo.
  ai.speakers = channels && strcmp(channels, "Mono") == 0 ? SPEAKERS_MONO : SPEAKERS_STEREO;
  // No reset while the program transition mixes its two scenes' audio: the
  // fresh audio output then reached its buffering limit at once, libobs
  // logged the desync line again and each reset brought the next one, until
  // libobs's audio thread crashed. A fade under way is cut to its destination
  // first; libobs reports no end for a cut.
  OBSSourceAutoRelease transition = obs_get_output_source(0);
  OBSSourceAutoRelease destination =
      transition && obs_source_get_type(transition) == OBS_SOURCE_TYPE_TRANSITION
          ? obs_transition_get_source(transition, OBS_TRANSITION_SOURCE_B)
          : nullptr;
  // Only a transition on channel 0 has a destination. obs_transition_set with that destination
  // ends the fade as a cut.
  if (destination) {
    obs_transition_set(transition, destination);
    transitionRunning = false;
    blog(LOG_INFO, "transition to '%s' cut before the audio reset", obs_source_get_name(destination));
  }
  // Device threads may be pushing audio: the reset waits for them.
  bool ok = obs_additions_reset_audio(&ai);
  // audioResets counts successful resets only.
  if (ok) audioResets++;
  blog(ok ? LOG_INFO : LOG_ERROR, "audio reset: %u Hz, %s%s", ai.samples_per_sec,
       ai.speakers == SPEAKERS_MONO ? "mono" : "stereo", ok ? "" : " failed");
  return ok;
}

// Replaces the source on `channel` with a new source of type sourceId for deviceId. If the current
// source already uses deviceId, nothing changes. A null or "disabled" device leaves the channel
// empty.
void OBSBasic::ResetAudioDevice(const char* sourceId, const char* deviceId, const char* deviceDesc, int channel) {
  OBSSourceAutoRelease current = obs_get_output_source(channel);
  if (current) {
    OBSDataAutoRelease settings = obs_source_get_settings(current);
    const char* id = obs_data_get_string(settings, "device_id");
    if (id && deviceId && strcmp(id, deviceId) == 0) return;
  }
  // The old source is detached first. A failed creation below therefore leaves the channel empty
  // rather than on the old device.
  obs_set_output_source(channel, nullptr);
  if (!deviceId || strcmp(deviceId, "disabled") == 0) return;
  OBSDataAutoRelease settings = obs_data_create();
  obs_data_set_string(settings, "device_id", deviceId);
  OBSSourceAutoRelease source = obs_source_create(sourceId, deviceDesc, settings, nullptr);
  if (source) obs_set_output_source(channel, source);
}

// Returns true for fast enough CPUs. For example, 4 threads at 1400 MHz passes (above 1399). 2
// cores and 2 threads at exactly 3000 MHz fails both tests: too few threads for the first, and not
// above 3000 for the second.
bool OBSBasic::LowDelayChoice(int cores, int threads, double mhz) {
  return (mhz > 1399 && threads >= 4) || (mhz > 3000 && cores >= 2);
}

void OBSBasic::ResetOutputs() {
  ProfileScope("OBSBasic::ResetOutputs");
  // The link-mic output does not count as active here, but a handler whose
  // link-mic output runs is not thrown away under it either: it is updated.
  if (outputHandler && (outputHandler->Active() || outputHandler->LinkMicActive())) {
    outputHandler->Update();
  } else {
    // The old handler is destroyed before the new one is created, so the two never exist together.
    // If creation throws, outputHandler stays null and the error is rethrown to OBSInit's caller.
    outputHandler.reset();
    try {
      outputHandler.reset(CreateAdvancedOutputHandler(this));
    } catch (const char* error) {
      blog(LOG_ERROR, "%s", error);
      throw;
    }
  }
  // The low-delay choice is recomputed on every call, whether the handler was updated or replaced.
  int cores = 0, threads = 0;
  PerformanceManager::Instance()->GetCPUCoreNumbers(cores, threads);
  double mhz = PerformanceManager::Instance()->GetCPUFrequency();
  SetLowDelayConfig(LowDelayChoice(cores, threads, mhz));
}

void OBSBasic::ChangeFPS(int fps) {
  // FPSInt takes effect only while FPSType is 1, the default.
  ApplyVideoChange("ChangeFPS", {{"Video", "FPSInt"}},
                   [&] { config_set_uint(profileConfig, "Video", "FPSInt", static_cast<uint64_t>(fps)); });
}

void OBSBasic::ChangeTo1080p() {
  // The keys are listed so ApplyVideoChange can restore them if ResetVideo refuses the new
  // settings.
  ApplyVideoChange("ChangeTo1080p", {{"Video", "FPSInt"}, {"AdvOut", "Rescale"}, {"AdvOut", "RescaleRes"}}, [&] {
    config_set_uint(profileConfig, "Video", "FPSInt", 20);
    config_set_bool(profileConfig, "AdvOut", "Rescale", true);
    config_set_string(profileConfig, "AdvOut", "RescaleRes", "1920x1080");
  });
}

void OBSBasic::ChangeTo720p() {
  ApplyVideoChange("ChangeTo720p", {{"Video", "FPSInt"}, {"AdvOut", "Rescale"}, {"AdvOut", "RescaleRes"}}, [&] {
    config_set_uint(profileConfig, "Video", "FPSInt", 25);
    config_set_bool(profileConfig, "AdvOut", "Rescale", true);
    config_set_string(profileConfig, "AdvOut", "RescaleRes", "1280x720");
  });
}

// Records each listed key, runs `change`, then resets the video. On failure each key is restored:
// user values are written back as text, and keys without a user value are removed so their
// defaults apply again. On success ResetOutputs brings the outputs up to date. The return value
// tells which of the two happened.
bool OBSBasic::ApplyVideoChange(const char* what, const std::vector<std::pair<const char*, const char*>>& keys,
                                const std::function<void()>& change) {
  struct Saved {
    const char* section;
    const char* name;
    bool user;
    std::string value;
  };
  std::vector<Saved> saved;
  for (const auto& key : keys) {
    const bool user = config_has_user_value(profileConfig, key.first, key.second);
    // Without a user value this returns the default. The `user` flag, not this text, decides how
    // the key is restored.
    const char* value = config_get_string(profileConfig, key.first, key.second);
    saved.push_back({key.first, key.second, user, value ? value : ""});
  }
  change();
  const int ret = ResetVideo();
  if (ret != OBS_VIDEO_SUCCESS) {
    for (const Saved& s : saved) {
      if (s.user)
        config_set_string(profileConfig, s.section, s.name, s.value.c_str());
      else
        config_remove_value(profileConfig, s.section, s.name);
    }
    blog(LOG_WARNING, "%s: video reset failed (%d); basic.ini keeps the settings of the running video", what, ret);
    return false;
  }
  ResetOutputs();
  return true;
}

void OBSBasic::InitOBSCallbacks() {
  ProfileScope("OBSBasic::InitOBSCallbacks");
  signal_handler_t* handler = obs_get_signal_handler();
  // Each OBSSignal stays connected for as long as globalSignalHandlers holds it.
  globalSignalHandlers.push_back(std::make_shared<OBSSignal>(handler, "source_remove", SourceRemoved, this));
  globalSignalHandlers.push_back(std::make_shared<OBSSignal>(handler, "source_activate", SourceActivated, this));
  globalSignalHandlers.push_back(std::make_shared<OBSSignal>(handler, "source_deactivate", SourceDeactivated, this));
  globalSignalHandlers.push_back(std::make_shared<OBSSignal>(handler, "source_rename", SourceRenamed, this));
}

void OBSBasic::SourceRemoved(void*, calldata_t*) {}
void OBSBasic::SourceRenamed(void*, calldata_t*) {}

// Builds two closed outlines in the graphics context: a unit square from 0 to 1, used for the
// backdrop, and a square from -1 to 1 stored as handleSquare. The fifth vertex returns to the
// first to close each loop.
void OBSBasic::InitPrimitives() {
  ProfileScope("OBSBasic::InitPrimitives");
  obs_enter_graphics();
  gs_render_start(true);
  gs_vertex2f(0.0f, 0.0f);
  gs_vertex2f(0.0f, 1.0f);
  gs_vertex2f(1.0f, 1.0f);
  gs_vertex2f(1.0f, 0.0f);
  gs_vertex2f(0.0f, 0.0f);
  gs_vertbuffer_t* box = gs_render_save();
  gs_render_start(true);
  gs_vertex2f(-1.0f, -1.0f);
  gs_vertex2f(1.0f, -1.0f);
  gs_vertex2f(1.0f, 1.0f);
  gs_vertex2f(-1.0f, 1.0f);
  gs_vertex2f(-1.0f, -1.0f);
  handleSquare = gs_render_save();
  obs_leave_graphics();
  // Published last: the draw callback tests it without the graphics lock.
  __atomic_store_n(&boxOutline, box, __ATOMIC_RELEASE);
}

void OBSBasic::ResizePreview(uint32_t cx, uint32_t cy) {
  if (!cx || !cy) return;
  const qreal ratio = form->preview->devicePixelRatioF();
  int width = static_cast<int>(std::floor(form->preview->width() * ratio + 0.5));
  int height = static_cast<int>(std::floor(form->preview->height() * ratio + 0.5));
  const PreviewFit fit = FitPreview(width, height, cx, cy);
  previewScale = fit.scale;
  previewX = fit.originX;
  previewY = fit.originY;
  const int widgetWidth = width;
  const int widgetHeight = height;
  previewSnapshot.SetGeometry({previewX, previewY, previewScale, widgetWidth, widgetHeight});
  // The ratio is rounded to a whole number: 1.25 becomes 1 and 1.5 becomes 2.
  previewState.SetLayout(previewScale, previewX, previewY, static_cast<int>(std::lround(ratio)));
}

void OBSBasic::DrawBackdrop(float cx, float cy) {
  // Until InitPrimitives has published the outline, nothing is drawn.
  gs_vertbuffer_t* box = __atomic_load_n(&boxOutline, __ATOMIC_ACQUIRE);
  if (!box) return;
  gs_effect_t* solid = obs_get_base_effect(OBS_EFFECT_SOLID);
  gs_eparam_t* color = gs_effect_get_param_by_name(solid, "color");
  gs_technique_t* tech = gs_effect_get_technique(solid, "Solid");
  vec4 black;
  vec4_set(&black, 0.0f, 0.0f, 0.0f, 1.0f);
  gs_effect_set_vec4(color, &black);
  gs_technique_begin(tech);
  gs_technique_begin_pass(tech, 0);
  gs_matrix_push();
  gs_matrix_identity();
  gs_matrix_scale3f(cx, cy, 1.0f);
  gs_load_vertexbuffer(box);
  gs_draw(GS_TRISTRIP, 0, 0);
  gs_matrix_pop();
  gs_technique_end_pass(tech);
  gs_technique_end(tech);
  // Unbinds the outline so that later draws do not pick it up.
  gs_load_vertexbuffer(nullptr);
}

// Runs on the graphics thread for each frame of the display. A remote source in the snapshot takes
// the whole preview, fitted by FitRemoteLayout. Otherwise the scene is drawn at the snapshot's
// scale and origin, and the editing overlay is drawn over it in widget pixels.
void OBSBasic::RenderMain(void* data, uint32_t cx, uint32_t cy) {
  auto* window = static_cast<OBSBasic*>(data);
  struct obs_video_info ovi;
  if (!obs_get_video_info(&ovi)) return;

  // Also covers the scene editing's reads of the snapshot below.
  PreviewSnapshot::DrawScope drawing(window->previewSnapshot);
  if (OBSSource remote = window->previewSnapshot.ReadRemote()) {
    const RemoteLayoutFit fit =
        FitRemoteLayout(cx, cy, obs_source_get_width(remote), obs_source_get_height(remote));
    gs_viewport_push();
    gs_projection_push();
    gs_ortho(0.0f, float(fit.sourceWidth), 0.0f, float(fit.sourceHeight), -100.0f, 100.0f);
    gs_set_viewport(fit.x, fit.y, fit.width, fit.height);
    obs_source_video_render(remote);
    gs_projection_pop();
    gs_viewport_pop();
    return;
  }

  OBSSource scene;
  PreviewSnapshot::Geometry geometry;
  window->previewSnapshot.Read(scene, geometry);

  // For example, base 1920x1080 at scale 0.5 gives 960x540; fractions are truncated. The sizes are
  // also stored on the window.
  const int drawnWidth = int(ovi.base_width * geometry.scale);
  const int drawnHeight = int(ovi.base_height * geometry.scale);
  window->drawnWidth = drawnWidth;
  window->drawnHeight = drawnHeight;
  if (drawnWidth <= 0 || drawnHeight <= 0) return;  // a preview too small to draw in

  gs_viewport_push();
  gs_projection_push();
  gs_ortho(0.0f, float(ovi.base_width), 0.0f, float(ovi.base_height), -100.0f, 100.0f);
  gs_set_viewport(geometry.originX, geometry.originY, drawnWidth, drawnHeight);

  window->DrawPreviewBackground();
  if (scene) obs_source_video_render(scene);

  gs_load_vertexbuffer(nullptr);
  // The projection switches to widget pixels with the scene's corner at 0,0, covering the whole
  // widget. Together with the reset viewport, this lets the editing overlay draw outside the scene
  // area.
  gs_ortho(float(-geometry.originX), float(geometry.widgetWidth - geometry.originX), float(-geometry.originY),
           float(geometry.widgetHeight - geometry.originY), -100.0f, 100.0f);
  gs_reset_viewport();
  // The widget outlives this callback: the destructor removes the callback first.
  window->form->preview->DrawSceneEditing();

  gs_projection_pop();
  gs_viewport_pop();

  // The flag is a function-level static, so the line is logged once per process, not once per
  // window.
  static std::atomic<bool> firstFrameLogged{false};
  if (!firstFrameLogged.exchange(true)) blog(LOG_INFO, "first preview frame rendered");
}

// Keeps the libobs display, the widget's visibility and previewShown in step.
void OBSBasic::EnablePreviewDisplay(bool enable) {
  obs_display_set_enabled(form->preview->GetDisplay(), enable);
  form->preview->setVisible(enable);
  previewShown = enable;
}
