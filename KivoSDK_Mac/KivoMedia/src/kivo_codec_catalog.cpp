/*
 * Parses H.264 profile-level-ids into profiles, matches a wanted codec against a supported list,
 * and extracts a payload type's codec name and fmtp parameters from SDP attributes.
 * KivoParseH264Profile splits six hex digits into three bytes. It then takes the first
 * kProfilePatterns row whose idc equals the top byte and whose bit pattern fits the middle byte.
 * FindMatchingCodec relies on it to compare H.264 entries by profile alone. LocalEncoderCatalog
 * holds the one format it advertises and builds encoders only for that codec name.
 */
#include "kivo_codec_catalog.h"

#include "kivo_rtc_log.h"

#include <strings.h>

#include <cstdlib>

namespace kivo {

namespace {

struct ProfilePattern {
  uint8_t idc;
  const char* iop;  // bit mask, most significant bit first; 'x' matches either
  KivoH264Profile profile;
};

// Rows are tried in order and the first fit wins, so an earlier row takes precedence over a later
// one the same bytes would also fit.
constexpr ProfilePattern kProfilePatterns[] = {
    {0x42, "x1xx0000", KivoH264Profile::kConstrainedBaseline},
    {0x4D, "1xxx0000", KivoH264Profile::kConstrainedBaseline},
    {0x58, "11xx0000", KivoH264Profile::kConstrainedBaseline},
    {0x42, "x0xx0000", KivoH264Profile::kBaseline},
    {0x58, "10xx0000", KivoH264Profile::kBaseline},
    {0x4D, "0x0x0000", KivoH264Profile::kMain},
    {0x64, "00000000", KivoH264Profile::kHigh},
    {0x64, "00001100", KivoH264Profile::kConstrainedHigh},
};

bool IopMatches(const char* pattern, uint8_t iop) {
  for (int bit = 0; bit < 8; ++bit) {
    const char c = pattern[bit];
    // Pattern character 0 stands for bit 7: an iop of 0x40 has only bit 6 set, which lines up with
    // pattern position 1.
    const bool set = (iop >> (7 - bit)) & 1;
    if (c == 'x') continue;
    if ((c == '1') != set) return false;
  }
  return true;
}

bool IsHex(const std::string& s) {
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

std::optional<KivoH264Profile> KivoParseH264Profile(const std::map<std::string, std::string>& parameters) {
  auto it = parameters.find("profile-level-id");
  const std::string id = it == parameters.end() ? "42e01f" : it->second;
  // The length check runs first, so IsHex only ever sees six characters, and six hex digits always
  // fit in strtoul's result.
  if (id.size() != 6 || !IsHex(id)) return std::nullopt;
  const unsigned long value = std::strtoul(id.c_str(), nullptr, 16);
  // Example: "640c1f" splits into idc 0x64, iop 0x0c and level 0x1f. That fits the 0x64 "00001100"
  // row and yields kConstrainedHigh.
  const uint8_t idc = static_cast<uint8_t>(value >> 16);
  const uint8_t iop = static_cast<uint8_t>(value >> 8);
  const uint8_t level = static_cast<uint8_t>(value);
  // A zero level byte makes the whole id unparsable, whatever its profile bytes are.
  if (level == 0) return std::nullopt;
  for (const ProfilePattern& p : kProfilePatterns)
    if (p.idc == idc && IopMatches(p.iop, iop)) return p.profile;
  return std::nullopt;
}

LocalEncoderCatalog::LocalEncoderCatalog() {
  formats_.push_back({"H264", {{"profile-level-id", "640c1f"}, {"level-asymmetry-allowed", "1"}}});
}

std::unique_ptr<H264EncoderImpl> LocalEncoderCatalog::CreateVideoEncoder(const KivoSdpVideoFormat& format) const {
  // Case is ignored, so "h264" also gets an encoder.
  if (strcasecmp(format.name.c_str(), "H264") != 0) return nullptr;
  RTC_LOGI("Creating H264EncoderImpl.");
  return std::make_unique<H264EncoderImpl>(format);
}

std::optional<KivoSdpVideoFormat> FindMatchingCodec(const std::vector<KivoSdpVideoFormat>& supported,
                                                    const KivoSdpVideoFormat& codec) {
  RTC_LOGI("FindMatchingCodec, target codec name:%s", codec.name.c_str());
  for (const KivoSdpVideoFormat& candidate : supported) {
    RTC_LOGI("FindMatchingCodec, candidate codec name:%s", candidate.name.c_str());
    // Candidates are tried in the supported list's order, and the first one that passes is
    // returned.
    if (strcasecmp(candidate.name.c_str(), codec.name.c_str()) != 0) continue;
    if (strcasecmp(candidate.name.c_str(), "H264") == 0) {
      const auto a = KivoParseH264Profile(candidate.parameters);
      const auto b = KivoParseH264Profile(codec.parameters);
      // If either side's profile cannot be parsed, the candidate is skipped, so two unparsable
      // H.264 entries never match.
      if (!a || !b || *a != *b) {
        RTC_LOGI("FindMatchingCodec, h264 profile not matched");
        continue;
      }
    }
    RTC_LOGI("FindMatchingCodec, find matching codec done");
    return candidate;
  }
  return std::nullopt;
}

KivoSdpVideoFormat KivoOfferedVideoFormat(const std::vector<std::pair<std::string, std::string>>& attributes, int pt) {
  KivoSdpVideoFormat format;
  const std::string prefix = std::to_string(pt) + " ";
  for (const auto& attribute : attributes) {
    // The prefix ends with a space, so for pt 96 an attribute "960 ..." does not match. rfind at
    // position 0 tests only the start of the value.
    if (attribute.second.rfind(prefix, 0) != 0) continue;
    const std::string value = attribute.second.substr(prefix.size());
    if (attribute.first == "rtpmap") {
      // The name is everything before the first '/': "96 H264/90000" gives "H264". A later rtpmap
      // for the same pt overwrites it.
      format.name = value.substr(0, value.find('/'));
    } else if (attribute.first == "fmtp") {
      size_t start = 0;
      while (start < value.size()) {
        size_t end = value.find(';', start);
        if (end == std::string::npos) end = value.size();
        // Parameters are split on ';'. Leading spaces of a key are dropped, while the value after
        // '=' is kept exactly, trailing spaces included.
        const std::string pair = value.substr(start, end - start);
        const size_t eq = pair.find('=');
        if (eq != std::string::npos) {
          const size_t first = pair.find_first_not_of(' ');
          // A piece without '=' or with an empty key is skipped, and a repeated key keeps its last
          // value. Example: "profile-level-id=640c1f; level-asymmetry-allowed=1" gives two
          // entries.
          if (first < eq) format.parameters[pair.substr(first, eq - first)] = pair.substr(eq + 1);
        }
        start = end + 1;
      }
    }
  }
  return format;
}

}  // namespace kivo
