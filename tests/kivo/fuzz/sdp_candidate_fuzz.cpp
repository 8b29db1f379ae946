// Remote descriptions, candidate lines and TURN addresses as the media engine reads them: any
// bytes must end without a crash, hang or sanitizer report.
#include "kivo_codec_catalog.h"
#include "kivo_log.h"
#include "kivo_log_redactor.h"
#include "kivo_sdp_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kivo::KivoSetLogLevel(60000);
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (int index = -1; index < 4; ++index) (void)kivo::KivoMidForMLine(text, index);
  (void)kivo::KivoSdpHasPayloadType(text, "audio", 118);
  (void)kivo::KivoSdpHasPayloadType(text, "video", 96);
  (void)kivo::KivoSdpOpusHasNack(text);
  kivo::KivoCandidateFields fields;
  if (kivo::KivoParseCandidate(text, &fields)) {
    // A candidate that reads has an address inside the line and a port a socket can have.
    if (fields.address.empty() || text.find(fields.address) == std::string::npos) std::abort();
    if (fields.port < 0 || fields.port > 65535) std::abort();
    (void)kivo::KivoIsIpv6Address(fields.address);
  }
  // Every line on its own, as the candidate list of a server command hands them in.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    (void)kivo::KivoParseCandidate(text.substr(start, end - start), &fields);
    start = end + 1;
  }
  // An offer's video entries as the answering engine matches them against its catalog.
  std::vector<std::pair<std::string, std::string>> attributes;
  start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const size_t colon = line.find(':');
    if (line.rfind("a=", 0) == 0 && colon != std::string::npos)
      attributes.emplace_back(line.substr(2, colon - 2), line.substr(colon + 1));
    start = end + 1;
  }
  const kivo::LocalEncoderCatalog catalog;
  for (int pt : {96, 100, 102, 127}) {
    const kivo::KivoSdpVideoFormat offered = kivo::KivoOfferedVideoFormat(attributes, pt);
    (void)kivo::KivoParseH264Profile(offered.parameters);
    (void)kivo::FindMatchingCodec(catalog.GetSupportedFormats(), offered);
  }
  kivo::KivoTurnServer server{text, "user:name", "pa@ss"};
  std::string uri, host;
  if (kivo::KivoTurnServerUri(server, &uri, &host)) {
    // The credentials go in encoded, never as typed.
    if (host.empty() || uri.compare(0, 7, "turn://") != 0 && uri.compare(0, 8, "turns://") != 0) std::abort();
    if (uri.find("pa@ss") != std::string::npos || uri.find("user:name@") != std::string::npos) std::abort();
    (void)kivo::KivoIsLoopbackHost(host);
  }
  // Masking keeps the length and masks nothing more a second time.
  const std::string masked = kivo::KivoRedactedCopy(text);
  if (masked.size() != text.size() || kivo::KivoRedactedCopy(masked) != masked) std::abort();
  return 0;
}
