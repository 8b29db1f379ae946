// Percent-decoding of switch values the host passes (URLs, titles, paths).
#pragma once

#include <string>

// "+" gives a space and "%XY" the byte 0xXY (hex digits in either case).
// The result is empty when a "%" is not followed by two characters or when
// "%00" would put a NUL into the text. A "%" followed by two characters that
// are not both hex digits is kept as it is.
std::string DecodeSwitchValue(const std::string& value);
