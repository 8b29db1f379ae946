// Pure helpers of the output handlers: profile texts to encoder and output
// settings. Thread: any (no shared state).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// "WxH" with unsigned numbers ("%ux%u"); anything else gives (0, 0), which
// means "no scaling" to libobs.
void ParseScaledSize(const char* text, uint32_t& cx, uint32_t& cy);

// "WxH" with two non-zero numbers ("%dx%d"); false otherwise.
bool ParseFFmpegScale(const char* text, int& width, int& height);

// 1-based track numbers of a RecTracks bit mask (bit 0 = track 1), in track
// order; bits beyond track 4 are ignored.
std::vector<int> TracksOfMask(uint64_t mask);

// The recording's full path: the folder, a "/" unless it already ends in
// "/" or "\", then `fileName`.
std::string JoinRecordingPath(const std::string& folder, const std::string& fileName);

// The recording folder exists, is a folder, and the user may create files in
// it (a read-only file system counts as not writable, also for root).
bool IsWritableRecordingFolder(const char* folder);

// x264 constant-rate factor of the simple mode for an output size.
int CalcCRF(int crf, uint32_t outputCX, uint32_t outputCY, bool lowCpuX264);
