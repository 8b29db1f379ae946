// The main window's form on a bare QMainWindow: the object names other code
// and the style sheet select by, the sizes and bounds it gives, its images,
// and keys shown as themselves without a translation.
#include <gtest/gtest.h>

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>

#include "MainWindowResources.h"
#include "ObsTestEnv.h"
#include "OBSBasicPreview.h"
#include "ui_OBSBasic.h"

namespace {

class FormTest : public ::testing::Test {
 protected:
  // The preview is a libobs display: libobs runs as in the studio.
  static void SetUpTestSuite() { ASSERT_TRUE(widgets_test::StartObs(1280, 720)); }
  static void TearDownTestSuite() { widgets_test::StopObs(); }
  void SetUp() override {
    EnsureMainWindowResources();
    form.setupUi(&window);
  }
  QMainWindow window;
  Ui_OBSBasic form;
};

TEST_F(FormTest, ObjectNamesThatSlotsAndStylesSelectExist) {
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
  EXPECT_EQ(2, form.transitionDuration->minimum());
  EXPECT_EQ(10000, form.transitionDuration->maximum());
  EXPECT_EQ(50, form.transitionDuration->singleStep());
  EXPECT_EQ(300, form.transitionDuration->value());
  EXPECT_TRUE(form.actionAlwaysOnTop->isCheckable());
  EXPECT_FALSE(form.actionEditTransform->isVisible());
}

TEST_F(FormTest, StyleSheetImagesAndKeys) {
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
}

TEST_F(FormTest, CloseConnectionsAreMadeByTheForm) {
  window.show();
  ASSERT_TRUE(window.isVisible());
  form.exitButton->click();
  EXPECT_FALSE(window.isVisible());
}

}  // namespace
