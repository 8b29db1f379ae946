/*
 * Creates a libobs display from a DisplayInitData through a replaceable function pointer; when the
 * pointer is null, the libobs creator is used.
 */
#include "DisplayInitData.h"

#ifdef SORVI_HAVE_OBS_ADDITIONS
#include <obs-additions.h>
#endif

namespace {
DisplayCreator g_creator = nullptr;
}

obs_display_t* CreateLibobsDisplay(const DisplayInitData& request) {
#ifdef SORVI_HAVE_OBS_ADDITIONS
  return obs_additions_display_create(&request.gs, request.background_color);
#else
  // Stock libobs reads the colour as 0xAABBGGRR; ours is 0xRRGGBB.
  const uint32_t rgb = request.background_color;
  // Example: 0x112233 becomes 0xFF332211, with alpha always forced to 0xFF.
  const uint32_t abgr = 0xFF000000u | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
  return obs_display_create(&request.gs, abgr);
#endif
}

obs_display_t* CreateObsDisplay(const DisplayInitData& request) {
  return g_creator ? g_creator(request) : CreateLibobsDisplay(request);
}

void SetDisplayCreator(DisplayCreator creator) { g_creator = creator; }
