// The conference main window's form: its widget tree, sizes, layouts, texts
// and style sheets. setupUi builds them, translates the texts through the
// application's translator (context "ConferenceMain") and connects the
// window's on_<object>_<signal> slots by object name.
// Thread: UI thread only.
#pragma once

#include <QtCore/QVariant>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

// Holds non-owning pointers to every widget, layout and spacer that setupUi creates. The Qt
// objects belong to the window's tree, so destroying this object frees nothing.
class Ui_ConferenceMain {
 public:
  // Every pointer stays null until setupUi runs; retranslateUi dereferences them, so it needs
  // setupUi first.
  QWidget* centralwidget = nullptr;
  QVBoxLayout* verticalLayout_6 = nullptr;
  QWidget* widget_titlebar = nullptr;
  QHBoxLayout* horizontalLayout_2 = nullptr;
  QWidget* widget_3 = nullptr;
  // The four *_mac buttons live in widget_3 without a layout and are placed by absolute position;
  // the restore and max ones overlap.
  QPushButton* pushbt_main_close_mac = nullptr;
  QPushButton* pushbt_main_mini_mac = nullptr;
  QPushButton* pushbt_main_max_mac = nullptr;
  QPushButton* pushbt_main_restore_mac = nullptr;
  // Spacers are owned by the layout they were added to, not by this class.
  QSpacerItem* horizontalSpacer = nullptr;
  QLabel* labelSafty = nullptr;
  QLabel* labelTitle = nullptr;
  QSpacerItem* horizontalSpacer_2 = nullptr;
  QWidget* widget_2 = nullptr;
  QHBoxLayout* horizontalLayout_4 = nullptr;
  QSpacerItem* horizontalSpacer_3 = nullptr;
  QPushButton* btnPin = nullptr;
  QPushButton* pushbt_main_mini = nullptr;
  QPushButton* pushbt_main_restore = nullptr;
  QPushButton* pushbt_main_max = nullptr;
  QPushButton* pushbt_main_close = nullptr;
  QWidget* widget_view = nullptr;
  QHBoxLayout* horizontalLayout = nullptr;
  QWidget* widget_conf_view = nullptr;
  QVBoxLayout* verticalLayout_3 = nullptr;
  QWidget* widget_bottom = nullptr;
  QVBoxLayout* verticalLayout = nullptr;
  QWidget* widgetPageButton = nullptr;
  QHBoxLayout* horizontalLayout_7 = nullptr;
  QSpacerItem* horizontalSpacer_4 = nullptr;
  QWidget* pageBtnContainer = nullptr;
  QHBoxLayout* horizontalLayout_12 = nullptr;
  QSpacerItem* horizontalSpacer_5 = nullptr;
  QWidget* widget_actions = nullptr;
  QHBoxLayout* horizontalLayout_3 = nullptr;
  QWidget* widget_5 = nullptr;
  QHBoxLayout* horizontalLayout_8 = nullptr;
  QPushButton* btnGridMode = nullptr;
  QSpacerItem* horizontalSpacer_6 = nullptr;
  QSpacerItem* horizontalSpacer_7 = nullptr;
  QWidget* confActionWidget = nullptr;
  QHBoxLayout* horizontalLayout_5 = nullptr;
  QPushButton* btnMute = nullptr;
  QPushButton* btnSpeaker = nullptr;
  QPushButton* btnEndConf = nullptr;
  QPushButton* btnCamera = nullptr;
  QPushButton* btnScreenShare = nullptr;
  QSpacerItem* horizontalSpacer_8 = nullptr;
  QWidget* widget_6 = nullptr;
  QHBoxLayout* horizontalLayout_6 = nullptr;
  QPushButton* btnInvite = nullptr;
  QPushButton* btnMembers = nullptr;

  // Builds the whole tree on the given window; the pointers above are valid only after it returns.
  void setupUi(QMainWindow* ConferenceMain);
  // Rewrites the window title, the title label and seven tooltips, and can run again after the
  // translator changes.
  void retranslateUi(QMainWindow* ConferenceMain);
};

namespace Ui {
// Empty class in namespace Ui, adding nothing to Ui_ConferenceMain.
class ConferenceMain : public Ui_ConferenceMain {};
}  // namespace Ui
