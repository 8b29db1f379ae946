// sorvi-live's end-of-live summary of a public live: title, page views,
// unique visitors and likes. The caller ends the studio when it closes.
#pragma once

#include <string>

#include <QDialog>

class QFrame;
class QGridLayout;
class QLabel;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;
class QHBoxLayout;
class QWidget;

// Plain holder of the dialog's widget pointers, all null until setupUi fills them; the widgets
// belong to the dialog through Qt parenthood, not to this object.
class Ui_LiveInfoWidget {
 public:
  QVBoxLayout* verticalLayout = nullptr;
  QFrame* frame = nullptr;
  QVBoxLayout* verticalLayout_2 = nullptr;
  QLabel* labelFinishTips = nullptr;
  QLabel* labelLiveTitle = nullptr;
  QWidget* widget = nullptr;
  QGridLayout* gridLayout = nullptr;
  QLabel* labelDuration = nullptr;
  QLabel* labelPv = nullptr;
  QLabel* labelUv = nullptr;
  QLabel* labelLikes = nullptr;
  QLabel* labelDurationDesc = nullptr;
  QLabel* labelPvDesc = nullptr;
  QLabel* labelUvDesc = nullptr;
  QLabel* labelLikesDesc = nullptr;
  QFrame* line = nullptr;
  QSpacerItem* spacerAboveReplay = nullptr;
  QWidget* widget_2 = nullptr;
  QHBoxLayout* horizontalLayout = nullptr;
  QLabel* labelSaveReplay = nullptr;
  QPushButton* btnReplaySwitch = nullptr;
  QSpacerItem* spacerBelowReplay = nullptr;
  QLabel* labelSaveReplayTips = nullptr;
  QWidget* widget_3 = nullptr;
  QHBoxLayout* horizontalLayout_2 = nullptr;
  QPushButton* btnShare = nullptr;
  QPushButton* btnDetail = nullptr;
  QPushButton* btnDone = nullptr;

  void setupUi(QDialog* dialog);
};

class FinishInfoWindow : public QDialog {
  Q_OBJECT

 public:
  // The parent is not passed on; the dialog is always created without a parent.
  explicit FinishInfoWindow(QWidget* parent = nullptr);
  ~FinishInfoWindow() override;
  FinishInfoWindow(const FinishInfoWindow&) = delete;
  FinishInfoWindow& operator=(const FinishInfoWindow&) = delete;

  void SetLiveInfo(const std::string& title, int pv, int uv, int likes);

  // Gives callers direct access to the form's widgets; the pointer stays owned by the dialog.
  Ui_LiveInfoWidget* Form() const { return ui; }

 private slots:
  // The slot names match the buttons' object names so connectSlotsByName connects them; only Done
  // acts, the other three are empty.
  void on_btnDone_clicked();
  void on_btnDetail_clicked() {}
  void on_btnShare_clicked() {}
  void on_btnReplaySwitch_clicked(bool) {}

 private:
  // Created in the constructor and deleted in the destructor.
  Ui_LiveInfoWidget* ui;
};
