// List rows and small widgets against real libobs scenes.
#include "ClickableLineEdit.h"
#include "DoubleSlider.h"
#include "FocusList.h"
#include "OBSSourceLabel.h"
#include "ListHelpers.h"
#include "MenuButton.h"
#include "ObsMetaTypes.h"
#include "SourceListWidget.h"
#include "StudioObsEnv.h"
#include "VisibilityCheckBox.h"
#include "VisibilityItemDelegate.h"
#include "VisibilityItemWidget.h"
#include "VScrollArea.h"

#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/XTestPointer.h"

using namespace studio_test;

namespace {

class ListWidgetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(StartObs(640, 360, &error)) << error;
    scene = obs_scene_create_private("list test scene");
    for (const char* name : {"A", "B", "C"}) {
      OBSSourceAutoRelease color = CreateColorSource(name, 0xFF0000FF, 32, 32);
      items.push_back(OBSSceneItem(obs_scene_add(scene, color)));
    }
  }
  void TearDown() override {
    items.clear();
    scene = nullptr;
  }

  // Fills a source list top-most first, as the main window does.
  void FillList(SourceListWidget& list) {
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      auto* row = new QListWidgetItem(&list);
      row->setData(Qt::UserRole, QVariant::fromValue(*it));
      SetupVisibilityItem(&list, row, it->Get());
    }
  }

  std::vector<std::string> SceneOrderBottomFirst() {
    std::vector<std::string> names;
    obs_scene_enum_items(
        scene,
        [](obs_scene_t*, obs_sceneitem_t* item, void* param) {
          static_cast<std::vector<std::string>*>(param)->push_back(
              obs_source_get_name(obs_sceneitem_get_source(item)));
          return true;
        },
        &names);
    return names;
  }

  static VisibilityItemWidget* RowWidget(QListWidget& list, int row) {
    return qobject_cast<VisibilityItemWidget*>(list.itemWidget(list.item(row)));
  }

  OBSSceneAutoRelease scene;
  std::vector<OBSSceneItem> items;
};

TEST_F(ListWidgetsTest, SceneItemRowFollowsVisibilityWithoutCallingBack) {
  SourceListWidget list;
  FillList(list);
  list.show();
  VisibilityItemWidget* rowA = RowWidget(list, 2);
  ASSERT_NE(rowA, nullptr);
  EXPECT_EQ(rowA->NameLabel()->text(), "A");
  EXPECT_TRUE(rowA->CheckBox()->isChecked());

  // Count the scene's visibility notifications: a row that wrote back would add one.
  int visibleSignals = 0;
  OBSSignal counter(obs_source_get_signal_handler(obs_scene_get_source(scene)), "item_visible",
                    [](void* p, calldata_t*) { ++*static_cast<int*>(p); }, &visibleSignals);

  obs_sceneitem_set_visible(items[0], false);
  EXPECT_TRUE(WaitUntil([&] { return !rowA->CheckBox()->isChecked(); }));
  QTest::qWait(50);
  EXPECT_EQ(visibleSignals, 1);
  EXPECT_FALSE(obs_sceneitem_visible(items[0]));

  // The user's click goes to libobs.
  QTest::mouseClick(rowA->CheckBox(), Qt::LeftButton);
  EXPECT_TRUE(obs_sceneitem_visible(items[0]));
  EXPECT_TRUE(rowA->CheckBox()->isChecked());
  EXPECT_EQ(visibleSignals, 2);
}

TEST_F(ListWidgetsTest, RenameAndRemovedItems) {
  SourceListWidget list;
  FillList(list);
  VisibilityItemWidget* rowA = RowWidget(list, 2);
  VisibilityItemWidget* rowB = RowWidget(list, 1);

  obs_source_set_name(obs_sceneitem_get_source(items[0]), "A renamed");
  EXPECT_TRUE(WaitUntil([&] { return rowA->NameLabel()->text() == "A renamed"; }));

  // After B's item leaves the scene its row ignores visibility; A's row does not.
  OBSSceneItem bItem = items[1];
  obs_sceneitem_remove(bItem);
  obs_sceneitem_set_visible(bItem, false);
  obs_sceneitem_set_visible(items[0], false);
  EXPECT_TRUE(WaitUntil([&] { return !rowA->CheckBox()->isChecked(); }));
  QTest::qWait(50);
  EXPECT_TRUE(rowB->CheckBox()->isChecked());

  ClearListItems(&list);
  EXPECT_EQ(list.count(), 0);
}

// A row destroyed on the UI thread while a worker removes its item (and
// toggles visibility): the row never goes while a removal signal is still
// disconnecting it, and no signal reaches it afterwards (ASan/TSan builds).
TEST_F(ListWidgetsTest, RowsDestroyedWhileAWorkerRemovesTheirItems) {
  for (int round = 0; round < 100; ++round) {
    OBSSourceAutoRelease color = CreateColorSource("racer", 0xFF00FF00, 16, 16);
    OBSSceneItem item(obs_scene_add(scene, color));
    auto* widget = new VisibilityItemWidget(item.Get());
    std::thread worker([item] {
      obs_sceneitem_set_visible(item, false);
      obs_sceneitem_remove(item);
      obs_sceneitem_set_visible(item, true);
    });
    delete widget;
    worker.join();
  }
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(3u, SceneOrderBottomFirst().size());
}

// At a close the scene list can drop a scene's last reference before the
// source list drops its rows: the scene goes while rows of its items remain.
// The rows stop following it, and the scene's signal handler stays alive
// while they are connected to it, so deleting them afterwards touches no
// freed memory (ASan).
TEST_F(ListWidgetsTest, RowsOutliveTheirScene) {
  OBSSceneAutoRelease doomed = obs_scene_create_private("doomed scene");
  OBSSourceAutoRelease color = CreateColorSource("doomed item", 0xFF00FF00, 16, 16);
  OBSSceneItem item(obs_scene_add(doomed, color));
  QPointer<VisibilityItemWidget> widget = new VisibilityItemWidget(item.Get());
  signal_handler_t* handler = obs_source_get_signal_handler(obs_scene_get_source(doomed));
  OBSWeakSource weakScene = OBSGetWeakRef(obs_scene_get_source(doomed));
  doomed = nullptr;  // the scene's last reference
  obs_wait_for_destroy_queue();
  EXPECT_EQ(nullptr, OBSGetStrongRef(weakScene).Get());

  // The gone scene's handler still carries a visibility signal of the item
  // to the row's link, which no longer follows.
  uint8_t stack[128];
  calldata_t data;
  calldata_init_fixed(&data, stack, sizeof(stack));
  calldata_set_ptr(&data, "item", item.Get());
  calldata_set_bool(&data, "visible", false);
  signal_handler_signal(handler, "item_visible", &data);
  QCoreApplication::sendPostedEvents();
  ASSERT_FALSE(widget.isNull());
  EXPECT_TRUE(widget->CheckBox()->isChecked());

  delete widget.data();
  obs_wait_for_destroy_queue();  // the row's links have ended
  QCoreApplication::sendPostedEvents();
}

// A list rebuilt while an item is being removed can make a row for an item
// that has already left its scene: the row follows nothing and goes quietly.
TEST_F(ListWidgetsTest, RowOfAnItemThatAlreadyLeftItsScene) {
  OBSSceneItem gone = items[1];
  obs_sceneitem_remove(gone);
  auto* widget = new VisibilityItemWidget(gone.Get());
  EXPECT_EQ(widget->NameLabel()->text(), "B");
  obs_sceneitem_set_visible(items[0], false);
  delete widget;
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(2u, SceneOrderBottomFirst().size());
}

// A scene's removal signals only stop its rows following; the rows
// disconnect when they go. Before, the first removal signal disconnected the
// row's other links from inside itself, taking the scene's other signal locks
// under its own: an item's removal on one thread against the scene's removal
// on another took them in opposite orders (a potential deadlock, reported by
// TSan, seen in the live mode switch against the main window's close). Both
// orders run here at once, with a row deleted inside its item's removal signal
// on the UI thread as the main window's list does. A deadlock shows as the
// test's time-out, a lock-order inversion in the TSan build.
TEST_F(ListWidgetsTest, RemovalSignalsOnTwoThreadsAndRowsDeletedInsideThem) {
  struct DeleteInside {
    obs_sceneitem_t* item = nullptr;
    VisibilityItemWidget* row = nullptr;
  };
  for (int round = 0; round < 50; ++round) {
    OBSSceneAutoRelease doomed = obs_scene_create_private("two removals");
    std::vector<OBSSceneItem> doomedItems;
    std::vector<VisibilityItemWidget*> rows;
    for (int i = 0; i < 4; ++i) {
      OBSSourceAutoRelease color = CreateColorSource(("removed " + std::to_string(i)).c_str(), 0xFF00FF00, 16, 16);
      doomedItems.emplace_back(obs_scene_add(doomed, color));
      rows.push_back(new VisibilityItemWidget(doomedItems.back().Get()));
    }
    DeleteInside inside{doomedItems[0].Get(), rows[0]};
    OBSSignal deleter(obs_source_get_signal_handler(obs_scene_get_source(doomed)), "item_remove",
                      [](void* param, calldata_t* data) {
                        auto* d = static_cast<DeleteInside*>(param);
                        if (calldata_ptr(data, "item") != d->item || !d->row) return;
                        delete d->row;
                        d->row = nullptr;
                      },
                      &inside);

    std::thread worker([&doomedItems] {
      for (size_t i = doomedItems.size() - 1; i > 0; --i) obs_sceneitem_remove(doomedItems[i]);
    });
    obs_sceneitem_remove(doomedItems[0]);  // deletes row 0 inside the signal
    obs_source_remove(obs_scene_get_source(doomed));
    worker.join();
    EXPECT_EQ(inside.row, nullptr);

    // Every remaining row stopped following its item.
    obs_sceneitem_set_visible(doomedItems[3], false);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(rows[3]->CheckBox()->isChecked());

    deleter.Disconnect();
    // Rows 1-2 go while the scene is alive, row 3 after its last reference.
    delete rows[1];
    delete rows[2];
    doomed = nullptr;
    doomedItems.clear();
    delete rows[3];
    QCoreApplication::sendPostedEvents();
  }
  EXPECT_EQ(3u, SceneOrderBottomFirst().size());
}

TEST_F(ListWidgetsTest, ReorderWritesBottomFirstOrder) {
  SourceListWidget list;
  FillList(list);  // rows: C (top), B, A
  ASSERT_EQ(SceneOrderBottomFirst(), (std::vector<std::string>{"A", "B", "C"}));

  // Rows A (top), B, C moved to B, A, C give libobs C, A, B (bottom first).
  QListWidgetItem* a = TakeListItem(&list, 2);
  list.insertItem(0, a);
  SetupVisibilityItem(&list, a, items[0].Get());
  QListWidgetItem* c = TakeListItem(&list, 1);
  list.insertItem(2, c);
  SetupVisibilityItem(&list, c, items[2].Get());
  // Rows now: A, B, C; move A below B.
  QListWidgetItem* moved = TakeListItem(&list, 0);
  list.insertItem(1, moved);
  SetupVisibilityItem(&list, moved, items[0].Get());
  list.WriteOrderToScene();
  EXPECT_EQ(SceneOrderBottomFirst(), (std::vector<std::string>{"C", "A", "B"}));
  EXPECT_FALSE(list.IgnoreReorder());
}

class DragMoveWatch : public QObject {
 public:
  DragMoveWatch(QObject* watched, std::atomic<bool>* seen) : seen_(seen) { watched->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::DragMove) seen_->store(true);
    return false;
  }

 private:
  std::atomic<bool>* seen_;
};

// A real drag with the X server's pointer (XTest): press on the top row,
// move, release in the upper part of the bottom row.
TEST_F(ListWidgetsTest, MouseDragReordersScene) {
  SourceListWidget list;
  list.setDragDropMode(QAbstractItemView::InternalMove);
  list.setDefaultDropAction(Qt::MoveAction);
  FillList(list);  // rows C (top), B, A
  list.resize(240, 200);
  list.move(100, 100);
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));

  const QRect top = list.visualItemRect(list.item(0));
  const QRect bottom = list.visualItemRect(list.item(2));
  const QPoint from = list.viewport()->mapToGlobal(top.center());
  const QPoint to = list.viewport()->mapToGlobal(QPoint(bottom.center().x(), bottom.top() + 3));

  // The drag is seen once the viewport gets a drag-move event.
  std::atomic<bool> dragging{false};
  DragMoveWatch watch(list.viewport(), &dragging);
  std::thread pointer([from, to, &dragging] { FakeLeftDrag(from, to, [&dragging] { return dragging.load(); }); });
  const bool reordered = WaitUntil(
      [&] { return SceneOrderBottomFirst() == std::vector<std::string>{"A", "C", "B"}; },
      std::chrono::seconds(40));
  pointer.join();
  EXPECT_TRUE(reordered);
  ASSERT_EQ(list.count(), 3);
  EXPECT_EQ(list.item(0)->data(Qt::UserRole).value<OBSSceneItem>().Get(), items[1].Get());
  EXPECT_FALSE(list.IgnoreReorder());
}

TEST_F(ListWidgetsTest, RefusedDropChangesNothing) {
  SourceListWidget list;
  FillList(list);
  list.setDragDropMode(QAbstractItemView::InternalMove);
  list.show();
  QMimeData mime;
  mime.setText("not a row");
  QDropEvent drop(QPointF(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(list.viewport(), &drop);
  EXPECT_EQ(list.count(), 3);
  EXPECT_EQ(SceneOrderBottomFirst(), (std::vector<std::string>{"A", "B", "C"}));

  SourceListWidget empty;
  empty.WriteOrderToScene();  // an empty list writes nothing
}

TEST_F(ListWidgetsTest, DelegateColoursFollowActiveWindow) {
  SourceListWidget list;
  list.setItemDelegate(new VisibilityItemDelegate(&list));
  QPalette pal = list.palette();
  pal.setColor(QPalette::Active, QPalette::HighlightedText, QColor(1, 2, 3));
  pal.setColor(QPalette::Inactive, QPalette::WindowText, QColor(4, 5, 6));
  list.setPalette(pal);
  FillList(list);
  VisibilityItemWidget* row = RowWidget(list, 0);

  QStyleOptionViewItem option;
  option.state = QStyle::State_Selected | QStyle::State_Active;
  QImage image(10, 10, QImage::Format_ARGB32);
  QPainter painter(&image);
  list.itemDelegate()->paint(&painter, option, list.model()->index(0, 0));
  EXPECT_EQ(row->CheckBox()->palette().color(QPalette::WindowText), QColor(1, 2, 3));
  EXPECT_EQ(row->NameLabel()->styleSheet(), "color: #010203;");

  option.state = QStyle::State_Selected;
  list.itemDelegate()->paint(&painter, option, list.model()->index(0, 0));
  EXPECT_EQ(row->NameLabel()->styleSheet(), "color: #040506;");
}

TEST_F(ListWidgetsTest, SourceLabelFollowsRenameRemovalAndDestruction) {
  OBSSourceAutoRelease source = CreateColorSource("label source", 0xFF0000FF, 8, 8);
  OBSSourceLabel label(source);
  EXPECT_EQ(label.text(), "label source");
  QSignalSpy renamed(&label, &OBSSourceLabel::Renamed);
  QSignalSpy removed(&label, &OBSSourceLabel::Removed);
  // Destroyed comes on the thread that destroys the source (libobs's
  // destruction thread here): counted on the UI thread.
  int destroyed = 0;
  QObject::connect(&label, &OBSSourceLabel::Destroyed, &label, [&destroyed] { ++destroyed; }, Qt::QueuedConnection);
  obs_source_set_name(source, "label renamed");
  EXPECT_EQ(label.text(), "label renamed");
  EXPECT_EQ(renamed.count(), 1);
  obs_source_remove(source);
  EXPECT_EQ(removed.count(), 1);
  source = nullptr;  // the last reference: destroyed
  EXPECT_TRUE(WaitUntil([&] { return destroyed == 1; }));
}

TEST(SmallWidgetsTest, FocusListAndClickableLineEditReport) {
  QWidget window;
  auto* list = new FocusList(&window);
  auto* edit = new ClickableLineEdit(&window);
  edit->move(0, 200);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QSignalSpy focus(list, &FocusList::GotFocus);
  QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
  QCoreApplication::sendEvent(list, &focusIn);
  EXPECT_EQ(focus.count(), 1);

  QSignalSpy clicks(edit, &ClickableLineEdit::clicked);
  QTest::mouseClick(edit, Qt::LeftButton);
  QTest::mouseClick(edit, Qt::RightButton);
  EXPECT_EQ(clicks.count(), 1);
}

TEST(SmallWidgetsTest, DoubleSliderMapsRealRange) {
  DoubleSlider slider;
  slider.setDoubleConstraints(0.0, 1.0, 0.01, 0.5);
  EXPECT_EQ(slider.minimum(), 0);
  EXPECT_EQ(slider.maximum(), 100);
  EXPECT_EQ(slider.value(), 50);
  QSignalSpy spy(&slider, &DoubleSlider::doubleValChanged);
  slider.setValue(25);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_DOUBLE_EQ(spy.at(0).at(0).toDouble(), 0.25);
}

TEST(SmallWidgetsTest, MenuButtonOpensMenuOnlyNearRightEdge) {
  MenuButton button;
  button.resize(100, 30);
  QMenu menu;
  menu.addAction("x");
  button.setMenu(&menu);
  button.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));

  bool opened = false;
  QObject::connect(&menu, &QMenu::aboutToShow, [&] {
    opened = true;
    QTimer::singleShot(0, &menu, &QMenu::close);
  });
  QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(50, 15));
  EXPECT_FALSE(opened);
  EXPECT_TRUE(button.isDown());
  QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(50, 15));

  QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(90, 15));
  EXPECT_TRUE(opened);

  QSignalSpy clicks(&button, &QPushButton::clicked);
  QTest::keyClick(&button, Qt::Key_Return);
  EXPECT_EQ(clicks.count(), 1);
}

TEST(SmallWidgetsTest, VScrollAreaKeepsContentWithinWidth) {
  VScrollArea area;
  auto* content = new QWidget;
  content->setMinimumWidth(10);
  area.setWidget(content);
  area.resize(200, 100);
  area.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
  EXPECT_EQ(content->maximumWidth(), area.viewport()->width());
  EXPECT_LE(content->width(), area.viewport()->width());
}

}  // namespace
