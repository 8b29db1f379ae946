// Shared fixture of the conference library tests: a client on a script,
// the recording callback and views, and trace helpers.
#pragma once

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>
#include <vector>

#include "quorel/quorel.h"
#include "quorel/quorel_control.h"
#include "recording_conf_callback.h"
#include "recording_render_view.h"

class QuorelFixture : public ::testing::Test {
 protected:
  void TearDown() override {
    if (client_) DelConfClient(client_);
    client_ = nullptr;
    quorel_control::ClearScript();
  }

  void Start(const std::string& script) {
    quorel_control::LoadScript(script);
    ASSERT_EQ(GetConfClient(&cb_, &client_), 0);
    ASSERT_NE(client_, nullptr);
    quorel_control::ClearScript();
  }

  // Joins and waits for the connect callback.
  void JoinOk(const char* token = "tok") {
    ASSERT_EQ(client_->Join(token), 0);
    ASSERT_TRUE(cb_.WaitForCall("OnConnectMcsSuccess").has_value());
  }

  void SubscribeOk(const std::string& id) {
    const size_t before = cb_.Count("OnSubscribeSuccess");
    ASSERT_EQ(client_->Subscribe(id.c_str(), 0, 0, 0), 0);
    ASSERT_TRUE(cb_.WaitForCall("OnSubscribeSuccess", before + 1).has_value());
  }

  // Trace lines parsed, in order.
  std::vector<rapidjson::Document> Trace() const {
    std::vector<rapidjson::Document> out;
    for (const auto& line : quorel_control::TraceLines(client_)) {
      rapidjson::Document d;
      d.Parse(line.c_str());
      EXPECT_FALSE(d.HasParseError()) << line;
      out.push_back(std::move(d));
    }
    return out;
  }

  RecordingConfCallback cb_;
  // Views outlive the client (TearDown deletes it first).
  RecordingRenderView v1_, v2_, v3_;
  IConfClient* client_ = nullptr;
};
