// Base64 with the standard alphabet and '=' padding (RFC 4648).
#pragma once

#include <string>

namespace base {

bool Base64Encode(const std::string& input, std::string* output);
std::string Base64Encode(const std::string& input);
// False on anything that is not padded standard Base64 (the output is then
// cleared). Whitespace is not accepted.
bool Base64Decode(const std::string& input, std::string* output);

}  // namespace base
