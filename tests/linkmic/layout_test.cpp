// The two-tile mixed layout handed to the engine.
#include "KivoLayout.h"
#include "linkmic_fixture.h"
#include "hostlink/log_capture.h"

using linkmic_test::LinkMicTest;

namespace {
// Gives one string per setVideoLayout call by joining that call's tile arguments with single
// spaces, so args {"a=...","b=..."} become "a=... b=...".
std::vector<std::string> Layouts(pellum::test::RecordingKivoEngine& engine) {
  std::vector<std::string> out;
  for (const auto& call : engine.CallsOf("setVideoLayout")) {
    std::string text;
    for (const auto& tile : call.args) text += (text.empty() ? "" : " ") + tile;
    out.push_back(text);
  }
  return out;
}
}  // namespace

// Each case passes the big tile's size and user id and then the small tile's. The big tile gets z
// 0 and the small one z 1. A 640x480 big picture gives the same tiles as 1024x768, and when the
// two ids are equal only the small tile is handed over.
TEST_F(LinkMicTest, TwoTileLayoutTable) {
  struct Case {
    const char* name;
    int bw, bh;
    const char* bu;
    int sw, sh;
    const char* su;
    const char* layout;  // tiles by user id: x,y,z,width,height
  };
  const Case cases[] = {
      {"own big, 1024x768 guest", 1280, 720, "own", 1024, 768, "guest", "guest=725,495,1,250,333 own=0,0,0,1000,1000"},
      {"guest big", 1024, 768, "guest", 1280, 720, "own", "guest=125,0,0,750,1000 own=725,579,1,250,250"},
      {"640x480 big as 1024x768", 640, 480, "guest", 1280, 720, "own", "guest=125,0,0,750,1000 own=725,579,1,250,250"},
      {"equal user ids", 1280, 720, "same", 1024, 768, "same", "same=725,495,1,250,333"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine->Clear();
    controller()->switchLayout(c.bw, c.bh, c.bu, c.sw, c.sh, c.su);
    EXPECT_EQ(std::vector<std::string>{c.layout}, Layouts(*engine));
  }
}

// SwitchLayout(true) puts the own picture big and SwitchLayout(false) puts the guest's big. In
// both, the sizes come from the fans size stored on the controller.
TEST_F(LinkMicTest, SwitchLayoutUsesTheOwnAndTheGuestsPicture) {
  controller()->setUserId("own");
  controller()->setRemoteUserId("guest");
  controller()->setFansWidth(1024);
  controller()->setFansHeight(768);
  mgr()->SwitchLayout(true);
  mgr()->SwitchLayout(false);
  EXPECT_EQ((std::vector<std::string>{"guest=725,495,1,250,333 own=0,0,0,1000,1000",
                                      "guest=125,0,0,750,1000 own=725,579,1,250,250"}),
            Layouts(*engine));
}

// Each case sets no layout and logs exactly one "no video layout" line at level 200. The cases
// cover zero or negative sizes, an empty id, and a small height of 2147483647 whose tile would
// exceed int.
TEST_F(LinkMicTest, NoLayoutWithoutASizeOrAUserId) {
  struct Case {
    const char* name;
    int bw, bh;
    const char* bu;
    int sw, sh;
    const char* su;
  };
  const Case cases[] = {
      {"guest size unknown", 1280, 720, "own", 0, 0, "guest"},
      {"zero height", 1280, 0, "own", 1024, 768, "guest"},
      {"zero width", 0, 720, "guest", 1280, 720, "own"},
      {"negative size", 1280, 720, "own", -4, 3, "guest"},
      {"no guest id", 1280, 720, "own", 1024, 768, ""},
      {"no own id", 1024, 768, "guest", 1280, 720, ""},
      {"tile beyond int", 1280, 720, "own", 1, 2147483647, "guest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine->Clear();
    hostlink_test::ClearLog();
    controller()->switchLayout(c.bw, c.bh, c.bu, c.sw, c.sh, c.su);
    EXPECT_TRUE(engine->CallsOf("setVideoLayout").empty());
    int warnings = 0;
    for (const auto& line : hostlink_test::LogLines())
      warnings += line.level == 200 && line.text.find("no video layout") != std::string::npos;
    EXPECT_EQ(1, warnings);
  }
  // The hover switch before the guest's size is known.
  engine->Clear();
  // No fans size is set in this part, so the hover switch finds no guest picture size and sets no
  // layout.
  controller()->setUserId("own");
  controller()->setRemoteUserId("guest");
  mgr()->SwitchLayout(false);
  EXPECT_TRUE(engine->CallsOf("setVideoLayout").empty());
}
