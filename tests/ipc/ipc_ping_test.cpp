// The reply counter is process-wide: this program answers pings before any
// other success reply is sent in its process.
#include <QJsonObject>

#include "MessengerFixture.h"

namespace pellum::test {
namespace {

using PingTest = MessengerFixture;

TEST_F(PingTest, PingsAreAnsweredWithPongsCountingFromOne) {
  connectAndGreet();
  ASSERT_TRUE(host_->sendJson(1, PLIPCMessagePING, QJsonObject{{"HELLO", 1}}));
  ASSERT_TRUE(waitForType(PLIPCMessagePONG, 1));
  ASSERT_TRUE(host_->sendJson(1, PLIPCMessagePING, QJsonObject{{"HELLO", 1}}));
  ASSERT_TRUE(waitForType(PLIPCMessagePONG, 2));
  auto pongs = host_->framesOfType(PLIPCMessagePONG);
  EXPECT_EQ(pongs[0].json(), (QJsonObject{{"success", true}, {"msgId", 1}}));
  EXPECT_EQ(pongs[1].json(), (QJsonObject{{"success", true}, {"msgId", 2}}));
  EXPECT_TRUE(log_.contains("Got req[0 - PLIPCMessagePING]"));
}

}  // namespace
}  // namespace pellum::test
