// Fuzz target: the network-input check of "ffmpeg_source" on arbitrary URLs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sources/media_input_policy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  std::string reason;
  const bool allowed = sorvi_plugins::NetworkInputAllowed(url, &reason);
  const std::string scheme = sorvi_plugins::MediaUrlScheme(url);
  // An allowed URL always has a scheme made of allowed protocols and no NUL.
  if (allowed && (scheme.empty() || url.find('\0') != std::string::npos)) std::abort();
  if (!allowed && reason.empty()) std::abort();
  if (scheme.size() > url.size()) std::abort();
  return 0;
}
