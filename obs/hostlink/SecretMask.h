// The host link's earlier name for masking its messages, still used by the
// main window's service log; new code calls SecretMask::MessageText.
#pragma once

#include <string>

#include "../base/SecretMask.h"

namespace hostlink {

inline std::string MaskSecrets(const std::string& text) { return SecretMask::MessageText(text); }

}  // namespace hostlink
