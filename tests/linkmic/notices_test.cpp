// Notification 13's lenient reader and the live it belongs to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LinkMicNotices.h"

namespace {

std::string Users(const SetReqLinkMicData& d) {
  std::string out;
  for (const auto& u : d.users) out += "[" + u.openid + "|" + u.avatar_url + "|" + u.nick + "]";
  return out;
}

TEST(LinkMicApplicantList, ReadingRules) {
  struct Case {
    const char* payload;
    const char* cid;
    const char* uuid;
    const char* users;
  };
  const Case cases[] = {
      {R"({"cid":"c1","uuid":"L1","users":[{"openid":"o1","avatar_url":"http://a/1.png","nick":"N1"},{"openid":"o2"}]})",
       "c1", "L1", "[o1|http://a/1.png|N1][o2||]"},
      // A non-object element is an applicant with three empty texts.
      {R"({"uuid":"L1","users":[7,"o",null,[],{"openid":"o3","nick":5}]})", "", "L1", "[||][||][||][||][o3||]"},
      // Members of other types stay empty; users that is no array gives none.
      {R"({"cid":1,"uuid":true,"users":{"openid":"o"}})", "", "", ""},
      {R"([{"cid":"c"}])", "", "", ""},
      {"not json", "", "", ""},
      {"", "", "", ""},
      {R"({"cid":"c","users":[{"openid":"o"}],)", "", "", ""},
      {R"({"uuid":"L1","users":[]})", "", "L1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    const SetReqLinkMicData d = linkmic::ReadReqLinkMic(c.payload);
    EXPECT_EQ(c.cid, d.cid);
    EXPECT_EQ(c.uuid, d.uuid);
    EXPECT_EQ(c.users, Users(d));
  }
  // A NUL inside a text is kept.
  const SetReqLinkMicData nul = linkmic::ReadReqLinkMic(R"({"uuid":"L\u0000x"})");
  EXPECT_EQ(std::string("L\0x", 3), nul.uuid);
}

TEST(LinkMicApplicantList, BelongsToTheLiveOnlyByteForByte) {
  EXPECT_TRUE(linkmic::SameLive("", ""));
  EXPECT_TRUE(linkmic::SameLive("L-1", "L-1"));
  EXPECT_FALSE(linkmic::SameLive("L-2", "L-1"));
  EXPECT_FALSE(linkmic::SameLive("L-1", "L-1 "));
  EXPECT_FALSE(linkmic::SameLive(std::string("L-1\0", 4), "L-1"));
  EXPECT_FALSE(linkmic::SameLive("", "L-1"));
}

}  // namespace
