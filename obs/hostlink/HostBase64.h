// Standard Base64 (RFC 4648, with padding). Pure functions; any thread.
#pragma once

#include <string>

namespace hostlink {

std::string Base64Encode(const std::string& bytes);
// False (and `out` empty) when `text` is not valid padded Base64.
bool Base64Decode(const std::string& text, std::string* out);

}  // namespace hostlink
