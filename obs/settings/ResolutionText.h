// Resolution texts of the Video page: "1280x720" and its parser.
// Any thread.
#pragma once

#include <cstdint>
#include <string>

// Decimal width, "x", decimal height.
std::string ResolutionText(uint32_t cx, uint32_t cy);

// Digits, "x" or "X", digits, with whitespace allowed around each part and
// nothing else. Zero is accepted; a number that does not fit in 32 bits is
// refused. On failure the outputs are left unchanged.
bool ParseResolution(const char* text, uint32_t& cx, uint32_t& cy);

// Two numbers from the start of a text ("1280x720..." reads 1280 and 720);
// false when they cannot be read or one does not fit in 32 bits.
bool ScanResolutionPrefix(const char* text, uint32_t& cx, uint32_t& cy);
