/*
 * Reads the few SDP facts the engine needs from raw text, and formats TURN server URIs. Each SDP
 * query splits the text with Lines, which accepts LF or CRLF endings, and matches lines by prefix;
 * nothing is cached between calls. Candidate and TURN parsing share ParsePort, so both accept only
 * decimal ports from 1 to 65535. The TURN helper rebuilds the URI from the server's address,
 * taking the credentials from their own fields and percent-encoding them.
 */
#include "kivo_sdp_text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace kivo {
namespace {

// A trailing newline adds no empty last line, because the loop stops once start reaches the end.
std::vector<std::string> Lines(const std::string& sdp) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < sdp.size()) {
    size_t end = sdp.find('\n', start);
    if (end == std::string::npos) end = sdp.size();
    std::string line = sdp.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool ParsePort(const std::string& text, int* port) {
  // Text longer than five characters is refused before atoi, so the number cannot overflow. "0"
  // and "65536" both fail the range check.
  if (text.empty() || text.size() > 5) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  const int value = std::atoi(text.c_str());
  if (value <= 0 || value > 65535) return false;
  *port = value;
  return true;
}

}  // namespace

// Returns true when some audio m-section has an opus payload type with plain "nack" feedback,
// given either for that type or for "*". Each section is judged when the next m-line starts, and
// the last one at the end. "nack pli" does not count.
bool KivoSdpOpusHasNack(const std::string& sdp) {
  bool audio = false;
  std::vector<std::string> opus;  // payload types named opus in this m-line
  std::vector<std::string> nack;  // payload types (or "*") with plain nack feedback
  auto agreed = [&] {
    for (const std::string& pt : nack)
      if (pt == "*" ? !opus.empty() : std::find(opus.begin(), opus.end(), pt) != opus.end()) return true;
    return false;
  };
  for (const std::string& line : Lines(sdp)) {
    if (StartsWith(line, "m=")) {
      if (audio && agreed()) return true;
      audio = StartsWith(line, "m=audio ");
      opus.clear();
      nack.clear();
      continue;
    }
    if (!audio) continue;
    if (StartsWith(line, "a=rtpmap:")) {
      const size_t space = line.find(' ');
      if (space == std::string::npos) continue;
      // From "a=rtpmap:111 opus/48000/2" the name is "opus", compared in lowercase. The payload
      // type "111" is the text between the prefix and the space.
      std::string name = line.substr(space + 1, line.find('/', space) - space - 1);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (name == "opus") opus.push_back(line.substr(9, space - 9));
    } else if (StartsWith(line, "a=rtcp-fb:")) {
      const size_t space = line.find(' ');
      if (space == std::string::npos) continue;
      std::string value = line.substr(space + 1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
      if (value == "nack") nack.push_back(line.substr(10, space - 10));
    }
  }
  return audio && agreed();
}

// Returns the a=mid of the index-th m-section, counting from 0. It returns "" when there is no mid
// or the index is out of range, and the scan stops once past that section.
std::string KivoMidForMLine(const std::string& sdp, int index) {
  if (index < 0) return "";
  int current = -1;
  for (const std::string& line : Lines(sdp)) {
    if (StartsWith(line, "m=")) {
      ++current;
      if (current > index) break;
    } else if (current == index && StartsWith(line, "a=mid:")) {
      return line.substr(6);
    }
  }
  return "";
}

bool KivoSdpHasPayloadType(const std::string& sdp, const std::string& media, int payloadType) {
  const std::string want = std::to_string(payloadType);
  for (const std::string& line : Lines(sdp)) {
    // The prefix check comes first, then the whole first token must equal media, so "m=videox" is
    // skipped when media is "video". Port and protocol are read and ignored; the remaining tokens
    // are the formats.
    if (!StartsWith(line, "m=") || line.compare(2, media.size(), media) != 0) continue;
    std::istringstream in(line.substr(2));
    std::string name, port, proto, fmt;
    in >> name >> port >> proto;
    if (name != media) continue;
    while (in >> fmt)
      if (fmt == want) return true;
  }
  return false;
}

// Accepts the line with or without "a=". It needs eight fields up to the type, the literal "typ"
// as the seventh, and a valid port. out may be null to validate only.
bool KivoParseCandidate(const std::string& line, KivoCandidateFields* out) {
  std::string text = StartsWith(line, "a=") ? line.substr(2) : line;
  if (!StartsWith(text, "candidate:")) return false;
  std::istringstream in(text.substr(10));
  std::string foundation, component, transport, priority, address, port, typ, type;
  if (!(in >> foundation >> component >> transport >> priority >> address >> port >> typ >> type)) return false;
  if (typ != "typ" || address.empty()) return false;
  KivoCandidateFields fields;
  if (!ParsePort(port, &fields.port)) return false;
  fields.transport = transport;
  fields.address = address;
  fields.type = type;
  if (out) *out = fields;
  return true;
}

// Any colon counts, so this fits a bare host, not host:port text.
bool KivoIsIpv6Address(const std::string& address) { return address.find(':') != std::string::npos; }

// Keeps letters, digits and "-._~" and writes every other byte as '%' plus two uppercase hex
// digits; a space becomes %20.
std::string KivoPercentEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// The scheme, "//", the query and any user part before the last '@' are stripped in turn. The port
// follows the last colon, so a bracketed IPv6 host keeps its inner colons:
// "turn:[2001:db8::1]:3478" yields host "2001:db8::1" and a re-bracketed URI. Only the exact query
// "transport=tcp" is carried over.
bool KivoTurnServerUri(const KivoTurnServer& server, std::string* uri, std::string* host) {
  std::string rest = server.address;
  std::string scheme = "turn";
  if (StartsWith(rest, "turns:")) {
    scheme = "turns";
    rest = rest.substr(6);
  } else if (StartsWith(rest, "turn:")) {
    rest = rest.substr(5);
  }
  if (StartsWith(rest, "//")) rest = rest.substr(2);
  std::string query;
  const size_t q = rest.find('?');
  if (q != std::string::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  const size_t at = rest.rfind('@');
  if (at != std::string::npos) rest = rest.substr(at + 1);  // credentials come from their own fields
  const size_t colon = rest.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string h = rest.substr(0, colon);
  int port = 0;
  if (!ParsePort(rest.substr(colon + 1), &port)) return false;
  if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  // Host characters are limited to letters, digits, '.', '-' and ':', so nothing else reaches the
  // URI.
  for (char c : h)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':')) return false;
  std::string result = scheme + "://" + KivoPercentEncode(server.username) + ":" +
                       KivoPercentEncode(server.password) + "@" +
                       (KivoIsIpv6Address(h) ? "[" + h + "]" : h) + ":" + std::to_string(port);
  if (query == "transport=tcp") result += "?transport=tcp";
  if (uri) *uri = result;
  if (host) *host = h;
  return true;
}

// This is a text match only, on a "127." prefix, "localhost" or "::1"; names are not resolved.
bool KivoIsLoopbackHost(const std::string& host) {
  return StartsWith(host, "127.") || host == "localhost" || host == "::1";
}

}  // namespace kivo
