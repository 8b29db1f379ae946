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
