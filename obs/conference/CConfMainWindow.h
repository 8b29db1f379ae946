// The conference run mode's main window: the view area handed to the
// conference manager, the toolbar of the own media, sharing, layouts,
// members and invitation, the page dots, the toasts, the title clock and
// the leave or end flow of a close. The window manager draws the frame, in
// its dark variant where it offers one; the pin toggle sits in the content's
// top-right corner.
// Thread: UI thread only.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QPushButton>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CConfDeviceList.h"
#include "ConfWindowInterfaces.h"
#include "ConferenceApp.h"

class CConfDeviceDetectWindow;
class CConfMembersWindow;
class CConfShareScreenBar;
class HoverToastWidget;
class QDialog;
class QTimer;
class PLImageStatusButton;
class TitleBarLayoutView;

namespace Ui {
class ConferenceMain;
}

// One page dot; a click switches the conference to its page.
class PageButtom : public QPushButton {
  Q_OBJECT

 public:
  PageButtom(int index, QWidget* parent) : QPushButton(parent), index_(index) {}
  int Index() const { return index_; }

 public slots:
  void OnClick();

 private:
  int index_ = 0;
};

class CConfMainWindow : public QMainWindow, public IConfMainWindow, public IConferenceMainWindow {
  Q_OBJECT

 public:
  explicit CConfMainWindow(QWidget* parent);
  ~CConfMainWindow() override;

  CConfMainWindow(const CConfMainWindow&) = delete;
  CConfMainWindow& operator=(const CConfMainWindow&) = delete;

  // The manager's calls.
  void ShowToast(const QString& text) override;
  void ShowErrorToast(const QString& text);
  void UpdateMultiPageBtns(int page_count, int current_page) override;
  void UpdateConfTitle(int joined, int unjoined) override;
  void UpdateRemoteUserMuteIcon(const std::string& uid, StreamTrack track, bool muted) override;
  void UpdateMuteIcon(StreamTrack track, bool muted) override;
  void SetGridModeBtnChecked(bool grid) override;
  void SetScreenShareBtnChecked(bool on) override;
  void SetMembersBtnChecked(bool checked) override;
  void ShowDeviceDetectWindow(bool show) override;
  // The host ended the conference for this window: a close question still
  // open is withdrawn, and the close that asked it sends nothing.
  void SetClosedByIpc(bool closed) override;
  void LeaveConf(bool without_asking) override;
  void BringToTop() override;
  void ShowUnjoinedMembers() override;
  bool close() override { return QMainWindow::close(); }
  bool isMinimized() const override { return QMainWindow::isMinimized(); }
  void showNormal() override { QMainWindow::showNormal(); }

  // The application's calls.
  QWidget* Widget() override { return this; }
  void OnAppActive() override;
  void OnAppInactive() override;

  // Confirmation of a close: 0 cancel, 1 first button (leave, or end when
  // alone), 2 end for everyone (host with others).
  int PopupMessageBox(bool is_host, bool alone);

  // The window chrome.
  void SetTitleBarTrasparentStyle(QWidget* widget);
  void SetWindowTitle(QWidget* widget, const std::string& title);
  void SetAlwayOnTopEnable(QWidget* widget, bool enable);

  // Tests and the toolbar's neighbours.
  Ui::ConferenceMain* Form() const { return ui_; }
  CConfMembersWindow* MembersWindow() const { return conf_members_window_; }
  CConfShareScreenBar* ShareScreenBar() const { return share_screen_bar_; }
  CConfDeviceDetectWindow* DeviceDetectWindow() const { return device_detect_window_; }
  HoverToastWidget* Toast() const { return toast_; }
  HoverToastWidget* ErrorToast() const { return error_toast_; }
  TitleBarLayoutView* TitleBarView() const { return title_bar_view_; }
  const std::vector<PageButtom*>& PageButtons() const { return page_buttons_; }
  CConfDeviceList& MicList() { return mic_list_; }
  CConfDeviceList& SpeakerList() { return speaker_list_; }
  CConfDeviceList& CameraList() { return camera_list_; }
  bool IsMaximizedState() const { return is_maximized_; }
  int64_t StartTime() const { return start_time_; }
  void SetCreateTimeMsForTesting(int64_t ms) { create_time_ms_ = ms; }
  int64_t CreateTimeMs() const { return create_time_ms_; }

 private slots:
  void on_btnCamera_clicked();
  void on_btnMute_clicked();
  void on_btnSpeaker_clicked();
  void on_btnScreenShare_clicked(bool checked);
  void on_btnMembers_clicked();
  void on_btnInvite_clicked();
  void on_btnEndConf_clicked();
  void on_btnGridMode_clicked(bool checked);
  void on_btnPin_clicked(bool checked);
  void UpdateConfTime();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void SetupUI();
  void InitControlsIconFont();
  void PlaceMembersWindow();
  void DelayCheckListShow(CConfDeviceList* list, QPushButton* button);
  CConfShareScreenBar* EnsureShareScreenBar();
  void UpdateEdges(const QPoint& pos);
  void StartSharing();

  Ui::ConferenceMain* ui_ = nullptr;
  QPoint press_pos_;
  bool mouse_pressed_ = false;
  bool on_left_edge_ = false;
  bool on_top_edge_ = false;
  bool on_right_edge_ = false;
  bool on_bottom_edge_ = false;
  bool in_title_strip_ = false;
  bool camera_muted_ = false;
  bool mic_muted_ = false;
  bool speaker_muted_ = false;
  int64_t start_time_ = 0;
  int64_t create_time_ms_ = 0;
  QPointer<QTimer> update_timer_;
  bool is_maximized_ = false;
  bool closed_by_ipc_ = false;
  bool leave_directly_ = false;
  CConfMembersWindow* conf_members_window_ = nullptr;
  std::vector<PageButtom*> page_buttons_;
  int joined_count_ = 0;
  int unjoined_count_ = 0;
  CConfShareScreenBar* share_screen_bar_ = nullptr;
  CConfDeviceList mic_list_;
  CConfDeviceList speaker_list_;
  CConfDeviceList camera_list_;
  CConfDeviceDetectWindow* device_detect_window_ = nullptr;
  HoverToastWidget* toast_ = nullptr;
  HoverToastWidget* error_toast_ = nullptr;
  TitleBarLayoutView* title_bar_view_ = nullptr;
  // Each screen-share request gets a number; only the latest may start.
  uint64_t share_request_serial_ = 0;
  // The title the window manager shows; set again when the native window is
  // made anew (a change of the stay-on-top flag).
  QString native_title_;
  // The close question while it is open.
  QPointer<QDialog> close_question_;
};

// The pin toggle of the window's corner: two 20 x 20 picture buttons in a
// 25 x 20 widget, exactly one visible. The unpin button puts the window on
// top and shows the pin button; the pin button does the reverse.
class TitleBarLayoutView : public QWidget {
  Q_OBJECT

 public:
  TitleBarLayoutView(CConfMainWindow* window, QWidget* parent);
  void setupItem();
  PLImageStatusButton* pinBtn() const { return pin_btn_; }
  PLImageStatusButton* unpinBtn() const { return unpin_btn_; }

 public slots:
  void controlAction();

 private:
  CConfMainWindow* window_ = nullptr;
  PLImageStatusButton* pin_btn_ = nullptr;
  PLImageStatusButton* unpin_btn_ = nullptr;
};
