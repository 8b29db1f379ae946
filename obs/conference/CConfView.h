// One conference video tile: the frame view the conference library draws a
// member's picture into, the overlay with the member's marks and the tile's
// buttons, and the calls into the conference manager behind those buttons.
// Thread: UI thread, except UpdateNameText, UpdateOrgText, UpdateMicStatus,
// UpdateSharingStatus, ResetControls and UpdateSizeChange, which may be called
// from any thread: off the UI thread they queue their work to it (in call
// order) and return at once.
#pragma once

#include <QChar>
#include <QString>
#include <QWidget>

#include <functional>
#include <mutex>
#include <string>

class IConfRenderView;
class PLRenderLayoutView;
class QMenu;
class QWidgetAction;
class RenderView;

namespace Ui {
class ConfView;
}

enum ConfViewItemType : int {
  GridTile = 1,
  GridBigView = 2,
  SpeakerStripTile = 3,
  SpeakerBigView = 4,
  ShareScreenTile = 5,
  DevicePreview = 6,
};

class CConfView : public QWidget {
  Q_OBJECT

 public:
  CConfView(QWidget* parent, ConfViewItemType type);
  ~CConfView() override;

  CConfView(const CConfView&) = delete;
  CConfView& operator=(const CConfView&) = delete;

  void SetRowColumnIndex(int row, int column);
  // Stores the uid at once; a name that is not valid UTF-8 shows as empty.
  void UpdateNameText(const std::string& name, const std::string& uid);
  void UpdateOrgText(const std::string& org);
  void UpdateMicStatus(bool muted);
  void UpdateSharingStatus(bool sharing);
  void ResetControls();
  // Sizes the frame view (the size the layout fitted for the stream) and
  // refits the overlay.
  void UpdateSizeChange(int width, int height);
  // Muted: the video hidden, the camera-off picture shown; else the reverse.
  void UpdateCameraMute(bool muted);
  // What the manager hands to the conference library.
  IConfRenderView* GetViewWId() const;
  QWidget* GetViewWidget() const;

  ConfViewItemType Type() const { return type_; }
  int Row() const { return row_; }
  int Column() const { return column_; }
  std::string Uid() const;
  void SetIndex(int index) { index_ = index; }
  int Index() const { return index_; }
  RenderView* FrameView() const { return render_view_; }
  PLRenderLayoutView* Overlay() const { return overlay_view_; }
  QWidget* ConfLayoutView() const;
  QWidget* ConfVideoHost() const;
  QWidget* CameraMuteLabel() const;

 public slots:
  void on_kick_action();
  void on_mute_action();

 private:
  RenderView* WrapNativeWidget(QWidget* host);
  void SetupItems(QWidget* host, ConfViewItemType type);
  void SetupItemType(ConfViewItemType type);
  void on_btnMore_clicked();
  QWidgetAction* add_more_menu_item(QMenu* menu, QChar glyph, const QString& text);
  // Runs `work` now on the UI thread, else queues it there.
  void RunOnUiThread(std::function<void()> work);

  ConfViewItemType type_;
  PLRenderLayoutView* overlay_view_ = nullptr;
  RenderView* render_view_ = nullptr;
  int row_ = -1;
  int column_ = -1;
  bool member_muted_ = false;
  mutable std::mutex uid_mu_;
  std::string uid_;  // guarded by uid_mu_
  int index_ = -1;
  Ui::ConfView* ui_ = nullptr;
};
