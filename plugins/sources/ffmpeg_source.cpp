// "ffmpeg_source": a local media file or a network stream, decoded with
// libavformat/libavcodec (audio and video).
// Settings: "is_local_file" (bool), "local_file" (path), "input" (network
// URL), "looping", "clear_on_media_end", "audio_monitor" (also monitor the
// sound on the default output).
//
// Network input is opened with the FFmpeg protocol whitelist
// rtmp,rtmps,http,https,tcp,tls,crypto,hls; any other protocol (file://,
// concat:, a plain path ...) is refused with a logged error. Local files are
// opened with the file protocol alone.
//
// Reports: the signal "av_frame" (calldata: ptr "source", int "kind", bool
// "flag") with kind 1: flag true while pictures arrive (at most every 250 ms),
// false when the input cannot be opened or breaks off; the same report goes
// to obs_source_set_av_frame_callback of the libobs additions when built in.
// The end of the input is signalled with libobs's "media_ended".
#include <obs-module.h>
#include <obs-additions.h>
#include <util/platform.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#ifdef SORVI_HAVE_OBS_ADDITIONS
#include <obs-additions-emit.h>
#endif

#include "sources/ffmpeg_media_reader.h"
#include "sources/source_threads.h"
#include "sources/media_input_policy.h"
#include "sources/source_types.h"

namespace sorvi_plugins {
namespace {

// Per-source state that libobs passes back as data; url, whitelist and looping describe the
// running reader, so MediaUpdate can tell whether a restart is needed.
struct MediaSource {
  obs_source_t* source = nullptr;
  std::string url, whitelist;
  bool looping = false;
  // Atomic because the ended callback reads it on the reader's thread.
  std::atomic<bool> clear_on_end{true};
  std::mutex control_mutex;  // serialises update, restart and stop
  // Written by the reader's callbacks and by the controls, and read by media_get_state.
  std::atomic<int> state{OBS_MEDIA_STATE_NONE};
  // Time of the last true av_frame report; starting at 0 makes the first picture report at once.
  std::atomic<uint64_t> last_report_ns{0};
  // Updates run on libobs's video thread, media controls on the UI thread.
  std::mutex reader_mutex;
  std::unique_ptr<FFmpegMediaReader> reader;
};

// Takes the reader out under reader_mutex and destroys it after the lock is released, so the
// duration and time queries are not held up while the old thread finishes.
void StopReader(MediaSource* s) {
  std::unique_ptr<FFmpegMediaReader> old;
  {
    std::lock_guard<std::mutex> lock(s->reader_mutex);
    old = std::move(s->reader);
  }
  old.reset();  // joins the reader thread outside the lock
}

void EmitAvFrame(obs_source_t* source, bool flag) {
  calldata_t cd;
  calldata_init(&cd);
  calldata_set_ptr(&cd, "source", source);
  calldata_set_int(&cd, "kind", 1);
  calldata_set_bool(&cd, "flag", flag);
  signal_handler_signal(obs_source_get_signal_handler(source), "av_frame", &cd);
  calldata_free(&cd);
#ifdef SORVI_HAVE_OBS_ADDITIONS
  obs_additions_emit_av_frame(source, 1, flag);
#endif
}

// Always stops any old reader first; with no URL, or when SourceThreads::CanStart is false, it
// ends with no reader and state NONE. The callbacks hold s as a raw pointer, which stays valid
// because MediaDestroy stops the reader before deleting s.
void StartReader(MediaSource* s) {
  StopReader(s);
  s->state = OBS_MEDIA_STATE_NONE;
  if (s->url.empty() || !SourceThreads::CanStart()) return;
  obs_source_t* source = s->source;
  FFmpegMediaReader::Callbacks cb;
  cb.video = [s, source](const obs_source_frame& f) {
    obs_source_output_video(source, &f);
    const uint64_t now = os_gettime_ns();
    // Unsigned difference; reports at most once per 250 ms while pictures arrive.
    if (now - s->last_report_ns.load() >= 250000000ULL) {
      s->last_report_ns = now;
      EmitAvFrame(source, true);
    }
  };
  cb.audio = [source](const obs_source_audio& a) { obs_additions_output_audio(source, &a); };
  cb.opened = [s, source] {
    s->state = OBS_MEDIA_STATE_PLAYING;
    obs_source_media_started(source);
  };
  cb.failed = [s, source](const std::string& why) {
    blog(LOG_ERROR, "[ffmpeg_source '%s'] %s", obs_source_get_name(source), why.c_str());
    s->state = OBS_MEDIA_STATE_ERROR;
    EmitAvFrame(source, false);
  };
  cb.ended = [s, source] {
    s->state = OBS_MEDIA_STATE_ENDED;
    if (s->clear_on_end) obs_source_output_video(source, nullptr);
    obs_source_media_ended(source);
  };
  // Set before the thread starts, so opened or failed from the thread always replace it.
  s->state = OBS_MEDIA_STATE_OPENING;
  auto reader = std::make_unique<FFmpegMediaReader>(s->url, s->whitelist, s->looping, std::move(cb));
  reader->Start();
  // Published only after Start, and under reader_mutex for the duration and time queries.
  std::lock_guard<std::mutex> lock(s->reader_mutex);
  s->reader = std::move(reader);
}

void MediaUpdate(void* data, obs_data_t* settings) {
  auto* s = static_cast<MediaSource*>(data);
  // control_mutex keeps this update, restart, stop and the registered shutdown stop from running
  // at once.
  std::lock_guard<std::mutex> control(s->control_mutex);
  const bool local = obs_data_get_bool(settings, "is_local_file");
  std::string url, whitelist;
  if (local) {
    url = obs_data_get_string(settings, "local_file");
    whitelist = kLocalProtocolWhitelist;
  } else {
    url = obs_data_get_string(settings, "input");
    whitelist = kNetworkProtocolWhitelist;
    std::string reason;
    // An empty URL is not checked; it falls through to StartReader, which starts nothing.
    if (!url.empty() && !NetworkInputAllowed(url, &reason)) {
      blog(LOG_ERROR, "[ffmpeg_source '%s'] network input refused: %s", obs_source_get_name(s->source),
           reason.c_str());
      StopReader(s);
      // With the URL forgotten, the next allowed URL always differs from it and starts a reader.
      s->url.clear();
      s->state = OBS_MEDIA_STATE_ERROR;
      obs_source_output_video(s->source, nullptr);
      EmitAvFrame(s->source, false);
      return;
    }
  }
  const bool looping = obs_data_get_bool(settings, "looping");
  s->clear_on_end = obs_data_get_bool(settings, "clear_on_media_end");
  // Monitoring is only turned on here, never turned off.
  if (obs_data_get_bool(settings, "audio_monitor"))
    obs_source_set_monitoring_type(s->source, OBS_MONITORING_TYPE_MONITOR_AND_OUTPUT);
  bool running;
  {
    std::lock_guard<std::mutex> lock(s->reader_mutex);
    running = s->reader != nullptr;
  }
  // running means a reader object exists, even one whose input has ended, so unchanged settings
  // after the end do not replay the input.
  if (url == s->url && whitelist == s->whitelist && looping == s->looping && running) return;
  s->url = url;
  s->whitelist = whitelist;
  s->looping = looping;
  // Clears the old picture before the new input starts.
  obs_source_output_video(s->source, nullptr);
  StartReader(s);
}

void* MediaCreate(obs_data_t* settings, obs_source_t* source) {
  auto* s = new MediaSource;
  s->source = source;
  // Declares the signal that EmitAvFrame raises.
  signal_handler_add(obs_source_get_signal_handler(source), "void av_frame(ptr source, int kind, bool flag)");
  // The registered action stops the reader under control_mutex, as media_stop does.
  SourceThreads::Add(s, [s] {
    std::lock_guard<std::mutex> control(s->control_mutex);
    StopReader(s);
  });
  MediaUpdate(s, settings);
  return s;
}

void MediaDestroy(void* data) {
  auto* s = static_cast<MediaSource*>(data);
  // Unregistered first, since the registered action uses s.
  SourceThreads::Remove(s);
  StopReader(s);
  delete s;
}

void MediaDefaults(obs_data_t* settings) {
  obs_data_set_default_bool(settings, "is_local_file", true);
  obs_data_set_default_bool(settings, "looping", false);
  obs_data_set_default_bool(settings, "clear_on_media_end", true);
  obs_data_set_default_bool(settings, "audio_monitor", false);
}

bool LocalChanged(obs_properties_t* props, obs_property_t*, obs_data_t* settings) {
  const bool local = obs_data_get_bool(settings, "is_local_file");
  obs_property_set_visible(obs_properties_get(props, "local_file"), local);
  // Looping is offered only for local files; returning true refreshes the properties view.
  obs_property_set_visible(obs_properties_get(props, "looping"), local);
  obs_property_set_visible(obs_properties_get(props, "input"), !local);
  return true;
}

obs_properties_t* MediaProperties(void*) {
  obs_properties_t* props = obs_properties_create();
  obs_property_t* local = obs_properties_add_bool(props, "is_local_file", obs_module_text("LocalFile"));
  obs_property_set_modified_callback(local, LocalChanged);
  obs_properties_add_path(props, "local_file", obs_module_text("LocalFile"), OBS_PATH_FILE,
                          obs_module_text("MediaFileFilter"), nullptr);
  obs_properties_add_bool(props, "looping", obs_module_text("Loop"));
  obs_properties_add_text(props, "input", obs_module_text("Input"), OBS_TEXT_DEFAULT);
  obs_properties_add_bool(props, "clear_on_media_end", obs_module_text("ClearOnMediaEnd"));
  obs_properties_add_bool(props, "audio_monitor", obs_module_text("MonitorAudio"));
  return props;
}

}  // namespace

void RegisterFFmpegSource() {
  obs_source_info info = {};
  SourceThreads::StopAllAtShutdown(&info);
  info.id = "ffmpeg_source";
  info.type = OBS_SOURCE_TYPE_INPUT;
  info.output_flags = OBS_SOURCE_ASYNC_VIDEO | OBS_SOURCE_AUDIO | OBS_SOURCE_DO_NOT_DUPLICATE |
                      OBS_SOURCE_CONTROLLABLE_MEDIA;
  info.get_name = [](void*) -> const char* { return "Media Source"; };
  info.create = MediaCreate;
  info.destroy = MediaDestroy;
  info.update = MediaUpdate;
  info.get_defaults = MediaDefaults;
  info.get_properties = MediaProperties;
  info.icon_type = OBS_ICON_TYPE_MEDIA;
  info.media_get_state = [](void* d) { return obs_media_state(static_cast<MediaSource*>(d)->state.load()); };
  // Restart replays the input from the start even when the settings are unchanged.
  info.media_restart = [](void* d) {
    auto* s = static_cast<MediaSource*>(d);
    std::lock_guard<std::mutex> control(s->control_mutex);
    StartReader(s);
  };
  info.media_stop = [](void* d) {
    auto* s = static_cast<MediaSource*>(d);
    std::lock_guard<std::mutex> control(s->control_mutex);
    StopReader(s);
    // Set after the join, so no callback of the old reader can overwrite STOPPED.
    s->state = OBS_MEDIA_STATE_STOPPED;
    obs_source_output_video(s->source, nullptr);
  };
  // Without a reader, both the duration and time queries give 0.
  info.media_get_duration = [](void* d) {
    auto* s = static_cast<MediaSource*>(d);
    std::lock_guard<std::mutex> lock(s->reader_mutex);
    return s->reader ? s->reader->duration_ms() : int64_t(0);
  };
  info.media_get_time = [](void* d) {
    auto* s = static_cast<MediaSource*>(d);
    std::lock_guard<std::mutex> lock(s->reader_mutex);
    return s->reader ? s->reader->position_ms() : int64_t(0);
  };
  obs_register_source(&info);
}

}  // namespace sorvi_plugins
