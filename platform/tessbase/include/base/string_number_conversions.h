// Number <-> text conversions, independent of the process locale.
// The StringTo* functions accept an optional sign and decimal digits only
// (no white space). They return false for anything else; then `output`
// holds the value of the leading valid digits when there are any, is left
// unchanged when there are none, and is clamped on overflow.
#pragma once

#include <cstdint>
#include <string>

namespace base {

std::string IntToString(int value);
std::string UintToString(unsigned value);
std::string Int64ToString(int64_t value);
std::string Uint64ToString(uint64_t value);
// Shortest text that reads back as the same double.
std::string DoubleToString(double value);

bool StringToInt(const std::string& input, int* output);
bool StringToUint(const std::string& input, unsigned* output);
bool StringToInt64(const std::string& input, int64_t* output);
bool StringToUint64(const std::string& input, uint64_t* output);
bool StringToSizeT(const std::string& input, size_t* output);
// Accepts a decimal number with optional fraction and exponent; on trailing
// text returns false but `output` holds the number that led the text.
bool StringToDouble(const std::string& input, double* output);

std::string HexEncode(const void* bytes, size_t size);
bool HexStringToInt(const std::string& input, int* output);

}  // namespace base

using base::Int64ToString;
using base::IntToString;
using base::StringToInt;
using base::StringToInt64;
