// The display creation request of the studio: libobs's gs_init_data plus the
// display's background colour, as one record. UI thread only.
#pragma once

#include <obs.h>

#include <cstdint>

struct DisplayInitData {
  gs_init_data gs;            // window, cx, cy, num_backbuffers, format, zsformat, adapter
  uint32_t background_color;  // 0xRRGGBB
};

// Creates the libobs display for the request; nullptr when libobs fails.
// Stock libobs takes the background colour as its own argument.
obs_display_t* CreateObsDisplay(const DisplayInitData& request);

// Replaces the creator (nullptr restores libobs's), so tests can make
// creation fail.
using DisplayCreator = obs_display_t* (*)(const DisplayInitData& request);
void SetDisplayCreator(DisplayCreator creator);

// The libobs creator itself.
obs_display_t* CreateLibobsDisplay(const DisplayInitData& request);
