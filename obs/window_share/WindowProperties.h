// Decoding of other programs' window properties (any length, any bytes):
// pure functions, so they can be fuzzed without an X server.
#pragma once

#include <cstddef>
#include <string>

namespace window_properties {

// Bytes as UTF-8; invalid sequences become U+FFFD.
std::string DecodeUtf8(const unsigned char* data, size_t count);
// ISO 8859-1 bytes (the X STRING type) as UTF-8.
std::string DecodeLatin1(const unsigned char* data, size_t count);
// WM_CLASS holds the instance and then the class, each ending in NUL: the
// class part as UTF-8, empty when there is none.
std::string ClassOfWmClass(const unsigned char* data, size_t count);

}  // namespace window_properties
