/*
 * Drives the messenger client against the fixture's fake host. host_ writes frames into a numbered
 * connection (1 for the client greeted by connectAndGreet). The client's reader thread reassembles
 * and parses them, then either answers (pong or failure reply) or hands them to a handler set with
 * setHandler. Each test then polls what the host has recorded. Client-side state such as the
 * socket, the connected and stopped flags and the log is read back directly, and several tests
 * check that stop() ends the reader, in-flight handlers and later connections in order.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "MessengerFixture.h"
#include "PLIPCJson.h"

namespace pellum::test {
namespace {

using MessengerTest = MessengerFixture;

// Encodes an empty-payload frame, then overwrites bytes 4..7 with `length` in little-endian order,
// so the header can claim a length the bytes do not have. For example, 5000 = 0x1388 becomes 88 13
// 00 00.
QByteArray Header(uint32_t type, uint32_t length) {
  QByteArray h = FakeMainApp::encode(type, QByteArray());
  for (int i = 0; i < 4; ++i) h[4 + i] = char((length >> (8 * i)) & 0xff);
  return h;
}

TEST_F(MessengerTest, UnknownTypeGetsExactFailureReply) {
  connectAndGreet();
  ASSERT_TRUE(host_->sendJson(1, 9, QJsonObject{{"x", 1}}));
  ASSERT_TRUE(waitForType(PLIPCMessageDefault, 1));
  auto replies = host_->framesOfType(PLIPCMessageDefault);
  const QJsonObject expected{{"success", false}, {"errorMsg", "Unknown message"}};
  EXPECT_EQ(QJsonDocument::fromJson(replies[0].payload).object(), expected);
  // Matching the compact serialisation's size proves the reply has no extra keys and no
  // whitespace, which equality of the parsed objects alone would not show.
  EXPECT_EQ(replies[0].payload.size(), PLIPCToJsonString(expected).size()) << "no other keys, compact text";
}

// Frames that must not be answered; afterwards a ping proves the reader is
// still reading the same connection.
TEST_F(MessengerTest, SilentFramesGetNoReplyAndKeepTheConnectionUsable) {
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"empty ping", FakeMainApp::encode(PLIPCMessagePING, QByteArray())},
      {"pong", FakeMainApp::encode(PLIPCMessagePONG, R"({"success":true})")},
      {"default", FakeMainApp::encode(PLIPCMessageDefault, R"({"success":false})")},
      {"invalid utf-8", FakeMainApp::encode(PLIPCMessagePING, QByteArray("{\"a\":\"\xC0\xAF\"}"))},
      {"length below header", Header(PLIPCMessagePING, 5) + QByteArray(80, 'x')},
      {"unregistered handler type", FakeMainApp::encode(PLIPCMessageQueryPB, R"({"changeCount":0})")},
  };
  connectAndGreet();
  size_t pongs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counting the frames before each case lets the check below look only at frames caused by this
    // case.
    const size_t before = host_->frames().size();
    ASSERT_TRUE(host_->sendRaw(1, c.bytes));
    // False here means no new frame arrived within 500 ms.
    EXPECT_FALSE(host_->waitForFrames([&](auto& f) { return f.size() > before; }, 500ms));
    ASSERT_TRUE(host_->sendJson(1, PLIPCMessagePING, QJsonObject{{"HELLO", 1}}));
    // pongs is the running total, so the nth case waits for n pongs; a pong proves the reader
    // resynchronised on the next frame.
    EXPECT_TRUE(waitForType(PLIPCMessagePONG, ++pongs));
  }
}

TEST_F(MessengerTest, LengthBeyondReceivedBytesIsNotReadPastTheInput) {
  connectAndGreet();
  // The header claims 5000 bytes, but the whole write is padded to exactly 100, so the reader must
  // wait rather than read past what arrived.
  QByteArray frame = Header(PLIPCMessagePING, 5000) + QByteArray(R"({"HELLO":1})");
  frame.append(QByteArray(100 - frame.size(), ' '));
  ASSERT_EQ(frame.size(), 100);
  ASSERT_TRUE(host_->sendRaw(1, frame));
  // The greeting is the only frame the host holds; a second frame would be a pong.
  EXPECT_FALSE(host_->waitForFrames([](auto& f) { return f.size() > 1; }, 500ms));
}

TEST_F(MessengerTest, CoalescedAndSplitFramesAreReassembled) {
  connectAndGreet();
  const QByteArray ping = FakeMainApp::encode(PLIPCMessagePING, R"({"HELLO":1})");
  // Three frames in one write must yield three pongs, not one.
  ASSERT_TRUE(host_->sendRaw(1, ping + ping + ping));
  EXPECT_TRUE(waitForType(PLIPCMessagePONG, 3));
  // The split at 7 falls inside the 20-byte header; the sleeps let each part arrive as a separate
  // read.
  ASSERT_TRUE(host_->sendRaw(1, ping.left(7)));
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(host_->sendRaw(1, ping.mid(7, 20)));
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(host_->sendRaw(1, ping.mid(27)));
  EXPECT_TRUE(waitForType(PLIPCMessagePONG, 4));
}

TEST_F(MessengerTest, HandlersReceiveParsedArgumentsOnTheReaderThread) {
  std::mutex m;
  std::vector<QJsonObject> got;
  std::thread::id handler_thread;
  // The handler runs on the reader thread, so its record and thread id are written under the mutex
  // the test reads with.
  client_->setHandler(PLIPCMessageOpenAndWatchFile, [&](PLIPCMessager&, const QJsonObject& args) {
    std::lock_guard<std::mutex> lock(m);
    got.push_back(args);
    handler_thread = std::this_thread::get_id();
  });
  connectAndGreet();
  // Longer than one 1024-byte receive, with an embedded NUL.
  const QString long_path = "/home/u/" + QString(3000, 'a') + QChar(0) + "b.txt";
  ASSERT_TRUE(host_->sendJson(1, PLIPCMessageOpenAndWatchFile, QJsonObject{{"filePath", long_path}}));
  ASSERT_TRUE(host_->send(1, PLIPCMessageOpenAndWatchFile, "not json"));
  // Polls up to 200 × 10 ms, about 2 s.
  auto wait = [&](size_t n) {
    for (int i = 0; i < 200; ++i) {
      {
        std::lock_guard<std::mutex> lock(m);
        if (got.size() >= n) return true;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  };
  ASSERT_TRUE(wait(2));
  std::lock_guard<std::mutex> lock(m);
  EXPECT_EQ(got[0].value("filePath").toString(), long_path);
  EXPECT_TRUE(got[1].isEmpty()) << "a payload that is not JSON gives an empty object";
  EXPECT_NE(handler_thread, std::this_thread::get_id());
  // Handled types are dispatched only, so neither a pong nor a failure reply may appear.
  EXPECT_EQ(countType(PLIPCMessagePONG) + countType(PLIPCMessageDefault), 0u) << "handlers' types get no reply";
}

TEST_F(MessengerTest, LargeDictionaryIsOneFrameWithExactLength) {
  connectAndGreet();
  // {"k":"…"} is 8 bytes plus the value.
  const QJsonObject dict{{"k", QString(1092, 'v')}};
  // 8 bytes of {"k":""} plus 1092 characters gives 1100.
  ASSERT_EQ(PLIPCToJsonString(dict).size(), 1100);
  client_->sendDictionary(dict, PLIPCMessageUploadFile);
  ASSERT_TRUE(waitForType(PLIPCMessageUploadFile, 1));
  auto f = host_->framesOfType(PLIPCMessageUploadFile)[0];
  // The frame's length field counts the header: 1100 + 20 = 1120.
  EXPECT_EQ(f.length, 1120u);
  EXPECT_EQ(f.raw.size(), 1120);
  EXPECT_EQ(f.json(), dict);
  const unsigned char* h = reinterpret_cast<const unsigned char*>(f.raw.constData());
  // Offset 8 holds 1.
  EXPECT_EQ(h[8], 1);
  // Bytes 12..15 read as a little-endian word; the unsigned cast keeps the top byte's shift out of
  // int's sign bit.
  EXPECT_EQ(h[12] | h[13] << 8 | h[14] << 16 | unsigned(h[15]) << 24, 0x12345678u);
}

TEST_F(MessengerTest, SentTextKeepsEmbeddedNul) {
  connectAndGreet();
  const QString value = QString("a") + QChar(0) + "b";
  client_->sendDictionary(QJsonObject{{"filePath", value}}, PLIPCMessageUploadFile);
  ASSERT_TRUE(waitForType(PLIPCMessageUploadFile, 1));
  EXPECT_EQ(host_->framesOfType(PLIPCMessageUploadFile)[0].json().value("filePath").toString(), value);
}

TEST_F(MessengerTest, ReaderWaitsForAppLoginStatus) {
  client_->setAppLoginStatusReady(false);
  // The interval is in seconds (see the hour below), so 0.05 gives several waits within 300 ms.
  client_->setLoginWaitInterval(0.05);
  connectAndGreet();
  ASSERT_TRUE(host_->sendJson(1, PLIPCMessagePING, QJsonObject{{"HELLO", 1}}));
  EXPECT_FALSE(waitForType(PLIPCMessagePONG, 1, 300ms));
  // At least two wait messages in 300 ms show the reader keeps polling the status rather than
  // failing.
  EXPECT_GE(log_.count("App Status not ready , wait 1 sec"), 2);
  client_->setAppLoginStatusReady(true);
  EXPECT_TRUE(waitForType(PLIPCMessagePONG, 1));
}

TEST_F(MessengerTest, SendFailureMarksNotConnected) {
  connectAndGreet();
  host_->closeConnection(1);
  // The host sees end of stream on connection 1 once its own close reaches the client's reader.
  ASSERT_TRUE(host_->waitForEof(1, 2s));
  // The reader closes its end after the peer's end of stream.
  for (int i = 0; i < 100 && client_->remoteSocket() >= 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(client_->remoteSocket(), -1);
  // With no socket the send fails, which must also clear the connected flag and log "Send error".
  EXPECT_LT(client_->sendMessage("{}", PLIPCMessageUploadFile), 0);
  EXPECT_FALSE(client_->isConnected());
  EXPECT_TRUE(log_.contains("Send error"));
}

// Many connections answering pings at once must not lose counter increments.
TEST_F(MessengerTest, ConcurrentRepliesGetDistinctMessageIds) {
  std::vector<std::shared_ptr<PLIPCMessagerClient>> clients;
  constexpr int kClients = 4, kPings = 25;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(makeClient());
    // A new client of the same socket file connects (its own identity record).
    ASSERT_TRUE(clients.back()->connect());
  }
  ASSERT_TRUE(host_->waitForConnections(kClients, 2s));
  const QByteArray ping = FakeMainApp::encode(PLIPCMessagePING, R"({"HELLO":1})");
  QByteArray burst;
  for (int i = 0; i < kPings; ++i) burst += ping;
  // Each of the 4 connections gets 25 pings in a single write, so replies race across reader
  // threads.
  for (int c = 1; c <= kClients; ++c) ASSERT_TRUE(host_->sendRaw(c, burst));
  ASSERT_TRUE(waitForType(PLIPCMessagePONG, kClients * kPings, 5s));
  std::set<int> ids;
  for (auto& f : host_->framesOfType(PLIPCMessagePONG)) ids.insert(f.json().value("msgId").toInt());
  // A set drops duplicates, so 100 distinct ids means no two replies read the same counter value.
  EXPECT_EQ(ids.size(), size_t(kClients * kPings));
}

// A helper quitting stops its messenger before the objects the handlers
// use go away: stop() waits for the handler in flight, dispatches nothing
// after it, ends the reader (the host sees the end of stream) and takes no
// new connection.
TEST_F(MessengerTest, StopWaitsForTheHandlerInFlightAndDispatchesNothingAfter) {
  std::mutex m;
  std::condition_variable cv;
  int calls = 0;
  bool release = false;
  // The first handler blocks until release; the frames queued behind it stay undispatched.
  client_->setHandler(PLIPCMessageOpenAndWatchFile, [&](PLIPCMessager&, const QJsonObject&) {
    std::unique_lock<std::mutex> lock(m);
    ++calls;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  });
  connectAndGreet();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(host_->sendJson(1, PLIPCMessageOpenAndWatchFile, QJsonObject{{"i", i}}));
  {
    std::unique_lock<std::mutex> lock(m);
    // Waiting for calls == 1 makes sure stop() begins while a handler is in flight.
    ASSERT_TRUE(cv.wait_for(lock, 2s, [&] { return calls == 1; }));
  }
  // stop() runs on its own thread because it is expected to block until the handler returns.
  auto stopped = std::async(std::launch::async, [&] { client_->stop(); });
  // Still blocked after 200 ms shows stop() waits for the handler.
  EXPECT_EQ(stopped.wait_for(200ms), std::future_status::timeout) << "stop() returned while a handler ran";
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  ASSERT_EQ(stopped.wait_for(2s), std::future_status::ready);
  EXPECT_TRUE(host_->waitForEof(1, 2s));
  EXPECT_EQ(calls, 1) << "frames behind the one in flight are dropped";
  EXPECT_TRUE(client_->isStopped());
  EXPECT_FALSE(client_->isConnected());
  // A stopped messenger refuses to connect, yet the host still sees that attempt as connection 2,
  // closed at once.
  EXPECT_FALSE(client_->connect());
  EXPECT_TRUE(log_.contains("Stopped, connection on fd"));
  // The refused connection is closed at once.
  ASSERT_TRUE(host_->waitForConnections(2, 2s));
  EXPECT_TRUE(host_->waitForEof(2, 2s));
}

// A reader waiting for the login status, and a messenger that goes away
// while connected, end without waiting out the interval.
TEST_F(MessengerTest, StopEndsAWaitingReaderAndTheLastReferenceStopsToo) {
  client_->setAppLoginStatusReady(false);
  // An hour: a stop() that waited the interval out would run into the
  // test's time-out instead of returning.
  client_->setLoginWaitInterval(3600);
  connectAndGreet();
  // Waiting for the first wait message ensures the reader is inside its hour-long wait before
  // stop().
  ASSERT_TRUE(log_.waitFor("App Status not ready , wait 1 sec", 30s));
  client_->stop();
  EXPECT_TRUE(host_->waitForEof(1, 30s));
  EXPECT_EQ(log_.count("App Status not ready , wait 1 sec"), 1) << "the reader ended instead of waiting again";

  auto other = makeClient();
  ASSERT_TRUE(other->connect());
  ASSERT_TRUE(host_->waitForConnections(2, 2s));
  // Dropping the last reference while connected must end the reader, seen by the host as end of
  // stream on connection 2.
  other.reset();
  EXPECT_TRUE(host_->waitForEof(2, 2s));
}

}  // namespace
}  // namespace pellum::test
