/*
 * Reads and edits session-description text for audio FlexFEC. Lines splits the text, Words splits
 * a line and ParseSsrc reads an id. KivoReadAudioStreamParams reads only the first audio
 * m-section: its a=ssrc ids, its a=ssrc-group lines and the cname of the first id. The params'
 * accessors then derive the audio, retransmission and FEC SSRCs from those groups.
 * KivoAddFlexfecToAudioSection and KivoRemoveAudioTransportCc rebuild the whole text line by line
 * with CRLF endings, changing only the first audio section.
 */
#include "kivo_flexfec_sdp.h"

#include "kivo_flexfec.h"

#include <algorithm>
#include <random>
#include <sstream>

namespace kivo {

namespace {

// getline splits on '\n' and the trailing '\r' is dropped, so both CRLF and LF text are read. A
// final newline yields no empty last line.
std::vector<std::string> Lines(const std::string& sdp) {
  std::vector<std::string> lines;
  std::istringstream in(sdp);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// A decimal SSRC of at most ten digits and at most 2^32-1; false otherwise.
bool ParseSsrc(const std::string& text, uint32_t* out) {
  // Ten digits cannot overflow the 64-bit accumulator, so the range check below decides. For
  // example, "4294967296" parses to 2^32 and is refused.
  if (text.empty() || text.size() > 10) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > 0xffffffffull) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// Runs of whitespace collapse, so "FID  1 2" gives three words.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

}  // namespace

namespace {

// The second member of a group of two with these semantics whose first is first, else 0.
uint32_t SecondOfGroup(const KivoAudioStreamParams& params, const char* semantics, uint32_t first) {
  // Only groups of exactly two ids match; longer or shorter groups with the same semantics are
  // skipped.
  for (const auto& group : params.groups) {
    if (group.first == semantics && group.second.size() == 2 && group.second[0] == first) return group.second[1];
  }
  return 0;
}

}  // namespace

// The FID group's first id must also be one of the a=ssrc ids, otherwise the group is ignored.
uint32_t KivoAudioStreamParams::audioSsrc() const {
  for (const auto& group : groups) {
    if (group.first == "FID" && group.second.size() == 2 &&
        std::find(ssrcs.begin(), ssrcs.end(), group.second[0]) != ssrcs.end())
      return group.second[0];
  }
  return ssrcs.empty() ? 0 : ssrcs.front();
}

uint32_t KivoAudioStreamParams::rtxSsrc() const {
  const uint32_t audio = audioSsrc();
  const uint32_t rtx = audio ? SecondOfGroup(*this, "FID", audio) : 0;
  // The retransmission id must also appear among the a=ssrc ids. This is what lets streamSsrcCount
  // subtract 1 without underflow.
  return std::find(ssrcs.begin(), ssrcs.end(), rtx) != ssrcs.end() ? rtx : 0;
}

uint32_t KivoAudioStreamParams::flexfecSsrc() const {
  const uint32_t audio = audioSsrc();
  // Unlike rtxSsrc, the FEC id need not appear among the a=ssrc ids.
  return audio ? SecondOfGroup(*this, "FEC-FR", audio) : 0;
}

size_t KivoAudioStreamParams::streamSsrcCount() const { return ssrcs.size() - (rtxSsrc() != 0 ? 1 : 0); }

KivoAudioStreamParams KivoReadAudioStreamParams(const std::string& sdp) {
  KivoAudioStreamParams params;
  bool inAudio = false;
  for (const std::string& line : Lines(sdp)) {
    // Non-audio m-sections before the first audio one are skipped; the next m-line after it ends
    // the scan.
    if (line.rfind("m=", 0) == 0) {
      if (params.audioSection) break;  // the first audio m-line only
      inAudio = line.rfind("m=audio ", 0) == 0;
      params.audioSection = inAudio;
      continue;
    }
    if (!inAudio) continue;
    // 13 is the length of "a=ssrc-group:"; words[0] is the semantics and the rest are ids.
    if (line.rfind("a=ssrc-group:", 0) == 0) {
      const auto words = Words(line.substr(13));
      if (words.empty()) continue;
      std::vector<uint32_t> ids;
      bool ok = true;
      for (size_t i = 1; i < words.size() && ok; ++i) {
        uint32_t id = 0;
        ok = ParseSsrc(words[i], &id);
        ids.push_back(id);
      }
      // A group with any unreadable id is dropped whole, while a group with only semantics is kept
      // with no ids.
      if (ok) params.groups.emplace_back(words[0], ids);
    } else if (line.rfind("a=ssrc:", 0) == 0) {
      const std::string rest = line.substr(7);
      const size_t space = rest.find(' ');
      uint32_t id = 0;
      // 7 is the length of "a=ssrc:"; without a space the whole rest is the id.
      if (!ParseSsrc(rest.substr(0, space), &id)) continue;
      if (std::find(params.ssrcs.begin(), params.ssrcs.end(), id) == params.ssrcs.end()) params.ssrcs.push_back(id);
      // Only the first id's first cname counts. The cname is everything after "cname:" to the end
      // of the line.
      if (space != std::string::npos && id == params.ssrcs.front() && params.cname.empty() &&
          rest.compare(space + 1, 6, "cname:") == 0)
        params.cname = rest.substr(space + 7);
    }
  }
  return params;
}

// Output looks like {ssrcs:[1,2];ssrc_groups:{semantics:FID;ssrcs:[1,2]};cname:x;}.
std::string KivoStreamParamsText(const KivoAudioStreamParams& params) {
  std::ostringstream out;
  out << "{ssrcs:[";
  for (size_t i = 0; i < params.ssrcs.size(); ++i) out << (i ? "," : "") << params.ssrcs[i];
  out << "];ssrc_groups:";
  for (size_t g = 0; g < params.groups.size(); ++g) {
    out << (g ? "," : "") << "{semantics:" << params.groups[g].first << ";ssrcs:[";
    for (size_t i = 0; i < params.groups[g].second.size(); ++i) out << (i ? "," : "") << params.groups[g].second[i];
    out << "]}";
  }
  out << ";cname:" << params.cname << ";}";
  return out.str();
}

std::string KivoAddFlexfecToAudioSection(const std::string& sdp, uint32_t audioSsrc, uint32_t fecSsrc) {
  const std::vector<std::string> lines = Lines(sdp);
  // Where the first audio section starts and ends.
  size_t begin = lines.size(), end = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("m=", 0) != 0) continue;
    if (begin == lines.size()) {
      if (lines[i].rfind("m=audio ", 0) == 0) begin = i;
    } else {
      end = i;
      break;
    }
  }
  // Without an audio m-line the input is returned untouched, line endings included.
  if (begin == lines.size()) return sdp;
  const KivoAudioStreamParams params = KivoReadAudioStreamParams(sdp);
  // m-line words are "m=audio", port and protocol, then the formats from index 3 on; this checks
  // whether "118" is already listed.
  const bool hasFormat = Words(lines[begin]).size() > 3 && [&] {
    const auto words = Words(lines[begin]);
    return std::find(words.begin() + 3, words.end(), std::to_string(kFlexfecPayloadType)) != words.end();
  }();
  const bool describesAudio =
      std::find(params.ssrcs.begin(), params.ssrcs.end(), audioSsrc) != params.ssrcs.end();
  // params.flexfecSsrc() looks at the section's own derived audio SSRC, so an existing FEC-FR
  // group for it prevents a second one.
  const bool addGroup = fecSsrc != 0 && describesAudio && params.flexfecSsrc() == 0;
  // After the section's last rtpmap and after its last a=ssrc line (or at its end).
  size_t lastRtpmap = begin, lastSsrc = end - 1;
  bool sawSsrc = false;
  for (size_t i = begin; i < end; ++i) {
    if (lines[i].rfind("a=rtpmap:", 0) == 0) lastRtpmap = i;
    if (lines[i].rfind("a=ssrc", 0) == 0) lastSsrc = i, sawSsrc = true;
  }
  if (!sawSsrc) lastSsrc = end - 1;
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    if (i == begin && !hasFormat) line += " " + std::to_string(kFlexfecPayloadType);
    out += line + "\r\n";
    if (i == lastRtpmap && !hasFormat) out += "a=rtpmap:118 flexfec-03/48000/2\r\n";
    if (i == lastSsrc && addGroup) {
      out += "a=ssrc-group:FEC-FR " + std::to_string(audioSsrc) + " " + std::to_string(fecSsrc) + "\r\n";
      // The cname is the one read for the section's first a=ssrc id.
      out += "a=ssrc:" + std::to_string(fecSsrc) + " cname:" + params.cname + "\r\n";
    }
  }
  return out;
}

std::string KivoRemoveAudioTransportCc(const std::string& sdp) {
  std::string out;
  bool inAudio = false, seenAudio = false;
  for (const std::string& line : Lines(sdp)) {
    if (line.rfind("m=", 0) == 0) {
      // seenAudio keeps later audio sections out, so only the first one is filtered.
      inAudio = !seenAudio && line.rfind("m=audio ", 0) == 0;
      seenAudio = seenAudio || inAudio;
    }
    // A line is removed only when it ends in " transport-cc", e.g. "a=rtcp-fb:111 transport-cc".
    if (inAudio && line.rfind("a=rtcp-fb:", 0) == 0 && line.size() > 13 &&
        line.compare(line.size() - 13, 13, " transport-cc") == 0)
      continue;
    out += line + "\r\n";
  }
  return out;
}

uint32_t KivoRandomSsrcExcept(const std::vector<uint32_t>& used) {
  std::random_device seed;
  std::mt19937 rng(seed());
  // The range starts at 1, so 0 is never returned; the loop redraws until the id is not in used.
  std::uniform_int_distribution<uint32_t> d(1, 0xffffffffu);
  for (;;) {
    const uint32_t ssrc = d(rng);
    if (std::find(used.begin(), used.end(), ssrc) == used.end()) return ssrc;
  }
}

}  // namespace kivo
