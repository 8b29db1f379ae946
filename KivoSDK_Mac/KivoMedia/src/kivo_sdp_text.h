// Reading of session descriptions, candidate lines and TURN addresses as the media engine needs
// them. Stateless; any thread. Input comes from the far end and the signalling service: every
// function accepts any text and answers "not found" for what it cannot read.
#pragma once

#include "kivo_join_channel_result.h"

#include <string>

namespace kivo {

// The a=mid value of the m-line with this index (0-based), or "" when there is none.
std::string KivoMidForMLine(const std::string& sdp, int index);

// Whether the description has an m-line of this media whose format list names this payload type.
bool KivoSdpHasPayloadType(const std::string& sdp, const std::string& media, int payloadType);

// Whether an audio m-line of the description gives an "opus" payload type (name compared
// without regard to case) the RTCP feedback "nack" with no parameter ("a=rtcp-fb:<pt> nack",
// also through the wildcard "a=rtcp-fb:* nack").
bool KivoSdpOpusHasNack(const std::string& sdp);

struct KivoCandidateFields {
  std::string transport;
  std::string address;
  int port = 0;
  std::string type;  // host, srflx, prflx, relay
};

// Reads "candidate:<foundation> <component> <transport> <priority> <address> <port> typ <type> ..."
// (an "a=" prefix is allowed). False when the line does not have that form.
bool KivoParseCandidate(const std::string& line, KivoCandidateFields* out);
bool KivoIsIpv6Address(const std::string& address);

// "%XX" for every byte outside the unreserved set of URIs.
std::string KivoPercentEncode(const std::string& text);

// From the reply's "turn:host:port[?transport=udp|tcp]" (also "turns:") to the URI webrtcbin takes,
// "turn://user:password@host:port" with user and password percent-encoded. False when the
// address names no host or no port.
bool KivoTurnServerUri(const KivoTurnServer& server, std::string* uri, std::string* host);
bool KivoIsLoopbackHost(const std::string& host);

}  // namespace kivo
