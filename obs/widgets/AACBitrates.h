// The AAC bitrates the installed libobs AAC encoders offer. The table is
// built once per process (thread-safe) and read-only afterwards.
#pragma once

#include <map>
#include <optional>

using AACBitrateMap = std::map<int, const char*>;  // kbit/s -> encoder id

// The process-wide table, filled on the first call.
const AACBitrateMap& GetAACEncoderBitrateMap();

// The encoder id stored for exactly that bitrate, or nullptr.
const char* GetAACEncoderForBitrate(int bitrate);

// The offered bitrate to use for a requested one (192 when nothing fits).
int FindClosestAvailableAACBitrate(int bitrate);

// The building blocks, for callers that hold their own table.
// `sampleRate` is the main window's configured rate (none without a main window).
AACBitrateMap BuildAACEncoderBitrateMap(std::optional<int> sampleRate);
int FindClosestBitrate(const AACBitrateMap& map, int bitrate);
