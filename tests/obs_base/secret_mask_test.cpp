/*
 * Checks SecretMask's three masking calls against tables of inputs and the exact strings expected
 * back. PushUrl masks a push address's stream key, credentials and query. LogText masks addresses
 * and values named like secrets in free text. MessageText does the same inside JSON, including
 * JSON held in string values, and marks hidden parts with "***" where the other two use "****".
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SecretMask.h"

namespace {

struct Case {
  std::string in;
  std::string out;
};

TEST(SecretMaskTest, PushUrlHidesKeyCredentialsAndQuery) {
  const std::vector<Case> cases = {
      {"rtmp://push.example.com/live/abc123", "rtmp://push.example.com/live/****"},
      {"rtmp://push.example.com:1935/live/abc?auth=xyz", "rtmp://push.example.com:1935/live/****?****"},
      {"rtmp://user:pw@h/app/key", "rtmp://****@h/app/****"},
      {"rtmp://h/app", "rtmp://h/app"},
      {"rtmp://h/app/", "rtmp://h/app"},
      {"rtmp://h?token=1", "rtmp://h?****"},
      {"", ""},
  };
  // Streaming c.in after the check puts the failing input into the failure message.
  for (const Case& c : cases) EXPECT_EQ(c.out, SecretMask::PushUrl(c.in)) << c.in;
}

TEST(SecretMaskTest, LogTextMasksAddressesAndSecretNamedValues) {
  // For an rtmp address, everything after the app segment collapses to one mask and the query is
  // dropped, whatever the scheme's case. For the https address only the token value is masked.
  // Names that merely contain "key", such as keyframe and hotkey, are left alone.
  const std::vector<Case> cases = {
      {"rtmp://push.example.com/live/abc123?txSecret=s&txTime=1", "rtmp://push.example.com/live/****"},
      {"RTMPS://h:443/app/key/more", "RTMPS://h:443/app/****"},
      {"rtmp://h/app", "rtmp://h/app"},
      {"url=https://h/x?token=abc&b=2", "url=https://h/x?token=****&b=2"},
      {"{\"key\":\"k1\",\"server\":\"s\"}", "{\"key\":\"****\",\"server\":\"s\"}"},
      {"{\"stream_key\" : \"k1\"}", "{\"stream_key\" : \"****\"}"},
      {"password: hunter2", "password: ****"},
      {"Authorization=Bearer", "Authorization=****"},
      {"keyframe interval=2 hotkey: F1", "keyframe interval=2 hotkey: F1"},
      {"nothing here", "nothing here"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, SecretMask::LogText(c.in)) << c.in;
  EXPECT_EQ("rtmp://h/app/****", SecretMask::LogPushUrls("rtmp://h/app/streamkey"));
}

TEST(SecretMaskTest, MessageTextMasksSecretKeysAndStreamKeys) {
  // Values of keys such as token and key are masked, and liveUrl or server addresses are cut after
  // the app segment with the query removed. Escaped JSON inside a string is masked too, while
  // "token" as a value, non-JSON text and an unterminated string come back unchanged.
  const std::vector<Case> cases = {
      {R"({"token":"abc","cid":"c"})", R"({"token":"***","cid":"c"})"},
      {R"({"liveUrl":"rtmp://h:1935/app/KEY?sign=1"})", R"({"liveUrl":"rtmp://h:1935/app/***"})"},
      {R"({"liveUrl" : "rtmp://h/app/"})", R"({"liveUrl" : "rtmp://h/app/"})"},
      {R"({"liveUrl":""})", R"({"liveUrl":""})"},
      {R"({"settings":{"server":"rtmp://h/live","key":"k1"}})", R"({"settings":{"server":"rtmp://h/***","key":"***"}})"},
      {R"({"reqs":[{"arg":"{\"token\":\"t1\",\"pushUrl\":\"rtmp://a/b/c\"}"}]})",
       R"({"reqs":[{"arg":"{\"token\":\"***\",\"pushUrl\":\"rtmp://a/b/***\"}"}]})"},
      {"push to rtmp://host/app/secret now", "push to rtmp://host/app/*** now"},
      {R"({"title":"token","x":"\"token\""})", R"({"title":"token","x":"\"token\""})"},
      {"not json at all", "not json at all"},
      {R"({"token":"unterminated)", R"({"token":"unterminated)"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, SecretMask::MessageText(c.in)) << c.in;
}

}  // namespace
