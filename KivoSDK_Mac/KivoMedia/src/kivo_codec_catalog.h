// The built-in video encoder list (H.264 only) and the codec matching that picks a far end's
// entry. Stateless apart from the list; any thread.
#pragma once

#include "kivo_h264_encoder_impl.h"
#include "kivo_video_codec.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kivo {

enum class KivoH264Profile { kConstrainedBaseline, kBaseline, kMain, kConstrainedHigh, kHigh };

// The profile of a "profile-level-id" (absent: "42e01f"); none when it is unparsable.
std::optional<KivoH264Profile> KivoParseH264Profile(const std::map<std::string, std::string>& parameters);

class LocalEncoderCatalog {
 public:
  LocalEncoderCatalog();
  const std::vector<KivoSdpVideoFormat>& GetSupportedFormats() const { return formats_; }
  // An encoder for the codec name ("H264"); none for any other name.
  std::unique_ptr<H264EncoderImpl> CreateVideoEncoder(const KivoSdpVideoFormat& format) const;

 private:
  std::vector<KivoSdpVideoFormat> formats_;
};

// The first supported codec that matches the wanted one: equal names ignoring case and, for
// H.264, the same profile (levels are not compared).
std::optional<KivoSdpVideoFormat> FindMatchingCodec(const std::vector<KivoSdpVideoFormat>& supported,
                                                    const KivoSdpVideoFormat& codec);

// The codec name (rtpmap) and format parameters (fmtp) of payload type pt among a media section's
// attributes (key, value), as written: the stack's own caps conversion turns profile-level-id
// into a profile and drops the level.
KivoSdpVideoFormat KivoOfferedVideoFormat(const std::vector<std::pair<std::string, std::string>>& attributes, int pt);

}  // namespace kivo
