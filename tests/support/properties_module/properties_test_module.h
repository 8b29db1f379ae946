// The source types of the properties test module and how a test reads what
// they saw. The module is a real libobs module (opened with
// obs_open_module); this header only names its types and settings.
//
// "pv_test_source": one property of each kind 1 to 11 and their variants, in
//   this order: bool, bool_disabled, need_beautify, int, int_slider,
//   int_disabled, float, float_slider, float_zero_step, float_huge_span,
//   text, password, multiline, text_hidden, path_file, path_save, path_dir,
//   list_int, list_float, list_string, list_string_edit (libobs 29 takes editable lists of
//   strings only),
//   color, button_true, button_false, font, elist_strings, elist_files,
//   elist_media, frame_rate, group (kind 12), color_alpha (kind 13).
// "pv_test_source_deferred": the same list with deferred update.
// "pv_test_empty": no properties.
// "pv_test_fps_single": one frame rate whose only range is 2997/100.
//
// "pv_test_interactive": a video source of "width" x "height" pixels (1280
//   x 720 by default) that takes interaction and records every
//   obs_source_send_* call; proc handler "void pv_test_interactions(out
//   string log)" gives the calls as lines, "void pv_test_interactions_clear()"
//   forgets them. Line forms:
//     click x y mods button up count | move x y mods leave |
//     wheel x y mods dx dy | focus on | key mods text nmods scan vkey up
// Filter types, registered in this order, with the output flags in their
//   names: "pv_test_filter_video" (video), "pv_test_filter_audio" (audio),
//   "pv_test_filter_async" (video | asynchronous), "pv_test_filter_av" (video
//   | audio); each passes its input through unchanged.
//
// Every property's modified callback returns true when the settings string
// "test_rebuild" equals the property's name.
// Proc handler of each source: "void pv_test_counts(out int updates,
// out int button_true, out int button_false)".
// Thread: libobs calls the module from the UI thread (properties, buttons)
// and from the video thread (deferred updates of video sources).
#pragma once

namespace pv_test {

constexpr const char* kSourceId = "pv_test_source";
constexpr const char* kDeferredSourceId = "pv_test_source_deferred";
constexpr const char* kEmptySourceId = "pv_test_empty";
constexpr const char* kSingleRateSourceId = "pv_test_fps_single";
constexpr const char* kInteractiveSourceId = "pv_test_interactive";
constexpr const char* kVideoFilterId = "pv_test_filter_video";
constexpr const char* kAudioFilterId = "pv_test_filter_audio";
constexpr const char* kAsyncFilterId = "pv_test_filter_async";
constexpr const char* kAudioVideoFilterId = "pv_test_filter_av";
constexpr const char* kRebuildSetting = "test_rebuild";
constexpr const char* kButtonTrueDescription = "Button (true)";
constexpr const char* kButtonClickedTextDescription = "Text (after button)";

}  // namespace pv_test
