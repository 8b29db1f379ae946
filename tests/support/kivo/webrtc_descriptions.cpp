/*
 * Wraps webrtcbin's promise-based signals so that each session-description step runs
 * synchronously. CreateDescription and ApplyDescription emit a signal with a new GstPromise and
 * block in WaitPromise until webrtcbin replies. WaitPromise takes ownership of the promise and
 * unrefs it, counts a reply with an "error" field as a refusal, and can pull the description out
 * of the reply. Descriptions pass between webrtcbin and text through the GStreamer SDP parser and
 * printer, and AddAudioSsrcLine edits the text itself.
 */
#include "webrtc_descriptions.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <sstream>

namespace kivo::testsupport {
namespace {

// Blocks until the promise settles; any result but REPLIED (interrupted, expired) fails. The reply
// may be null, so the error check and the extraction both test it first.
bool WaitPromise(GstPromise* promise, const char* field, GstWebRTCSessionDescription** out) {
  const bool replied = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED;
  const GstStructure* reply = gst_promise_get_reply(promise);
  bool ok = replied && !(reply && gst_structure_has_field(reply, "error"));
  if (ok && field && out) {
    *out = nullptr;
    // gst_structure_get hands back its own copy of the boxed description, which the caller frees;
    // *out is reset first so that a failed get leaves null.
    ok = reply && gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, out, nullptr) && *out;
  }
  gst_promise_unref(promise);
  return ok;
}

}  // namespace

std::string DescriptionText(GstWebRTCSessionDescription* desc) {
  gchar* text = gst_sdp_message_as_text(desc->sdp);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

GstWebRTCSessionDescription* ParseDescription(SdpKind kind, const std::string& text) {
  GstSDPMessage* message = nullptr;
  if (gst_sdp_message_new_from_text(text.c_str(), &message) != GST_SDP_OK) return nullptr;
  return gst_webrtc_session_description_new(
      kind == SdpKind::kOffer ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER, message);
}

bool CreateDescription(GstElement* webrtc, SdpKind kind, std::string* text) {
  const bool offer = kind == SdpKind::kOffer;
  GstPromise* promise = gst_promise_new();
  g_signal_emit_by_name(webrtc, offer ? "create-offer" : "create-answer", nullptr, promise);
  GstWebRTCSessionDescription* created = nullptr;
  if (!WaitPromise(promise, offer ? "offer" : "answer", &created)) return false;
  *text = DescriptionText(created);
  gst_webrtc_session_description_free(created);
  return true;
}

bool ApplyDescription(GstElement* webrtc, const char* signal, GstWebRTCSessionDescription* desc) {
  GstPromise* promise = gst_promise_new();
  g_signal_emit_by_name(webrtc, signal, desc, promise);
  // The description is freed here, before the wait, whatever webrtcbin answers.
  gst_webrtc_session_description_free(desc);
  return WaitPromise(promise, nullptr, nullptr);
}

bool ApplyDescription(GstElement* webrtc, const char* signal, SdpKind kind, const std::string& text) {
  GstWebRTCSessionDescription* desc = ParseDescription(kind, text);
  return desc && ApplyDescription(webrtc, signal, desc);
}

std::string DescriptionProperty(GstElement* webrtc, const char* name) {
  if (!webrtc) return "";
  GstWebRTCSessionDescription* desc = nullptr;
  // For a boxed property g_object_get returns a copy (or null), hence the free below.
  g_object_get(webrtc, name, &desc, nullptr);
  if (!desc) return "";
  const std::string text = DescriptionText(desc);
  gst_webrtc_session_description_free(desc);
  return text;
}

// Example: for the sections "m=audio…", "a=rtpmap…", "m=video…", the ssrc line is written just
// before "m=video", which makes it the last line of the audio section. When audio is the final
// section it goes after the last line. done limits the insertion to the first audio section.
std::string AddAudioSsrcLine(const std::string& sdp, uint32_t ssrc) {
  std::istringstream in(sdp);
  std::string line, out;
  bool inAudio = false, done = false;
  const std::string ssrcLine = "a=ssrc:" + std::to_string(ssrc) + " cname:kivo-media-server\r\n";
  while (std::getline(in, line)) {
    // getline keeps the CR of CRLF input; it is stripped so that the re-added "\r\n" does not
    // double it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("m=", 0) == 0) {
      if (inAudio && !done) out += ssrcLine, done = true;
      inAudio = line.rfind("m=audio", 0) == 0;
    }
    out += line + "\r\n";
  }
  if (inAudio && !done) out += ssrcLine;
  return out;
}

}  // namespace kivo::testsupport
