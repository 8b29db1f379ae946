// The studio's streaming service from the push address and from service
// texts, and ending the studio while its outputs and callbacks are busy.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "streaming_fixture.h"

namespace {
using namespace stream_test;
using namespace std::chrono_literals;

std::string ServiceState(const std::string& log, size_t n) { return NthLine(log, "service state: ", n); }

TEST_F(StreamingTest, ServiceFollowsTheServiceTextsAndNeverLogsTheKey) {
  Profile();
  const std::string url = std::string("rtmp://127.0.0.1:1935/live/") + kKey;
  auto p = Start("service-state,service-text-no-type,service-state,service-text-bad,"
                 "service-state,service-text-unknown-type,service-state,close",
                 {"--rtmp_url=" + Encoded(url)});
  ASSERT_TRUE(p->Wait(limit_.Left()));
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  // The push address from the switch.
  EXPECT_EQ("service state: held=1 type=rtmp_custom name='default_service' url='rtmp://127.0.0.1:1935/live/****'",
            ServiceState(log, 0))
      << log;
  // A text without a type gives an rtmp_custom service with its settings.
  EXPECT_EQ("service state: held=1 type=rtmp_custom name='default_service' url='rtmp://127.0.0.1:1/app/****'",
            ServiceState(log, 1));
  // Unparsable text: no service is left; the next use creates a fresh unnamed one.
  EXPECT_NE(std::string::npos, log.find("Rtmp service config is not JSON"));
  const std::regex fresh(R"(service state: held=0 type=rtmp_custom name='__unnamed\d+' url='')");
  EXPECT_TRUE(std::regex_match(ServiceState(log, 2), fresh)) << ServiceState(log, 2);
  EXPECT_NE(std::string::npos, log.find("no service of type no_such_service"));
  EXPECT_TRUE(std::regex_match(ServiceState(log, 3), fresh)) << ServiceState(log, 3);
  // service.json holds the last service that was built, with its type.
  const std::string service = ReadFile(Brisko() + "/basic/profiles/未命名/service.json");
  EXPECT_NE(std::string::npos, service.find("\"rtmp_custom\"")) << service;
  EXPECT_NE(std::string::npos, service.find("rtmp://127.0.0.1:1/app/noTypeKey")) << service;
  EXPECT_FALSE(fs::exists(Brisko() + "/basic/profiles/未命名/service.json.tmp"));
  for (const char* secret : {kKey, "noTypeKey", "unknownKey"})
    EXPECT_EQ(std::string::npos, log.find(secret)) << secret << " in the log";
}

// The output callbacks (gather, encode, link-mic frames, RTMP status) keep
// coming while the studio ends: it ends cleanly and leaves nothing behind.
TEST_F(StreamingTest, EndingTheStudioWhileStreamingAndLinkMicRun) {
  Profile();
  outputs_test::NginxRtmpServer nginx(home_ + "/nginx");
  ASSERT_TRUE(nginx.Start());
  auto p = Start("stream-start,linkmic-start", {StreamUrl(nginx)});
  ASSERT_TRUE(WaitUntil([&] { return Log().find("link-mic output started") != std::string::npos; }, limit_.Left()))
      << Log();
  ASSERT_TRUE(WaitUntil([&] { return Log().find("==== Streaming Start") != std::string::npos; }, limit_.Left()))
      << Log();
  std::this_thread::sleep_for(1500ms);
  p->Signal(SIGTERM);
  ASSERT_TRUE(p->Wait(limit_.Left()));
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, std::regex(R"(Number of memory leaks: (\d+))"))) << log;
  EXPECT_EQ("0", m[1].str());
  EXPECT_EQ(std::string::npos, log.find(kKey));
}
}  // namespace
