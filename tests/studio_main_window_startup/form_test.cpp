// The main window's form on a bare QMainWindow: the object names other code
// and the style sheet select by, the sizes and bounds it gives, its images,
// the actions it puts on the lists, tool bars and menus, and keys shown as
// themselves without a translation.
#include <gtest/gtest.h>

#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QToolBar>

#include "MainWindowResources.h"
#include "ObsTestEnv.h"
#include "OBSBasicPreview.h"
#include "ui_OBSBasic.h"

namespace {

// Object names of a widget's actions, separators as "|".
QStringList ActionNames(const QWidget* widget) {
  // Names come in the widget's own action order, so the tests' list comparisons check order as
  // well as membership; a separator has no useful name of its own, hence the "|".
  QStringList names;
  for (const QAction* action : widget->actions()) names << (action->isSeparator() ? "|" : action->objectName());
  return names;
}

// libobs is started once before the suite's first test and stopped after its last, while every
// test gets a new QMainWindow with the generated form set up on it.
class FormTest : public ::testing::Test {
 protected:
  // The preview is a libobs display: libobs runs as in the studio.
  static void SetUpTestSuite() { ASSERT_TRUE(widgets_test::StartObs(1280, 720)); }
  static void TearDownTestSuite() { widgets_test::StopObs(); }
  void SetUp() override {
    // The resources are made available before setupUi builds the widgets whose icons
    // StyleSheetImagesAndKeys expects to be non-null.
    EnsureMainWindowResources();
    form.setupUi(&window);
  }
  // The window owns every widget; the form only holds pointers into it, and being declared after
  // the window it is destroyed first.
  QMainWindow window;
  Ui_OBSBasic form;
};

TEST_F(FormTest, ObjectNamesThatSlotsAndStylesSelectExist) {
  // setupUi gives the window its object name; each findChild below searches the whole tree by
  // name, and a miss prints the name it looked for.
  EXPECT_EQ("OBSBasic", window.objectName());
  for (const char* name :
       {"centralwidget", "titleWidget", "pushbt_main_set", "pushbt_main_mini", "pushbt_main_max",
        "pushbt_main_restore", "pushbt_main_close", "liveStatusWidget", "liveTitle", "streamingStatusLabel",
        "statusWidget", "goHelpBtn", "shareLiveBtn", "startStreamBtn", "stopStreamBtn", "pauseStreamBtn",
        "restartStreamBtn", "switchSceneBtn", "sceneTabbarWidget", "tabArea", "sceneTabBar", "tabAddSceneBtn",
        "sorviControlWidget", "sorviPreview", "previewWidget", "preview", "screenLabel", "sorviSource",
        "switchModeBtn", "selectBlackMagic", "selectCamera", "selectMonitor", "selectLocalVideo", "selectPic",
        "selectWindow", "cameraDevices", "labelSelCamera", "cameraList", "beautifyBtn", "volCtrlBtn", "msgBtn",
        "obsSceneControl", "scenesLabel", "sourcesLabel", "mixerLabel", "advAudioProps", "label_2", "scenesFrame",
        "scenes", "scenesToolbar", "sourcesFrame", "sources", "sourcesToolbar", "scrollArea", "volumeWidgets",
        "transitions", "transitionAdd", "transitionRemove", "transitionProps", "transitionDurationLabel",
        "transitionDuration", "streamButton", "recordButton", "modeSwitch", "settingsButton", "exitButton",
        "menubar", "menu_File", "menuBasic_MainMenu_Edit", "transformMenu", "orderMenu", "profileMenu",
        "sceneCollectionMenu", "menuBasic_MainMenu_Help", "menuLogFiles"})
    EXPECT_NE(nullptr, window.findChild<QObject*>(name)) << name;
  // Actions are looked up apart from the widgets, with findChild restricted to QAction.
  for (const char* name : {"actionAddScene", "actionRemoveScene", "actionSourceProperties", "actionE_xit",
                           "action_Settings", "actionAlwaysOnTop", "actionNewSceneCollection", "actionNewProfile"})
    EXPECT_NE(nullptr, window.findChild<QAction*>(name)) << name;
  // The preview is the editing preview, a display underneath.
  EXPECT_NE(nullptr, qobject_cast<OBSBasicPreview*>(form.preview));
}

TEST_F(FormTest, SizesAndBoundsOfTheForm) {
  EXPECT_EQ(QSize(1170, 780), window.size());
  EXPECT_EQ(QSize(800, 566), window.minimumSize());
  EXPECT_EQ(56, form.pushbt_main_max->geometry().x());
  EXPECT_EQ(55, form.pushbt_main_restore->geometry().x());
  EXPECT_EQ(80, form.pushbt_main_close->geometry().x());
  // The control strip above the preview.
  EXPECT_EQ(QSize(104, 54), form.horizontalCtrlWidget->minimumSize());
  EXPECT_EQ(54, form.horizontalCtrlWidget->maximumHeight());
  // qobject_cast yields null if the strip's layout is not a horizontal box, and the ASSERT then
  // stops the test before strip is used.
  auto* strip = qobject_cast<QHBoxLayout*>(form.horizontalCtrlWidget->layout());
  ASSERT_NE(nullptr, strip);
  EXPECT_EQ("horizontalLayout_5", strip->objectName());
  EXPECT_EQ(18, strip->spacing());
  // QMargins is left, top, right, bottom: 10 on the left, 5 on the right, none above or below.
  EXPECT_EQ(QMargins(10, 0, 5, 0), strip->contentsMargins());
  EXPECT_EQ(QSize(90, 24), form.goHelpBtn->minimumSize());
  EXPECT_EQ(QSize(90, 24), form.goHelpBtn->maximumSize());
  EXPECT_EQ(QSize(20, 20), form.goHelpBtn->iconSize());
  // Equal minimum and maximum sizes fix each of these six buttons at 100x32; the icon size check
  // below leaves shareLiveBtn out.
  for (QPushButton* button : {form.shareLiveBtn, form.startStreamBtn, form.stopStreamBtn, form.pauseStreamBtn,
                              form.restartStreamBtn, form.switchSceneBtn}) {
    EXPECT_EQ(QSize(100, 32), button->minimumSize()) << button->objectName().toStdString();
    EXPECT_EQ(QSize(100, 32), button->maximumSize()) << button->objectName().toStdString();
  }
  for (QPushButton* button :
       {form.startStreamBtn, form.stopStreamBtn, form.pauseStreamBtn, form.restartStreamBtn, form.switchSceneBtn})
    EXPECT_EQ(QSize(11, 16), button->iconSize()) << button->objectName().toStdString();
  // The spacer between the title and the strip is 10 wide.
  QSpacerItem* beforeStrip = nullptr;
  QLayout* status = form.liveStatusWidget->layout();
  // Each pass looks one item ahead, and i + 1 < count keeps that look-ahead in range; spacerItem()
  // is null when the item before the strip is not a spacer, which the ASSERT then reports.
  for (int i = 0; i + 1 < status->count(); i++)
    if (status->itemAt(i + 1)->widget() == form.horizontalCtrlWidget) beforeStrip = status->itemAt(i)->spacerItem();
  ASSERT_NE(nullptr, beforeStrip);
  EXPECT_EQ(10, beforeStrip->sizeHint().width());
  // The transition duration spin box runs from 2 to 10000 in steps of 50 and starts at 300.
  EXPECT_EQ(2, form.transitionDuration->minimum());
  EXPECT_EQ(10000, form.transitionDuration->maximum());
  EXPECT_EQ(50, form.transitionDuration->singleStep());
  EXPECT_EQ(300, form.transitionDuration->value());
  EXPECT_TRUE(form.actionAlwaysOnTop->isCheckable());
  EXPECT_FALSE(form.actionEditTransform->isVisible());
}

TEST_F(FormTest, StyleSheetImagesAndKeys) {
  // The style sheet is searched as plain text, so a selector or an image path passes wherever its
  // string appears.
  const QString style = window.styleSheet();
  for (const char* selector : {"#titleWidget", "#startStreamBtn:disabled", "#stopStreamBtn", "#sceneTabBar::tab",
                               "#tabAddSceneBtn", "#goHelpBtn", "#moreHelpBtn", "QToolTip",
                               ":/res/images/shexiangji_hover.png"})
    EXPECT_TRUE(style.contains(selector)) << selector;
  EXPECT_FALSE(window.windowIcon().isNull());
  EXPECT_FALSE(form.actionAddScene->icon().isNull());
  EXPECT_FALSE(form.transitionProps->icon().isNull());
  EXPECT_EQ("addIconSmall", form.actionAddScene->property("themeID").toString());
  // Without a translator every text is its key.
  EXPECT_EQ("Sorvi.StartStream", form.startStreamBtn->text());
  EXPECT_EQ("Sorvi.StartStream", form.startStreamBtn->toolTip());
  EXPECT_EQ("Basic.Main.Scenes", form.scenesLabel->text());
  EXPECT_EQ("Sorvi.ScreenImgLabel", form.screenLabel->text());
  // The small buttons beside the mixer and the transitions: an icon with its
  // theme id, no text, a tool tip and an accessible name.
  const struct {
    QPushButton* button;
    const char* themeID;
    const char* toolTip;
    const char* accessibleName;
  } small[] = {
      {form.advAudioProps, "configIconSmall", "", "Basic.AdvAudio"},
      {form.transitionAdd, "addIconSmall", "Basic.AddTransition", "Basic.AddTransition"},
      {form.transitionRemove, "removeIconSmall", "Basic.RemoveTransition", "Basic.RemoveTransition"},
      {form.transitionProps, "configIconSmall", "Basic.TransitionProperties", "Basic.TransitionProperties"},
  };
  for (const auto& b : small) {
    // Labels any failure inside this pass with the button's object name.
    SCOPED_TRACE(b.button->objectName().toStdString());
    EXPECT_EQ(b.themeID, b.button->property("themeID").toString());
    EXPECT_EQ(b.toolTip, b.button->toolTip());
    EXPECT_EQ(b.accessibleName, b.button->accessibleName());
    EXPECT_TRUE(b.button->text().isEmpty());
    EXPECT_FALSE(b.button->icon().isNull());
  }
}

// The remove actions sit on the lists (their shortcuts act while a list has
// the focus), the tool bars make a button for each of their actions, and the
// menus list their entries in order.
TEST_F(FormTest, ActionsOnTheListsToolBarsAndMenus) {
  EXPECT_EQ(QStringList{"actionRemoveScene"}, ActionNames(form.scenes));
  EXPECT_EQ(QStringList{"actionRemoveSource"}, ActionNames(form.sources));
  EXPECT_EQ((QStringList{"actionAddScene", "actionRemoveScene", "|", "actionSceneUp", "actionSceneDown"}),
            ActionNames(form.scenesToolbar));
  EXPECT_EQ((QStringList{"actionAddSource", "actionRemoveSource", "actionSourceProperties", "|", "actionSourceUp",
                         "actionSourceDown"}),
            ActionNames(form.sourcesToolbar));
  for (QToolBar* bar : {form.scenesToolbar, form.sourcesToolbar}) {
    EXPECT_FALSE(bar->isFloatable());
    for (QAction* action : bar->actions())
      if (!action->isSeparator()) EXPECT_NE(nullptr, bar->widgetForAction(action)) << action->objectName().toStdString();
  }
  for (QAction* remove : {form.actionRemoveScene, form.actionRemoveSource}) {
    // With this context Del fires only while the list or one of its children has the focus, so the
    // two Del shortcuts do not compete.
    EXPECT_EQ(Qt::WidgetWithChildrenShortcut, remove->shortcutContext());
    EXPECT_EQ(QKeySequence("Del"), remove->shortcut());
  }
  for (QListWidget* list : {static_cast<QListWidget*>(form.scenes), static_cast<QListWidget*>(form.sources)}) {
    // InternalMove together with TargetMoveAction lets items be dragged to new places within the
    // same list.
    EXPECT_EQ(QAbstractItemView::InternalMove, list->dragDropMode());
    EXPECT_TRUE(list->dragEnabled());
    EXPECT_EQ(Qt::TargetMoveAction, list->defaultDropAction());
  }
  // The sources list takes multiple selections, unlike what is checked for the scenes list.
  EXPECT_EQ(QAbstractItemView::ExtendedSelection, form.sources->selectionMode());
  EXPECT_EQ((QStringList{"actionMoveToTop", "actionMoveToBottom", "|", "actionMoveUp", "actionMoveDown"}),
            ActionNames(form.orderMenu));
  // The two empty names are the submenus' own actions; the next two lines check that they are the
  // transform and order menus, in that order.
  EXPECT_EQ((QStringList{"", "", "|", "actionAdvAudioProperties"}), ActionNames(form.menuBasic_MainMenu_Edit));
  // value() returns null for a missing index instead of failing, so a short menu fails the
  // comparison.
  EXPECT_EQ(form.transformMenu->menuAction(), form.menuBasic_MainMenu_Edit->actions().value(0));
  EXPECT_EQ(form.orderMenu->menuAction(), form.menuBasic_MainMenu_Edit->actions().value(1));
}

TEST_F(FormTest, CloseConnectionsAreMadeByTheForm) {
  // The window is a bare QMainWindow, so only a connection made by setupUi can hide it when the
  // exit button is clicked.
  window.show();
  ASSERT_TRUE(window.isVisible());
  form.exitButton->click();
  EXPECT_FALSE(window.isVisible());
}

}  // namespace
