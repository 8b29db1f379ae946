/*
 * Receives outgoing signalling as zlib-compressed bytes, inflates and parses each envelope, and
 * keeps it in arrival order under a mutex. Query methods scan by the JSON "api" field, either on a
 * copy or under the lock.
 */
#include "signaling_recorder.h"

#include "mf_zlib_utils.h"

#include <gtest/gtest.h>

namespace kivo::testsupport {

// Envelopes lacking data.userStatus add 0, since jsoncpp's asInt of a null value is 0.
std::vector<int> SignalingRecorder::reportedStatuses() {
  std::vector<int> out;
  for (const auto& e : sent())
    if (e.json["api"].asString() == "reportStatus") out.push_back(e.json["data"]["userStatus"].asInt());
  return out;
}

// Uses EXPECT, not ASSERT, so malformed text records a failure with the parser errors and the
// text, and the caller still receives whatever v holds.
Json::Value ParseJson(const std::string& text) {
  Json::CharReaderBuilder b;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  Json::Value v;
  std::string errs;
  EXPECT_TRUE(r->parse(text.data(), text.data() + text.size(), &v, &errs)) << errs << "\n" << text;
  return v;
}

// Decompression and parsing happen before the lock is taken. An envelope that fails to inflate is
// still stored, with empty text and a null json, so sent() still shows it.
void SignalingRecorder::onSendingSignalingMessage(const std::string& cmd, const std::string& channelId,
                                                  const std::string& seqId, const std::string& fansId,
                                                  const uint8_t* data, int32_t length) {
  SentEnvelope e{cmd, channelId, seqId, fansId, {}, {}};
  auto inflated = MFZLibUtils::dataUseZLibDecompressWithData(data, static_cast<size_t>(length));
  EXPECT_TRUE(inflated.has_value()) << "envelope is not a zlib stream";
  if (inflated) {
    e.text.assign(inflated->begin(), inflated->end());
    e.json = ParseJson(e.text);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  sent_.push_back(std::move(e));
}

std::vector<SentEnvelope> SignalingRecorder::sent() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sent_;
}

// Searches newest first and returns a copy. After ADD_FAILURE, a default envelope lets the test
// keep running.
SentEnvelope SignalingRecorder::last(const std::string& api) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = sent_.rbegin(); it != sent_.rend(); ++it)
    if (it->json["api"].asString() == api) return *it;
  ADD_FAILURE() << "no envelope with api " << api;
  return SentEnvelope{};
}

size_t SignalingRecorder::count(const std::string& api) {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const auto& e : sent_)
    if (e.json["api"].asString() == api) ++n;
  return n;
}

void SignalingRecorder::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  sent_.clear();
}

}  // namespace kivo::testsupport
