/*
 * Table test of hostlink::MaskSecrets. Values under secret keys become ***, and in rtmp URLs the
 * last path part and everything after it becomes ***. This also applies in nested objects, in JSON
 * held inside strings and in plain text. An empty last path part, values that merely look like
 * keys, broken JSON and empty input come back unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SecretMask.h"

TEST(SecretMask, MasksSecretsAndStreamKeys) {
  const std::vector<std::pair<std::string, std::string>> cases = {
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
  for (const auto& [in, want] : cases)
    EXPECT_EQ(hostlink::MaskSecrets(in), want) << in;
}
