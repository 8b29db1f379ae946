// Turns libobs volume-meter updates (per-channel dBFS) into the meter
// positions the level widgets draw: fractions of the width on the
// logarithmic fader scale (−96 dB … 0 dB).
// Thread: one MeterLevels per control, fed only on libobs's audio thread.
#pragma once

#include <obs.h>

#include <cstdint>

// Position (0..1) of a dBFS value on the logarithmic meter scale.
float DbToMeterPosition(float db);

class MeterLevels {
 public:
  struct Levels {
    float level;      // current peak position
    float magnitude;  // RMS position
    float peak;       // held peak position
  };

  // Holds the highest peak for this long before it follows the signal again.
  static constexpr uint64_t kPeakHoldNs = 1500000000ULL;

  Levels Update(const float magnitude[MAX_AUDIO_CHANNELS], const float peak[MAX_AUDIO_CHANNELS],
                uint64_t nowNs);

 private:
  float held = 0.0f;
  uint64_t heldSince = 0;
};
