// The session descriptions of a webrtcbin: made, parsed, applied and read as
// text, each step waited for. Shared by the media server's peers.
#pragma once

#include <cstdint>
#include <string>

typedef struct _GstElement GstElement;
typedef struct _GstWebRTCSessionDescription GstWebRTCSessionDescription;

namespace kivo::testsupport {

enum class SdpKind { kOffer, kAnswer };

std::string DescriptionText(GstWebRTCSessionDescription* desc);

// Null when the text does not parse.
GstWebRTCSessionDescription* ParseDescription(SdpKind kind, const std::string& text);

// Emits "create-offer" or "create-answer" and waits for the reply; false
// when webrtcbin refuses.
bool CreateDescription(GstElement* webrtc, SdpKind kind, std::string* text);

// Emits `signal` ("set-local-description" or "set-remote-description") with
// the description, which it frees, and waits; false when webrtcbin refuses.
bool ApplyDescription(GstElement* webrtc, const char* signal, GstWebRTCSessionDescription* desc);

// The same for a text; false also when it does not parse.
bool ApplyDescription(GstElement* webrtc, const char* signal, SdpKind kind, const std::string& text);

// The text of the webrtcbin's "local-description" or "remote-description";
// empty without one.
std::string DescriptionProperty(GstElement* webrtc, const char* name);

// "a=ssrc:<ssrc> cname:kivo-media-server" at the end of the first audio section.
std::string AddAudioSsrcLine(const std::string& sdp, uint32_t ssrc);

}  // namespace kivo::testsupport
