// Projectors on a wide X screen split into two injected monitors (1024x768
// and 800x600 side by side): one per monitor index, each covering its
// monitor, a second one on the same index replacing the first, and indexes
// without a monitor or beyond 9 refused.
#include <gtest/gtest.h>

#include "main_window_fixture.h"

namespace {
using namespace mw_test;
using namespace std::chrono_literals;

std::string LineAfter(const std::string& log, const std::string& start, size_t from = 0) {
  const size_t at = log.find(start, from);
  if (at == std::string::npos) return std::string();
  return log.substr(at + start.size(), log.find('\n', at) - at - start.size());
}

TEST_F(MainWindowTest, OneProjectorPerMonitorAndOutOfRangeIndexesRefused) {
  // Xvfb offers one RandR monitor per screen; the studio reads this layout instead.
  setenv("SORVI_TEST_MONITORS", "0,0,1024,768;1024,0,800,600", 1);
  auto p = Start(
      "scene-add:S,scene-switch:S,scene-menu-dump,"
      "scene-menu-projector:1,projector:scene|0,projectors-dump,"
      "projector:preview|1,projectors-dump,projector:scene|2,projector:scene|10,"
      "projector:scene|-1,projectors-dump,close",
      {"--locale=en-US"});
  ASSERT_TRUE(p->Wait(limit_.Left()));
  EXPECT_EQ(0, p->exit_code());
  const std::string log = Log();
  // The scene menu offers one entry per monitor in the platform's order.
  const std::string menu = LineAfter(log, "scene-menu-dump: ");
  EXPECT_NE(std::string::npos,
            menu.find("Fullscreen Projector (Scene)/Display 0: 1024x768 @ 0,0;"
                      "Fullscreen Projector (Scene)/Display 1: 800x600 @ 1024,0;"))
      << menu;
  // Through the menu entry and directly: each projector covers its monitor.
  EXPECT_NE(std::string::npos, log.find("projector 1 opened for 'S' at 1024,0 800x600")) << log;
  EXPECT_EQ("[0@0,0:1024x768:shown,1@1024,0:800x600:shown] screens=2", LineAfter(log, "projectors: "));
  // A new projector on monitor 1 replaces the first one there.
  EXPECT_NE(std::string::npos, log.find("projector 1 opened for '(main view)' at 1024,0 800x600")) << log;
  const size_t second = log.find("projectors: ") + 1;
  EXPECT_EQ("[0@0,0:1024x768:shown,1@1024,0:800x600:shown] screens=2", LineAfter(log, "projectors: ", second));
  // Index 2 has no monitor, 10 and -1 are out of range: nothing opens.
  EXPECT_NE(std::string::npos, log.find("projector refused: there is no monitor 2"));
  EXPECT_NE(std::string::npos, log.find("projector refused: monitor index 10 is out of range"));
  EXPECT_NE(std::string::npos, log.find("projector refused: monitor index -1 is out of range"));
  const size_t third = log.find("projectors: ", second) + 1;
  EXPECT_EQ("[0@0,0:1024x768:shown,1@1024,0:800x600:shown] screens=2", LineAfter(log, "projectors: ", third));
  unsetenv("SORVI_TEST_MONITORS");
}

}  // namespace
