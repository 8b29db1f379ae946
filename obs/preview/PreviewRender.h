// The preview's draw callback: the host's current scene fitted at the
// snapshot's scale and origin, then the selection boxes in device pixels.
// Thread: libobs's graphics thread (add it with obs_display_add_draw_callback
// and the preview as data).
#pragma once

#include <cstdint>

void RenderPreview(void* preview, uint32_t cx, uint32_t cy);
