/*
 * Carries every change to a source's settings object to the thread where libobs reads it. Each
 * public function wraps its libobs call in a lambda and passes it through OnSettingsThread and
 * RunWork to obs_additions_run_at_source_settings. CopySourceSettings is the exception: it builds
 * a detached object (defaults, then user values, then autoselect values) that an editor changes
 * freely. The editor then hands that object back through UpdateSourceSettings.
 */
#include "SourceSettings.h"

#include <obs.hpp>

#include "obs-additions.h"

#include <functional>

namespace {

// C-style trampoline: `param` is the address of the std::function parameter of OnSettingsThread,
// so it points into that call's frame and is valid only while that call runs.
void RunWork(void* param) { (*static_cast<std::function<void()>*>(param))(); }

// Runs `work` where libobs reads the source's own settings: for a video
// source on the graphics thread (waiting until it is done), otherwise here.
void OnSettingsThread(obs_source_t* source, std::function<void()> work) {
  // `&work` and the by-reference captures of the callers' lambdas rely on the work having run
  // before this returns.
  obs_additions_run_at_source_settings(source, RunWork, &work);
}

// Gives `to` the defaults of `from` (default objects shared: nothing
// changes a default in place).
void CopyDefaults(obs_data_t* to, obs_data_t* from) {
  // The loop's `continue` still advances, because obs_data_item_next is the loop step; it yields
  // null after the last item.
  for (obs_data_item_t* item = obs_data_first(from); item; obs_data_item_next(&item)) {
    if (!obs_data_item_has_default_value(item)) continue;
    const char* name = obs_data_item_get_name(item);
    switch (obs_data_item_gettype(item)) {
      case OBS_DATA_STRING:
        obs_data_set_default_string(to, name, obs_data_item_get_default_string(item));
        break;
      case OBS_DATA_NUMBER:
        if (obs_data_item_numtype(item) == OBS_DATA_NUM_DOUBLE)
          obs_data_set_default_double(to, name, obs_data_item_get_default_double(item));
        else
          obs_data_set_default_int(to, name, obs_data_item_get_default_int(item));
        break;
      case OBS_DATA_BOOLEAN:
        obs_data_set_default_bool(to, name, obs_data_item_get_default_bool(item));
        break;
      // The getter hands back a reference that is not kept here; the setter stores the same object
      // in `to`, so this reference is released once it is set.
      case OBS_DATA_OBJECT: {
        obs_data_t* obj = obs_data_item_get_default_obj(item);
        obs_data_set_default_obj(to, name, obj);
        obs_data_release(obj);
        break;
      }
      case OBS_DATA_ARRAY: {
        obs_data_array_t* array = obs_data_item_get_default_array(item);
        obs_data_set_default_array(to, name, array);
        obs_data_array_release(array);
        break;
      }
      // An item without a value type has no default to copy.
      case OBS_DATA_NULL:
        break;
    }
  }
}

// Gives `to` the autoselect values of `from` (what the source found it
// could use; arrays have none in practice).
void CopyAutoselect(obs_data_t* to, obs_data_t* from) {
  for (obs_data_item_t* item = obs_data_first(from); item; obs_data_item_next(&item)) {
    if (!obs_data_item_has_autoselect_value(item)) continue;
    const char* name = obs_data_item_get_name(item);
    switch (obs_data_item_gettype(item)) {
      case OBS_DATA_STRING:
        obs_data_set_autoselect_string(to, name, obs_data_item_get_autoselect_string(item));
        break;
      case OBS_DATA_NUMBER:
        if (obs_data_item_numtype(item) == OBS_DATA_NUM_DOUBLE)
          obs_data_set_autoselect_double(to, name, obs_data_item_get_autoselect_double(item));
        else
          obs_data_set_autoselect_int(to, name, obs_data_item_get_autoselect_int(item));
        break;
      case OBS_DATA_BOOLEAN:
        obs_data_set_autoselect_bool(to, name, obs_data_item_get_autoselect_bool(item));
        break;
      case OBS_DATA_OBJECT: {
        obs_data_t* obj = obs_data_item_get_autoselect_obj(item);
        obs_data_set_autoselect_obj(to, name, obj);
        obs_data_release(obj);
        break;
      }
      case OBS_DATA_ARRAY:
      case OBS_DATA_NULL:
        break;
    }
  }
}

}  // namespace

void UpdateSourceSettings(obs_source_t* source, obs_data_t* changes) {
  // `source` and `changes` are captured by reference, which holds only because OnSettingsThread
  // returns after the lambda has run.
  OnSettingsThread(source, [&] { obs_source_update(source, changes); });
}

void UpdateSourceSettingsOf(void* source, obs_data_t* changes) {
  UpdateSourceSettings(static_cast<obs_source_t*>(source), changes);
}

void ResetSourceSettings(obs_source_t* source, obs_data_t* settings) {
  OnSettingsThread(source, [&] { obs_source_reset_settings(source, settings); });
}

void StoreSourceSettings(obs_source_t* source, obs_data_t* changes) {
  OnSettingsThread(source, [&] {
    // `own` is the source's live settings object, not a copy; OBSDataAutoRelease drops the
    // reference obs_source_get_settings adds. Applying to it changes the values but calls no
    // update.
    OBSDataAutoRelease own = obs_source_get_settings(source);
    obs_data_apply(own, changes);
  });
}

void ReadSourceAutoselect(obs_source_t* source, obs_data_t* into) {
  OnSettingsThread(source, [&] {
    OBSDataAutoRelease own = obs_source_get_settings(source);
    CopyAutoselect(into, own);
  });
}

// A null `settings` still yields a new, empty object that the caller must release.
obs_data_t* CopySourceSettings(obs_data_t* settings) {
  obs_data_t* copy = obs_data_create();
  if (!settings) return copy;
  // Defaults, user values and autoselect values are separate layers of each item, so all three are
  // copied. obs_data_apply supplies only the user values.
  CopyDefaults(copy, settings);
  obs_data_apply(copy, settings);
  CopyAutoselect(copy, settings);
  return copy;
}
