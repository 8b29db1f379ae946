// Masks secrets (TURN credentials, ICE ufrag/pwd, DTLS fingerprints, tokens) in text
// that is about to be logged. Stateless; any thread.
#pragma once

#include <cstddef>
#include <string>

namespace kivo {

// Overwrites secret values in place with '*'; the text keeps its length.
void KivoRedactSecrets(char* text, size_t length);

// Copying form for callers that hold a std::string.
std::string KivoRedactedCopy(const std::string& text);

}  // namespace kivo
