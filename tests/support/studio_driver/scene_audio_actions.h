// Whether libobs's audio thread has still to show or hide a scene item.
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

// True while an item of an active scene (or of a group in one) has a show or
// hide queued for libobs's audio thread. libobs shows an audio source's new
// item, and activates the source, from that thread at the time of the add,
// behind its audio buffering; a scene that is not active keeps its queue
// until it is.
bool sorvi_test_scene_audio_actions_pending(void);

#ifdef __cplusplus
}
#endif
