// The conference layouts: the strips, the paging arrows under the real
// pointer, the grid with its enlarged view, the speaker layout, and the real
// layouts under the conference manager with members' pictures drawn by the
// conference library. Each case runs in a process and an X server of its own.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

#include <obs/util/base.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CConfView.h"
#include "CConfViewColumn.h"
#include "CConfViewRow.h"
#include "CGridConfViewContainer.h"
#include "CSpeakerConfViewContainer.h"
#include "PLImageStatusButton.h"
#include "PLPagingArrowsView.h"
#include "PLRenderLayoutView.h"
#include "RenderView.h"
#include "conf_windows_fixture.h"

namespace {

using namespace conf_windows_test;
using hostlink_test::CountLog;

// Test fixture that adds two helpers to ConfWindowsTest: a bare view area with the same nesting as
// the main window's, and a join followed by a batch of joined members.
class ConfLayoutsTest : public ConfWindowsTest {
 protected:
  // A window whose view area (a widget with a vertical layout, as the main
  // window's) is `size`.
  QWidget* ViewArea(QSize size, QPoint pos = QPoint(0, 0)) {
    // The outer layout has zero margins, so the inner widget fills the window exactly. Sizes
    // passed in here can then be compared directly with the page sizes the layouts work out, such
    // as 1000x600.
    QWidget* win = Window(size, pos);
    auto* outer = new QVBoxLayout(win);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* area = new QWidget(win);
    auto* inner = new QVBoxLayout(area);
    inner->setContentsMargins(0, 0, 0, 0);
    // Zero spacing and margins keep the layouts' own arithmetic the only source of tile geometry.
    inner->setSpacing(0);
    outer->addWidget(area);
    return area;
  }

  // Joins and adds `n` joined members m0 .. m(n-1) (the own user is joined
  // by the join itself).
  void JoinWith(int n) {
    ASSERT_TRUE(fake_host.SendFrame(100, kJoin));
    ASSERT_TRUE(RunLoopUntil([&] { return !Frames(800).empty(); }, kWait));
    for (int i = 0; i < n; ++i) mgr->OnIpcConfMemberChanged(MemberNtf("m" + std::to_string(i), 3, 1));
  }
};

// Half-open range [from, to): Range(0, 5) is {0, 1, 2, 3, 4}, and from >= to gives an empty
// vector.
std::vector<int> Range(int from, int to) {
  std::vector<int> out;
  for (int i = from; i < to; ++i) out.push_back(i);
  return out;
}

// SetupItems is never called on this owner, so its arrows view stays null. The arrows test uses it
// to check that the size and button calls do nothing before setup.
struct BareArrowsOwner : ConfPagingArrowsOwner<PLGridLayoutView> {};

}  // namespace

// ---------------------------------------------------------------- strips

TEST_F(ConfLayoutsTest, StripsShowTheirFirstTilesAndGuardEveryPosition) {
  Start();
  QWidget* win = Window(QSize(900, 600));
  auto* page = new QWidget(win);
  page->setGeometry(0, 0, 900, 600);
  auto* row = new CConfViewRow(page);
  row->setGeometry(0, 0, 900, 120);
  // The row holds 5 grid tiles (positions 0..4) and the column holds 15 speaker strip tiles
  // (0..14).
  row->InitView(5, GridTile);
  auto* column = new CConfViewColumn(page);
  column->setGeometry(0, 130, 140, 460);
  column->InitView(15, SpeakerStripTile);
  ASSERT_TRUE(ShowActive(win));

  // The cases run in order on the same row, so each starts from the visible count the previous one
  // left. A count from 0 to 5 returns the shown positions (0 hides all). A count above 5 or below
  // 0 returns an empty list and leaves the earlier count alone: 6 and -1 keep 5 shown, and -3
  // keeps 2.
  struct {
    int n;
    std::vector<int> result;
    int shown_after;  // tiles shown afterwards
  } cases[] = {{0, {}, 0}, {5, Range(0, 5), 5}, {6, {}, 5}, {-1, {}, 5}, {2, {0, 1}, 2}, {-3, {}, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(row->SetVisibleViewCount(c.n), c.result) << c.n;
    EXPECT_EQ(static_cast<int>(row->GetVisibleView().size()), c.shown_after) << c.n;
  }
  // Numbering: a column's tile index is its position; a row's tiles get their
  // grid place only from SetRowIndex.
  EXPECT_EQ(column->GetConfView(7)->Index(), 7);
  // A row tile keeps Index() at -1 both before and after SetRowIndex, so only Row and Column place
  // it in the grid.
  EXPECT_EQ(row->GetConfView(3)->Index(), -1);
  EXPECT_EQ(row->GetConfView(3)->Row(), -1);
  // SetRowIndex gives every tile of the row the same Row; Column stays the tile's position, 3
  // here.
  row->SetRowIndex(2);
  EXPECT_EQ(row->GetConfView(3)->Row(), 2);
  EXPECT_EQ(row->GetConfView(3)->Column(), 3);
  EXPECT_EQ(row->GetConfView(3)->Index(), -1);
  // Positions outside the strip, negative ones included.
  for (int bad : {5, 6, -1, -100}) {
    // Each of the three accessors returns null for 5 and 6 (past the last position, 4) and for
    // negative positions, rather than indexing out of range.
    EXPECT_EQ(row->GetConfView(bad), nullptr) << bad;
    EXPECT_EQ(row->GetViewWId(bad), nullptr) << bad;
    EXPECT_EQ(row->GetViewWidget(bad), nullptr) << bad;
  }
  // For a valid position the row forwards to the tile's own window id.
  EXPECT_EQ(row->GetViewWId(1), row->GetConfView(1)->GetViewWId());
  // An out-of-range mute is not applied, only logged once as a warning carrying the index and the
  // flag as 0 or 1. CountLog counts the matching warning lines.
  row->UpdateCameraMute(5, true);
  EXPECT_EQ(CountLog("CConfViewRow::UpdateCameraMute, index=5, mute=1", LOG_WARNING), 1);
  row->UpdateCameraMute(-1, false);
  EXPECT_EQ(CountLog("CConfViewRow::UpdateCameraMute, index=-1, mute=0", LOG_WARNING), 1);
  column->UpdateCameraMute(15, true);
  EXPECT_EQ(CountLog("CConfViewColumn::UpdateCameraMute, index=15, mute=1", LOG_WARNING), 1);
  // A valid position shows that tile's camera-mute label.
  column->UpdateCameraMute(3, true);
  EXPECT_TRUE(column->GetConfView(3)->CameraMuteLabel()->isVisibleTo(win));
  // A hidden page shows no tile, though the tiles themselves are not hidden.
  EXPECT_EQ(column->GetVisibleView().size(), 15u);
  // GetVisibleView counts tiles that are actually visible. Hiding their parent page therefore
  // empties both strips, while each tile's own hidden flag stays clear.
  page->hide();
  EXPECT_TRUE(column->GetVisibleView().empty());
  EXPECT_TRUE(row->GetVisibleView().empty());
  EXPECT_FALSE(column->GetConfView(0)->isHidden());
}

// ---------------------------------------------------------------- arrows

TEST_F(ConfLayoutsTest, ArrowsFollowThePointerAndThePages) {
  Start();
  // The test drives the real pointer, so it cannot run without one.
  ASSERT_TRUE(pointer.ok());
  ASSERT_TRUE(fake_host.SendFrame(100, kJoin));
  ASSERT_TRUE(RunLoopUntil([&] { return !Frames(800).empty(); }, kWait));
  mgr->ChangeConfViewMode(kConfViewGrid, "");  // 25 a page
  // The window sits at (50, 50) so that the outside point used below, (-20, -20) in page
  // coordinates, still falls on the screen.
  QWidget* area = ViewArea(QSize(600, 400), QPoint(50, 50));
  CGridConfViewContainer container(area);
  container.ChangeToView(4);
  ASSERT_TRUE(ShowActive(area->window()));
  // OnSizeChange lays the arrows view out over the page; the geometry checks below depend on it.
  container.OnSizeChange();
  PLGridLayoutView* arrows = container.ArrowsView();
  ASSERT_NE(arrows, nullptr);
  QWidget* page = container.HostWidget();
  // The arrows overlay covers the whole host page.
  EXPECT_EQ(arrows->geometry(), page->rect());
  // Each arrow is 22x66 and centred vertically: (400 - 66) / 2 = 167. The next arrow hugs the
  // right edge at 600 - 22 = 578.
  EXPECT_EQ(arrows->preBtn()->geometry(), QRect(0, 167, 22, 66));
  EXPECT_EQ(arrows->nextBtn()->geometry(), QRect(578, 167, 22, 66));
  auto shown = [&](bool pre, bool next) {
    return arrows->preBtn()->isVisible() == pre && arrows->nextBtn()->isVisible() == next;
  };
  const QPoint outside(-20, -20), inside(300, 30);
  // The pointer starts off the page, so the first move inside produces a real enter.
  ASSERT_TRUE(PointTo(page, outside, [&] { return shown(false, false); }));

  // One page: neither arrow on hover.
  ASSERT_FALSE(mgr->HasNextPage());
  // With a single page, the test waits for the hover and then gives 100 ms for any arrow to appear
  // before checking that none did.
  ASSERT_TRUE(PointTo(page, inside, [&] { return page->underMouse(); }));
  RunLoopFor(std::chrono::milliseconds(100));
  EXPECT_TRUE(shown(false, false));
  // Leaving before members are added makes the next hover a fresh enter.
  ASSERT_TRUE(PointTo(page, outside, [&] { return !page->underMouse(); }));

  // Three pages (the own user and 51 members, 25 a page).
  for (int i = 0; i < 51; ++i) mgr->OnIpcConfMemberChanged(MemberNtf("m" + std::to_string(i), 3, 1));
  ASSERT_TRUE(mgr->HasNextPage());
  ASSERT_TRUE(PointTo(page, inside, [&] { return shown(false, true); }));  // first page: next only
  // An exit while the pointer is still over the page keeps them.
  QEvent leave(QEvent::Leave);
  // A synthetic Leave sent while the real pointer is still over the page does not hide the arrows.
  QCoreApplication::sendEvent(page, &leave);
  EXPECT_TRUE(shown(false, true));
  // Hidden while hovered, then shown again by the pages without a move.
  container.ShowPreviousNextButton(false);
  ASSERT_TRUE(RunLoopUntil([&] { return shown(false, false); }, kWait));
  mgr->SwitchToPage(2, false);
  // Re-evaluating after the switch to page 2 (the last, counted from 0) shows only the previous
  // arrow, without any pointer movement.
  container.PreviousNextButtonChange(true);
  ASSERT_TRUE(RunLoopUntil([&] { return shown(true, false); }, kWait));  // last page: previous only
  // A click turns the page and re-evaluates both at once.
  const QPoint pre_centre = arrows->preBtn()->geometry().center();
  // The test waits until the widget under the cursor is the arrow itself, so the press lands on
  // the button and not on the page behind it.
  ASSERT_TRUE(PointTo(arrows, pre_centre, [&] { return QApplication::widgetAt(QCursor::pos()) == arrows->preBtn(); }));
  // mouseInView is false while the pointer is over an arrow rather than the view's background.
  EXPECT_FALSE(arrows->mouseInView());  // on an arrow, not the view's background
  pointer.Press();
  pointer.Release();
  // Page 2 goes back to page 1, the middle one, so both arrows show together.
  ASSERT_TRUE(RunLoopUntil([&] { return mgr->GetCurPage() == 1; }, kWait));
  EXPECT_TRUE(shown(true, true));
  // Moving from the arrow back over the page keeps them; leaving hides them.
  ASSERT_TRUE(PointTo(page, inside, [&] { return arrows->mouseInView(); }));
  EXPECT_TRUE(shown(true, true));
  ASSERT_TRUE(PointTo(page, outside, [&] { return shown(false, false); }));
  // Resizing keeps the arrows centred on their edges.
  container.UpdateSizeChange(800, 500);
  EXPECT_EQ(arrows->preBtn()->geometry(), QRect(0, 217, 22, 66));
  EXPECT_EQ(arrows->nextBtn()->geometry(), QRect(778, 217, 22, 66));

  // The speaker strip's arrows: up and down, centred on the top and bottom.
  QWidget* area2 = ViewArea(QSize(1000, 600), QPoint(0, 0));
  CSpeakerConfViewContainer speaker_layout(area2);
  speaker_layout.OnSizeChange();
  PLSpeakerLayoutView* strip_arrows = speaker_layout.ArrowsView();
  ASSERT_NE(strip_arrows, nullptr);
  // The strip's arrows view is the strip's 138 width by the page's 600 height.
  EXPECT_EQ(strip_arrows->size(), QSize(138, 600));
  // Up and down arrows are 66x22, centred horizontally at (138 - 66) / 2 = 36; the bottom one sits
  // at 600 - 22 = 578.
  EXPECT_EQ(strip_arrows->preBtn()->geometry(), QRect(36, 0, 66, 22));
  EXPECT_EQ(strip_arrows->nextBtn()->geometry(), QRect(36, 578, 66, 22));

  // Before SetupItems both operations do nothing.
  BareArrowsOwner bare;
  // Neither call may touch a view that was never set up; the owner must still have no arrows view
  // afterwards.
  bare.UpdateSizeChange(100, 100);
  bare.PreviousNextButtonChange(true);
  RunLoopFor(std::chrono::milliseconds(20));
  EXPECT_EQ(bare.ArrowsView(), nullptr);
}

// ---------------------------------------------------------------- grid

TEST_F(ConfLayoutsTest, GridPagesAndTileSizes) {
  Start();
  QWidget* area = ViewArea(QSize(1000, 600));
  CGridConfViewContainer grid_layout(area);
  ASSERT_TRUE(ShowActive(area->window()));
  auto size_of = [&](int index) { return grid_layout.Tile(index)->size(); };

  // Grid indexes are row * 5 + column. Three tiles fill row 0 with two and row 1 with one: {0, 1,
  // 5}. Tiles are 16:9. The two in row 0 are bound by width: 500 wide, 500 * 9 / 16 = 281. The
  // lone tile in row 1 is bound by its half of the 600 height: 300 high, 300 * 16 / 9 = 533.
  EXPECT_EQ(grid_layout.ChangeToView(3), (std::vector<int>{0, 1, 5}));
  EXPECT_EQ(size_of(0), QSize(500, 281));
  EXPECT_EQ(size_of(1), QSize(500, 281));
  EXPECT_EQ(size_of(5), QSize(533, 300));
  EXPECT_FALSE(grid_layout.Row(2)->isVisibleTo(area->window()));
  // Nothing changes for 0 and 26.
  EXPECT_TRUE(grid_layout.ChangeToView(0).empty());
  EXPECT_TRUE(grid_layout.ChangeToView(26).empty());
  EXPECT_EQ(size_of(5), QSize(533, 300));
  EXPECT_TRUE(grid_layout.Row(1)->isVisibleTo(area->window()));

  // The stream fitted at the tile's full height; (0, 0) shrinks it away;
  // a hidden tile is left alone.
  grid_layout.UpdateVideoSize(5, 640, 480);
  EXPECT_EQ(grid_layout.GetViewWidget(5)->size(), QSize(400, 300));
  EXPECT_EQ(grid_layout.GetViewWidget(5)->maximumSize(), QSize(400, 300));
  // A (0, 0) stream caps the video widget at zero size.
  grid_layout.UpdateVideoSize(0, 0, 0);
  EXPECT_EQ(grid_layout.GetViewWidget(0)->maximumSize(), QSize(0, 0));
  // Tile 6 is not among the three shown, so a size update leaves its maximum size untouched.
  const QSize hidden_before = grid_layout.GetViewWidget(6)->maximumSize();
  grid_layout.UpdateVideoSize(6, 640, 480);
  EXPECT_EQ(grid_layout.GetViewWidget(6)->maximumSize(), hidden_before);

  // Seven tiles fill rows of 3, 3 and 1: {0, 1, 2, 5, 6, 7, 10}.
  EXPECT_EQ(grid_layout.ChangeToView(7), (std::vector<int>{0, 1, 2, 5, 6, 7, 10}));
  EXPECT_EQ(grid_layout.ChangeToView(25), Range(0, 25));
  // A full 5x5 page gives 1000 / 5 = 200 wide and 200 * 9 / 16 = 112 high, which is under the 600
  // / 5 = 120 row height.
  for (int i = 0; i < 25; ++i) EXPECT_EQ(size_of(i), QSize(200, 112)) << i;
  EXPECT_EQ(grid_layout.ChangeToView(1), (std::vector<int>{0}));
  // A single tile is bound by width: 1000 * 9 / 16 = 562.
  EXPECT_EQ(size_of(0), QSize(1000, 562));

  struct {
    int row, column, index;
  } places[] = {{5, 5, 25}, {4, 4, 24}, {2, 3, 13}, {5, 0, -1}, {0, 5, -1}, {-1, 0, -1}};
  // Places inside the 5x5 grid map to row * 5 + column, so (2, 3) is 13. (5, 5) maps to 25, the
  // enlarged view. Any other place outside the grid gives -1.
  for (const auto& p : places) EXPECT_EQ(grid_layout.GetIndexbyRowColumn(p.row, p.column), p.index);
  // Valid indexes run from 0 to 25; 25 is the enlarged view.
  EXPECT_TRUE(grid_layout.IsValidIndex(25));
  EXPECT_FALSE(grid_layout.IsValidIndex(26));
  EXPECT_FALSE(grid_layout.IsValidIndex(-1));
  EXPECT_EQ(grid_layout.GetPageSize(), 25);
  // Index 25 has no tile before the first enlarged view.
  EXPECT_EQ(grid_layout.GetViewWId(25), nullptr);
  EXPECT_EQ(grid_layout.GetViewWId(-1), nullptr);
  EXPECT_EQ(grid_layout.GetViewWId(3), grid_layout.Tile(3)->GetViewWId());
  // An out-of-range mute is logged once and not applied.
  grid_layout.UpdateCameraMute(26, true);
  EXPECT_EQ(CountLog("CGridConfViewContainer::UpdateCameraMute, index=26, mute=1", LOG_WARNING), 1);
}

TEST_F(ConfLayoutsTest, GridEnlargedViewPlacementMarksAndDetach) {
  Start();
  struct {
    QSize page;
    QRect window;
  } cases[] = {{QSize(1280, 720), QRect(90, 51, 1100, 618)}, {QSize(1000, 600), QRect(90, 69, 820, 461)}};
  // Every container is kept until the test ends instead of being destroyed at the end of its loop
  // pass.
  std::vector<std::unique_ptr<CGridConfViewContainer>> kept;
  for (const auto& c : cases) {
    QWidget* area = ViewArea(c.page, QPoint(0, 0));
    kept.push_back(std::make_unique<CGridConfViewContainer>(area));
    CGridConfViewContainer* grid_layout = kept.back().get();
    ASSERT_TRUE(ShowActive(area->window()));
    // The enlarged window is placed in global coordinates, so the expected rectangles hold only
    // while the page sits at the screen origin.
    ASSERT_EQ(grid_layout->HostWidget()->mapToGlobal(QPoint(0, 0)), QPoint(0, 0));
    grid_layout->ShowBigView(true);
    ASSERT_TRUE(RunLoopUntil([&] { return grid_layout->BigViewWindow()->isVisible(); }, kWait));
    EXPECT_EQ(grid_layout->BigViewWindow()->geometry(), c.window) << c.page.width();
    // Inside the window, the enlarged view takes the largest 16:9 size that GetMax169RatioSize
    // gives for the window's size.
    const auto inner = CConferenceManager::GetMax169RatioSize(c.window.width(), c.window.height());
    EXPECT_EQ(grid_layout->BigView()->size(), QSize(inner.first, inner.second));
    EXPECT_TRUE(grid_layout->BigViewWindow()->windowFlags() & Qt::Tool);
    EXPECT_TRUE(grid_layout->BigViewWindow()->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(grid_layout->BigView()->Type(), GridBigView);
    // Each case's window is hidden before the next case creates its own.
    area->window()->hide();
  }
  // Marks: the enlarged tile takes the microphone and sharing marks, not the
  // name and organisation.
  QWidget* area = ViewArea(QSize(1000, 600), QPoint(0, 0));
  CGridConfViewContainer grid_layout(area);
  ASSERT_TRUE(ShowActive(area->window()));
  grid_layout.ChangeToView(4);
  grid_layout.OnSizeChange();
  grid_layout.ShowBigView(true);
  // Index 25 addresses the enlarged view. It ignores name and organisation but shows the
  // microphone and sharing marks, and its mute update also writes one warning line.
  grid_layout.UpdateViewNick(25, "Big", "u-big");
  grid_layout.UpdateViewOrg(25, "Org");
  grid_layout.UpdateViewMute(25, true);
  grid_layout.UpdateViewShareScreen(25, true);
  PLRenderLayoutView* big = grid_layout.BigView()->Overlay();
  EXPECT_EQ(big->NameText(), "");
  EXPECT_EQ(big->OrgText(), "");
  EXPECT_TRUE(big->micMuteIcon()->isVisible());
  EXPECT_TRUE(big->sharingIcon()->isVisible());
  EXPECT_EQ(CountLog("UpdateView Mute , index=25, isMute:1", LOG_WARNING), 1);
  // An ordinary tile takes all four updates and keeps the member's uid.
  grid_layout.UpdateViewNick(1, "One", "u1");
  grid_layout.UpdateViewOrg(1, "Org1");
  grid_layout.UpdateViewMute(1, true);
  grid_layout.UpdateViewShareScreen(1, true);
  EXPECT_EQ(grid_layout.Tile(1)->Overlay()->NameText(), "One");
  EXPECT_EQ(grid_layout.Tile(1)->Overlay()->OrgText(), "Org1");
  EXPECT_EQ(grid_layout.Tile(1)->Uid(), "u1");
  EXPECT_TRUE(grid_layout.Tile(1)->Overlay()->micMuteIcon()->isVisibleTo(area->window()));
  EXPECT_TRUE(grid_layout.Tile(1)->Overlay()->sharingIcon()->isVisibleTo(area->window()));
  // Invalid indexes: the warning, nothing else.
  struct {
    std::function<void()> call;
    const char* line;
  } invalid[] = {{[&] { grid_layout.UpdateViewNick(26, "x", "y"); }, "UpdateViewNick , index=26"},
                 {[&] { grid_layout.UpdateViewOrg(-1, "x"); }, "UpdateViewOrg , index=-1"},
                 {[&] { grid_layout.UpdateViewMute(30, true); }, "UpdateViewMute , index=30"},
                 {[&] { grid_layout.UpdateViewSpeaking(26, true); }, "UpdateViewSpeaking , index=26"},
                 {[&] { grid_layout.UpdateViewCamera(26, true); }, "UpdateViewCamera , index=26"},
                 {[&] { grid_layout.UpdateViewShareScreen(26, true); }, "UpdateViewShareScreen , index=26"}};
  for (const auto& c : invalid) {
    c.call();
    EXPECT_EQ(CountLog(c.line, LOG_WARNING), 1) << c.line;
  }
  // Detach and Attach: marks cleared, arrows hidden, no enlarged view.
  grid_layout.ArrowsView()->updatePreNextStatus(true);
  grid_layout.Detach();
  EXPECT_FALSE(grid_layout.HostWidget()->isVisible());
  grid_layout.Attach();
  // Attach shows the page again, but not at once, hence the wait.
  ASSERT_TRUE(RunLoopUntil([&] { return grid_layout.HostWidget()->isVisible(); }, kWait));
  // The extra 50 ms lets any delayed showing of the arrows or enlarged window happen before the
  // checks.
  RunLoopFor(std::chrono::milliseconds(50));
  EXPECT_FALSE(grid_layout.BigViewWindow()->isVisible());
  EXPECT_FALSE(grid_layout.ArrowsView()->preBtn()->isVisible());
  EXPECT_FALSE(grid_layout.ArrowsView()->nextBtn()->isVisible());
  EXPECT_EQ(grid_layout.Tile(1)->Overlay()->NameText(), "");
  EXPECT_EQ(grid_layout.Tile(1)->Overlay()->OrgText(), "");
  EXPECT_FALSE(grid_layout.Tile(1)->Overlay()->micMuteIcon()->isVisibleTo(area->window()));
  EXPECT_FALSE(grid_layout.Tile(1)->Overlay()->sharingIcon()->isVisibleTo(area->window()));
  // The enlarged view's marks are cleared along with the page tiles'.
  EXPECT_FALSE(big->micMuteIcon()->isVisibleTo(grid_layout.BigViewWindow()));
}

// ---------------------------------------------------------------- speaker

TEST_F(ConfLayoutsTest, SpeakerPagesStripAndBigView) {
  Start();
  QWidget* area = ViewArea(QSize(1000, 600));
  CSpeakerConfViewContainer speaker_layout(area);
  ASSERT_TRUE(ShowActive(area->window()));
  CConfViewColumn* strip = speaker_layout.Strip();

  // The speaker page puts its first participant in the big view (index 15); the strip stays empty.
  EXPECT_EQ(speaker_layout.ChangeToView(1), (std::vector<int>{15}));
  EXPECT_TRUE(strip->GetVisibleView().empty());
  // Sixteen participants fill the 15 strip positions 0..14 plus the big view, in that order.
  std::vector<int> all = Range(0, 15);
  all.push_back(15);
  EXPECT_EQ(speaker_layout.ChangeToView(16), all);
  EXPECT_EQ(strip->GetVisibleView().size(), 15u);
  // 0 and 17 are rejected with an empty result and leave the strip's 15 tiles shown.
  EXPECT_TRUE(speaker_layout.ChangeToView(0).empty());
  EXPECT_TRUE(speaker_layout.ChangeToView(17).empty());
  EXPECT_EQ(strip->GetVisibleView().size(), 15u);

  struct {
    int row, column, index;
  } places[] = {{3, 0, 3}, {0, 1, 15}, {2, 2, -1}};
  // Column 0 holds the strip, where the row is the position. Column 1 row 0 is the big view. Any
  // other place gives -1.
  for (const auto& p : places) EXPECT_EQ(speaker_layout.GetIndexbyRowColumn(p.row, p.column), p.index);

  // The log is cleared first so the counts below see only this test's warnings.
  hostlink_test::ClearLog();
  // An invalid index writes two warnings: one from the index check and one from the update itself.
  speaker_layout.UpdateViewNick(20, "x", "y");
  EXPECT_EQ(CountLog("CSpeakerConfViewContainer::IsValidIndex=20", LOG_WARNING), 1);
  EXPECT_EQ(CountLog("UpdateViewNick , index=20", LOG_WARNING), 1);
  speaker_layout.UpdateCameraMute(-2, true);
  EXPECT_EQ(CountLog("CSpeakerConfViewContainer::UpdateCameraMute, index=-2, mute=1", LOG_WARNING), 1);
  speaker_layout.UpdateViewNick(15, "Big", "u-big");
  EXPECT_EQ(speaker_layout.Tile(15)->Overlay()->NameText(), "Big");
  speaker_layout.UpdateCameraMute(3, true);
  EXPECT_TRUE(speaker_layout.Tile(3)->CameraMuteLabel()->isVisibleTo(area->window()));
  speaker_layout.UpdateViewCamera(3, true);
  speaker_layout.UpdateViewSpeaking(3, true);
  // Camera and speaking updates on tile 3 leave tile 4's camera-mute label hidden.
  EXPECT_FALSE(speaker_layout.Tile(4)->CameraMuteLabel()->isVisibleTo(area->window()));

  // Sizes: a 1280-wide page, big column 640 high; two strip tiles.
  area->window()->resize(1280, 640);
  speaker_layout.ChangeToView(3);
  speaker_layout.CalcViewsSize();
  // The big view gets what the 138-wide strip leaves, 1280 - 138 = 1142 wide, but 16:9 at 640 high
  // limits it to 640 * 16 / 9 = 1137.
  EXPECT_EQ(speaker_layout.Tile(15)->size(), QSize(1137, 640));
  // Strip tiles are 16:9 of the strip width: 138 * 9 / 16 = 77.
  EXPECT_EQ(speaker_layout.Tile(0)->size(), QSize(138, 77));
  EXPECT_EQ(speaker_layout.Tile(1)->size(), QSize(138, 77));
  area->window()->resize(1280, 600);
  speaker_layout.CalcViewsSize();
  // The strip follows the page height down to 600, while its tiles keep 138x77.
  EXPECT_EQ(strip->height(), 600);
  EXPECT_EQ(speaker_layout.Tile(1)->size(), QSize(138, 77));
}

TEST_F(ConfLayoutsTest, SpeakerPageSizeAndStripProportion) {
  Start();
  // Page sizes by strip size (the strip is the page's height).
  struct {
    int strip_width, height, page_size;
  } cases[] = {{138, 600, 7}, {138, 1200, 15}, {138, 1300, 15}, {200, 700, 6}, {138, 70, 0}};
  for (const auto& c : cases) {
    QWidget* area = ViewArea(QSize(1000, c.height));
    CSpeakerConfViewContainer speaker_layout(area);
    speaker_layout.Strip()->setFixedWidth(c.strip_width);
    EXPECT_EQ(speaker_layout.GetPageSize(), c.page_size) << c.strip_width << "x" << c.height;
    EXPECT_EQ(speaker_layout.Strip()->size(), QSize(c.strip_width, c.height));
  }
  // The proportion recorded at the first size change.
  QWidget* area = ViewArea(QSize(1000, 600));
  CSpeakerConfViewContainer speaker_layout(area);
  ASSERT_TRUE(ShowActive(area->window()));
  // The first size change records the strip as 138x600.
  speaker_layout.OnSizeChange();
  EXPECT_EQ(speaker_layout.RecordedStripSize(), QSize(138, 600));
  struct {
    int height, width;
    QSize recorded;
  } steps[] = {{900, 207, QSize(207, 900)}, {600, 138, QSize(138, 600)}, {500, 138, QSize(138, 600)}};
  for (const auto& s : steps) {
    area->window()->resize(1000, s.height);
    speaker_layout.OnSizeChange();
    EXPECT_EQ(speaker_layout.Strip()->width(), s.width) << s.height;
    EXPECT_EQ(speaker_layout.RecordedStripSize(), s.recorded) << s.height;
  }
}

// ---------------------------------------------------------------- real layouts

namespace {

// 29 members with a colour each; the own camera is #123456.
std::string ThirtyMembersScript(std::map<std::string, QRgb>* colours) {
  std::string members;
  std::set<QRgb> seen;
  for (int i = 1; i <= 29; ++i) {
    // Eight bytes fit "u01" to "u29" and "#rrggbb" with its terminator.
    char uid[8], colour[8];
    std::snprintf(uid, sizeof(uid), "u%02d", i);
    // The channels stay in 40..239, 30..229 and 20..219, so each prints as two hex digits.
    const int r = 40 + (i * 97) % 200, g = 30 + (i * 57) % 200, b = 20 + (i * 131) % 200;
    std::snprintf(colour, sizeof(colour), "#%02x%02x%02x", r, g, b);
    (*colours)[uid] = qRgb(r, g, b);
    seen.insert(qRgb(r, g, b));
    if (!members.empty()) members += ",";
    members += std::string(R"({"uid":")") + uid + R"(","stream":"s)" + uid + R"(","width":320,"height":180,"color":")" +
               colour + "\"}";
  }
  // All 29 colours must differ; otherwise a tile showing the wrong member's picture could still
  // match.
  EXPECT_EQ(seen.size(), 29u);
  (*colours)["me"] = qRgb(0x12, 0x34, 0x56);
  // The script carries the own user's camera and device list besides the members, and each member
  // streams under "s" plus its uid.
  return std::string(R"({"token":"tok","self":{"uid":"me","camera":{"stream":"self-cam","width":320,"height":180,"color":"#123456"}},)") +
         R"("devices":{"camera":[{"id":"cam-1","name":"Cam","select":true,"color":"#123456"}]},"members":[)" + members +
         "]}";
}

}  // namespace

TEST_F(ConfLayoutsTest, RealLayoutsShowEveryMembersPicture) {
  std::map<std::string, QRgb> colours;
  const std::string script = ThirtyMembersScript(&colours);
  // The area is built and shown before Start, which is handed it so the manager builds its real
  // layouts inside.
  QWidget* area = ViewArea(QSize(1280, 720), QPoint(0, 0));
  ASSERT_TRUE(ShowActive(area->window()));
  Start(false, script, area);
  ASSERT_EQ(mgr->GetConfViewMode(), kConfViewSpeaker);
  ASSERT_TRUE(fake_host.SendFrame(100, kJoin));
  ASSERT_TRUE(RunLoopUntil([&] { return !Frames(800).empty(); }, kWait));
  // The own user joins through the join frame, so only the other members are added here.
  for (const auto& [uid, colour] : colours)
    if (uid != "me") mgr->OnIpcConfMemberChanged(MemberNtf(uid, 3, 1));

  // Every tile of the page shows its own member's picture.
  auto centre = [](QWidget* video) {
    // A widget under 4 pixels a side yields 0, which no member's colour equals, so an unsized tile
    // never passes.
    if (!video || video->width() < 4 || video->height() < 4) return QRgb(0);
    return At(Grab(video), video->width() / 2, video->height() / 2);
  };
  std::string why;
  // The strip is the page's 720 height; 720 / 77 = 9 tiles a page.
  EXPECT_EQ(mgr->GetPageSize(), 9);  // a 720-high strip of 77-high tiles
  const int strip_page = mgr->GetPageSize();
  // The tiles of the speaker page by their indexes.
  auto speaker_video = [&](int index) -> QWidget* {
    QWidget* page = area->findChild<QWidget*>("confSpeakerPage");
    const auto tiles = page->findChildren<CConfView*>();
    for (CConfView* t : tiles)
      if ((index == 15 && t->Type() == SpeakerBigView) || (t->Type() == SpeakerStripTile && t->Index() == index))
        return t->GetViewWidget();
    return nullptr;
  };
  auto speaker_ok = [&] {
    const std::vector<std::string> page = mgr->GetCurPageListSnapshot();
    // A full speaker page is the 9 strip tiles plus the big view.
    if (page.size() != static_cast<size_t>(strip_page + 1)) return false;
    for (const auto& uid : page) {
      const QRgb seen = centre(speaker_video(mgr->GetViewIndex(uid)));
      if (seen != colours[uid]) {
        // The first mismatch is kept so a failed wait reports which member showed which colour.
        why = uid + ": " + QColor(seen).name().toStdString();
        return false;
      }
    }
    return true;
  };
  ASSERT_TRUE(RunLoopUntil(speaker_ok, std::chrono::seconds(20))) << why;

  // A click on strip tile 1 swaps that member into the big view.
  const std::string big_before = mgr->GetSpeakerBigUid();
  const std::string second = mgr->GetUidByViewIndex(1);
  ASSERT_FALSE(second.empty());
  // The video widget sits two levels below the tile that takes the click.
  QWidget* tile1 = speaker_video(1)->parentWidget()->parentWidget();
  ASSERT_TRUE(PointTo(tile1, tile1->rect().center(), [] { return true; }));
  pointer.Press();
  pointer.Release();
  ASSERT_TRUE(RunLoopUntil([&] { return mgr->GetSpeakerBigUid() == second; }, kWait));
  ASSERT_TRUE(RunLoopUntil([&] { return centre(speaker_video(15)) == colours[second]; }, kWait));
  ASSERT_TRUE(RunLoopUntil(speaker_ok, kWait)) << why;
  // The swap is two-way: the former big-view member takes strip position 1.
  EXPECT_EQ(mgr->GetUidByViewIndex(1), big_before);

  // Grid: 25 of the 30 on the first page, each with its picture.
  mgr->ChangeConfViewMode(kConfViewGrid, "");
  QWidget* grid_page = area->findChild<QWidget*>("confGridPage");
  ASSERT_NE(grid_page, nullptr);
  auto grid_video = [&](int index) -> QWidget* {
    for (CConfView* t : grid_page->findChildren<CConfView*>())
      if (t->Type() == GridTile && t->Row() * 5 + t->Column() == index) return t->GetViewWidget();
    return nullptr;
  };
  auto grid_ok = [&](size_t expected) {
    const std::vector<std::string> page = mgr->GetCurPageListSnapshot();
    if (page.size() != expected) return false;
    for (const auto& uid : page) {
      const QRgb seen = centre(grid_video(mgr->GetViewIndex(uid)));
      if (seen != colours[uid]) {
        why = uid + ": " + QColor(seen).name().toStdString();
        return false;
      }
    }
    return true;
  };
  // Thirty participants at 25 a page leave 25 on the first page.
  ASSERT_TRUE(RunLoopUntil([&] { return grid_ok(25); }, std::chrono::seconds(20))) << why;
  const std::vector<std::string> first_page = mgr->GetCurPageListSnapshot();

  // The enlarge button of tile (0, 1) shows its member in the enlarged view;
  // its shrink button returns the member to the page.
  const std::string enlarged = mgr->GetUidByViewIndex(1);
  CConfView* tile01 = nullptr;
  for (CConfView* t : grid_page->findChildren<CConfView*>())
    if (t->Type() == GridTile && t->Row() == 0 && t->Column() == 1) tile01 = t;
  ASSERT_NE(tile01, nullptr);
  // The tile's control button enlarges its member; the manager records the uid at once.
  tile01->Overlay()->controlBtn()->click();
  ASSERT_EQ(mgr->GetBiggerViewUid(), enlarged);
  auto* big_window = grid_page->findChild<QDialog*>("confBigViewWindow");
  ASSERT_NE(big_window, nullptr);
  CConfView* big_tile = big_window->findChild<CConfView*>();
  ASSERT_TRUE(RunLoopUntil([&] { return big_window->isVisible() && centre(big_tile->GetViewWidget()) == colours[enlarged]; },
                           kWait))
      << QColor(centre(big_tile->GetViewWidget())).name().toStdString();
  // Same placement as the 1280x720 case of the enlarged-view test: 1100x618 at (90, 51).
  EXPECT_EQ(big_window->geometry(), QRect(90, 51, 1100, 618));
  big_tile->Overlay()->controlBtn()->click();
  EXPECT_FALSE(big_window->isVisible());
  ASSERT_TRUE(RunLoopUntil([&] { return grid_ok(25); }, std::chrono::seconds(20))) << why;
  // Shrinking returns the member to the same index it left.
  EXPECT_EQ(mgr->GetUidByViewIndex(1), enlarged);

  // The next arrow (on hover) turns to the second page: five tiles.
  ASSERT_TRUE(PointTo(grid_page, QPoint(640, 30), [&] {
    auto* arrows = grid_page->findChild<PLGridLayoutView*>();
    return arrows && arrows->nextBtn()->isVisible();
  }));
  auto* arrows = grid_page->findChild<PLGridLayoutView*>();
  // On the first page there is no previous arrow.
  EXPECT_FALSE(arrows->preBtn()->isVisible());
  ASSERT_TRUE(PointTo(arrows, arrows->nextBtn()->geometry().center(),
                      [&] { return QApplication::widgetAt(QCursor::pos()) == arrows->nextBtn(); }));
  pointer.Press();
  pointer.Release();
  ASSERT_TRUE(RunLoopUntil([&] { return mgr->GetCurPage() == 1; }, kWait));
  // The second page holds the remaining 30 - 25 = 5.
  ASSERT_TRUE(RunLoopUntil([&] { return grid_ok(5); }, std::chrono::seconds(20))) << why;
  // The remote members of the first page are unsubscribed.
  for (const auto& uid : first_page) {
    // The own user is skipped: only remote members' streams are checked for an unsubscribe.
    if (uid == "me") continue;
    const std::string stream = "s" + uid;
    // The test waits up to 10000 ms for a trace line that pairs an UnSubscribe operation with this
    // member's stream name.
    EXPECT_TRUE(quorel_control::WaitForTrace(
        mgr->ClientForTesting(),
        [&](const std::string& line) {
          return line.find(R"("op":"UnSubscribe")") != std::string::npos &&
                 line.find("\"" + stream + "\"") != std::string::npos;
        },
        10000))
        << stream;
  }
}
