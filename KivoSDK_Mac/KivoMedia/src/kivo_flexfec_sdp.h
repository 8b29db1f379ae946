// Audio FlexFEC in session descriptions: payload type 118 ("flexfec-03/48000/2") on the audio
// m-line, the "FEC-FR" SSRC group {audio SSRC, FEC SSRC} and the FEC SSRC's cname line, added to
// our own descriptions and read from the far end's (webrtcbin reads no SSRC groups).
// Stateless; any thread. The far end's text is outside input: anything unreadable counts as
// absent.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kivo {

// The stream that the first audio m-line describes.
struct KivoAudioStreamParams {
  bool audioSection = false;
  std::vector<uint32_t> ssrcs;  // distinct a=ssrc ids, in order of appearance
  // a=ssrc-group lines: semantics and SSRCs.
  std::vector<std::pair<std::string, std::vector<uint32_t>>> groups;
  std::string cname;  // of the first SSRC
  // The audio SSRC: the first of an "FID" group of two (audio with its retransmission stream),
  // else the first SSRC; 0 without SSRCs.
  uint32_t audioSsrc() const;
  // The second SSRC of an "FID" group of two whose first is the audio SSRC, else 0.
  uint32_t rtxSsrc() const;
  // The second SSRC of a "FEC-FR" group of two whose first is the audio SSRC, else 0.
  uint32_t flexfecSsrc() const;
  // The SSRCs that count as the stream's own: all but the retransmission stream's.
  size_t streamSsrcCount() const;
};

KivoAudioStreamParams KivoReadAudioStreamParams(const std::string& sdp);
// The parameters' text form, as the stream logs print it.
std::string KivoStreamParamsText(const KivoAudioStreamParams& params);

// The description with 118 and its rtpmap added to the first audio m-line (when absent), and, when
// fecSsrc is not 0 and the section describes audioSsrc, the FEC-FR group and the FEC SSRC's cname
// line (the audio SSRC's cname). Other text is kept as it is.
std::string KivoAddFlexfecToAudioSection(const std::string& sdp, uint32_t audioSsrc, uint32_t fecSsrc);

// The description without transport-wide feedback on the first audio m-line's formats (FEC
// packets carry no header extensions, so neither does the audio they protect).
std::string KivoRemoveAudioTransportCc(const std::string& sdp);

// A random SSRC (1..2^32-1) that is none of these.
uint32_t KivoRandomSsrcExcept(const std::vector<uint32_t>& used);

}  // namespace kivo
