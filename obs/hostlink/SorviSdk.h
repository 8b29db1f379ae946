// Scene, service and audio-source helpers for the live session. UI thread
// only; the main window is reached through get_obs_basic().
#pragma once

#include <list>
#include <string>

#include <obs.hpp>

class IHostLinkMainWindow;

namespace sorvi_sdk {

// The studio main window, or null when there is none.
IHostLinkMainWindow* get_obs_basic();

void set_rtmp_url(const std::string& url);
std::string get_rtmp_url();
void service_set_config(const std::string& json);

OBSSource add_source_to_scene(OBSScene scene, const char* id, const char* name, bool add_existing);
OBSSource add_source_to_current_scene(const char* id, const char* name, bool add_existing);
bool add_source_to_scene(const std::string& id);
bool is_source_name_exist(const std::wstring& name);
std::wstring get_current_scean_name();

void check_add_input_audio_sources_to_scene(OBSScene scene, bool mute);
void check_add_output_audio_sources_to_scene(OBSScene scene, bool mute);
void check_add_all_audio_sources_to_scene(OBSScene scene);
std::list<std::string> get_mic_list();

// A new microphone source added by check_add_input_audio_sources_to_scene is
// handed to the handler (sorvi-live sets one that adds noise suppression
// while its main window exists); without a handler nothing happens.
using NoiseSuppressionHandler = void (*)(OBSSource source);
void set_noise_suppression_handler(NoiseSuppressionHandler handler);
void add_noise_suppression_to_source(OBSSource source);

}  // namespace sorvi_sdk
