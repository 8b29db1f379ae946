// Plays the host's side of outgoing signalling: records every envelope the library hands out,
// inflated and parsed. Threads: any thread may send; readers take a snapshot.
#pragma once

#include "kivo_signaling_send_handler.h"

#include <json/json.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace kivo::testsupport {

struct SentEnvelope {
  std::string cmd;
  std::string channelId;
  std::string seqId;
  std::string fansId;
  std::string text;  // the inflated envelope
  Json::Value json;
};

class SignalingRecorder : public KivoSignalingSendHandler {
 public:
  SignalingRecorder() = default;
  SignalingRecorder(const SignalingRecorder&) = delete;
  SignalingRecorder& operator=(const SignalingRecorder&) = delete;
  SignalingRecorder(SignalingRecorder&&) = delete;
  SignalingRecorder& operator=(SignalingRecorder&&) = delete;
  ~SignalingRecorder() override = default;

  void onSendingSignalingMessage(const std::string& cmd, const std::string& channelId, const std::string& seqId,
                                 const std::string& fansId, const uint8_t* data, int32_t length) override;

  std::vector<SentEnvelope> sent();
  // The last envelope with this api; fails the test when there is none.
  SentEnvelope last(const std::string& api);
  size_t count(const std::string& api);
  // The userStatus of every "reportStatus" sent, in order.
  std::vector<int> reportedStatuses();
  void clear();

 private:
  std::mutex mutex_;
  std::vector<SentEnvelope> sent_;
};

// Parses JSON text (the test fails on malformed text).
Json::Value ParseJson(const std::string& text);

}  // namespace kivo::testsupport
