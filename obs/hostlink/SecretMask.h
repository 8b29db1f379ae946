// Masks secrets in texts that go to the log: the values of secret keys
// ("token", stream keys and the like) and the stream-key part of push URLs.
// Pure function; any thread.
#pragma once

#include <string>

namespace hostlink {

std::string MaskSecrets(const std::string& text);

}  // namespace hostlink
