/*
 * Tests EventParam, a list of up to twenty typed values that put calls append and get calls read
 * back through a cursor. The tests cover the refusal once the list is full, out-of-range and
 * wrong-type reads with their exact printed messages, and texts that dupStrings duplicates and
 * that copies share. Each diagnostic is captured from stdout so its whole text can be compared,
 * including the missing newlines between messages.
 */
#include "event_param.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

using kivo::EventParam;

namespace {

// Flushing before and after the capture keeps text that earlier code buffered out of the result,
// and keeps fn's own buffered output inside it.
std::string Captured(const std::function<void()>& fn) {
  fflush(stdout);
  testing::internal::CaptureStdout();
  fn();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST(KivoEventParam, FullListRefusesTheTwentyFirst) {
  EventParam p;
  // ASSERT stops the test if any put before the twentieth is refused, so the refusals checked next
  // are surely caused by the limit.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(p.putInt(i));
  bool r1 = true, r2 = true;
  // The int and the string put fail alike, each printing one message with no newline, so the
  // capture is the two messages joined.
  EXPECT_EQ(Captured([&] { r1 = p.putInt(99); r2 = p.putString("x"); }), "Param is full.Param is full.");
  EXPECT_FALSE(r1);
  EXPECT_FALSE(r2);
  // The refused puts left the twenty stored values unchanged and still in order.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(p.getInt(), i);
}

TEST(KivoEventParam, ReadEdgeTable) {
  {
    EventParam p;
    int v = -1;
    // Index -1 reads at the cursor; on an empty list the cursor is 0, which is out of range, and
    // the failed read yields 0.
    EXPECT_EQ(Captured([&] { v = p.getInt(-1); }), "Get index(0) outof range.");
    EXPECT_EQ(v, 0);
    // An out-of-range read leaves the cursor where it was.
    EXPECT_EQ(p.getIndex(), 0);
  }
  {
    EventParam p;
    p.putInt(-42);
    p.putString("hello");
    EXPECT_EQ(p.getInt(-1), -42);
    EXPECT_STREQ(p.getString(-1), "hello");
    const char* s = reinterpret_cast<const char*>(1);
    // s starts non-null so the check proves the failed read wrote null, with the cursor at 2 just
    // past the two stored values.
    EXPECT_EQ(Captured([&] { s = p.getString(-1); }), "Get index(2) outof range.");
    EXPECT_EQ(s, nullptr);
  }
  {
    EventParam p;
    p.putString("t");
    int v = 1;
    // A wrong-type read reports the stored type (6, text) against the requested one (1, int) and
    // still moves the cursor, unlike an out-of-range read.
    EXPECT_EQ(Captured([&] { v = p.getInt(-1); }),
              "Get type is wrong(mGetIndex1)! The param is(6) but get type(1)");
    EXPECT_EQ(p.getIndex(), 1);
    (void)v;
  }
  {
    EventParam p;
    p.putInt(5);
    const char* s = "x";
    // With an explicit index 0, the message already shows the cursor moved to 1.
    EXPECT_EQ(Captured([&] { s = p.getString(0); }),
              "Get type is wrong(mGetIndex1)! The param is(1) but get type(6)");
    EXPECT_EQ(s, nullptr);  // an integer slot is never handed out as a text
  }
  {
    EventParam p;
    p.putInt(1);
    p.putInt(2);
    EXPECT_EQ(p.getInt(0), 1);
    EXPECT_EQ(p.getIndex(), 1);  // an explicit index also advances
    EXPECT_EQ(p.getInt(), 2);
  }
}

TEST(KivoEventParam, DuplicatedTextsOutliveTheCallerAndAreSharedByCopies) {
  EventParam queued;
  {
    char buffer[16];
    std::strcpy(buffer, "channel-1");
    EventParam poster;
    poster.putInt(3);
    poster.putString(buffer);
    poster.putString(nullptr);
    poster.dupStrings();
    EXPECT_TRUE(poster.ownsStrings());
    std::strcpy(buffer, "overwritten");
    EventParam copy(poster);
    // The copy reports that it does not own the texts, yet after this scope ends the queued copy
    // still reads the duplicate and not the overwritten buffer.
    EXPECT_FALSE(copy.ownsStrings());
    queued = copy;
  }  // the poster and the first copy are gone; the queued copy keeps the texts
  EXPECT_EQ(queued.getInt(), 3);
  EXPECT_STREQ(queued.getString(), "channel-1");
  EXPECT_EQ(queued.getString(), nullptr);
}

TEST(KivoEventParam, CopiesKeepTheirTextsWhenTheSourceDuplicatesAgain) {
  EventParam a;
  a.putString("one");
  a.dupStrings();
  EventParam b = a;
  // A second dupStrings gives the source fresh duplicates at a new address, while b keeps reading
  // the earlier ones.
  a.dupStrings();
  EXPECT_STREQ(b.getString(0), "one");
  EXPECT_STREQ(a.getString(0), "one");
  EXPECT_NE(a.getString(0), b.getString(0));
}

}  // namespace
