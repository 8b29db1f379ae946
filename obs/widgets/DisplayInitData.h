// The display creation request of the studio: libobs's gs_init_data plus the
// display's background colour, as one record.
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
