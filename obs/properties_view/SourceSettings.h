// Changing a source's settings from the UI thread.
#pragma once

#include <obs.h>

// Applies `changes` to the source's settings and updates it, as
// obs_source_update does, but for a video source on the graphics thread,
// waiting until it is done: libobs runs a video source's update later, on
// the graphics thread, from the source's own settings object, and has no
// lock on it. Applied from the UI thread, the new values (strings
// reallocated, items moved) would be written while that update reads the
// same object; applied on the graphics thread, both happen there in turn.
// Other sources are updated at once. When the call returns, the source's
// settings hold the changes.
// Thread: UI thread, holding neither the graphics context nor a scene or
// source lock of libobs (the graphics thread needs them for its frame before
// it runs the update): never inside obs_enter_graphics, obs_enum_* or
// obs_scene_enum_items callbacks.
void UpdateSourceSettings(obs_source_t* source, obs_data_t* changes);

// UpdateSourceSettings as a properties view's update callback (`source` is
// the view's object).
void UpdateSourceSettingsOf(void* source, obs_data_t* changes);

// As UpdateSourceSettings, but the source's settings are cleared first
// (obs_source_reset_settings): afterwards they hold `settings` and the
// defaults only.
void ResetSourceSettings(obs_source_t* source, obs_data_t* settings);

// Applies `changes` to the source's settings where libobs reads them, as
// UpdateSourceSettings, without updating the source (an editor's change that
// notifies nobody).
void StoreSourceSettings(obs_source_t* source, obs_data_t* changes);

// Sets the autoselect values of the source's settings (what the source found
// it can use) on `into`, read where libobs writes them.
void ReadSourceAutoselect(obs_source_t* source, obs_data_t* into);

// A new settings object (the caller releases it) with the values, the
// defaults and the autoselect values of `settings`: an editor changes the copy and hands it over with
// UpdateSourceSettings instead of writing the source's own object.
// Thread: any, while nothing writes `settings`.
obs_data_t* CopySourceSettings(obs_data_t* settings);
