// Reads libobs's queue of scene-item visibility changes, which libobs keeps
// for its audio thread and offers no call for; its scene header describes
// the item for this build of libobs.
#include "scene_audio_actions.h"

#include <pthread.h>

#include <obs-scene.h>

static bool item_pending(obs_scene_t* scene, obs_sceneitem_t* item, void* param) {
  bool* pending = param;
  pthread_mutex_lock(&item->actions_mutex);
  if (item->audio_actions.num) *pending = true;
  pthread_mutex_unlock(&item->actions_mutex);
  if (!*pending && obs_sceneitem_is_group(item)) obs_sceneitem_group_enum_items(item, item_pending, param);
  (void)scene;
  return !*pending;
}

static bool scene_pending(void* param, obs_source_t* source) {
  if (obs_source_active(source)) obs_scene_enum_items(obs_scene_from_source(source), item_pending, param);
  return !*(bool*)param;
}

bool sorvi_test_scene_audio_actions_pending(void) {
  bool pending = false;
  obs_enum_scenes(scene_pending, &pending);
  return pending;
}
