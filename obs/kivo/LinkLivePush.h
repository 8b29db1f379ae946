// Host notification 12: the partner's signalling, Base64 in the JSON member
// "base64Data". Pure function; any thread.
#pragma once

#include <string>

namespace linkmic {

// The signalling bytes of a notification 12 payload. False (nothing for the
// library) for bad JSON, a missing or non-text member, text that does not
// decode, and text that decodes to no bytes.
bool DecodeLinkLivePush(const std::string& payload, std::string* bytes);

}  // namespace linkmic
