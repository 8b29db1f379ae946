// The screen-share layout: a small always-on-top window at the top right of
// the screen with one member tile, the conference manager's view container
// while the own screen is shared (view mode 3). It is dragged from anywhere.
// UI thread only.
#pragma once

#include <QDialog>
#include <QPoint>

#include <string>
#include <vector>

#include "IConfViewContainer.h"

class CConfView;
class CConfViewColumn;

class CConfShareScreenViews : public QDialog, public IConfViewContainer {
  Q_OBJECT

 public:
  explicit CConfShareScreenViews(QWidget* parent);

  CConfShareScreenViews(const CConfShareScreenViews&) = delete;
  CConfShareScreenViews& operator=(const CConfShareScreenViews&) = delete;

  void Attach() override;
  void Detach() override;
  std::vector<int> ChangeToView(int count) override;
  IConfRenderView* GetViewWId(int index) override;
  QWidget* GetViewWidget(int index) override;
  void CalcViewsSize() override;
  void OnMove() override {}
  void OnAppActive() override {}
  void UpdateVideoSize(int index, int width, int height) override;
  void UpdateViewNick(int index, const std::string& nick, const std::string& uid) override;
  void UpdateViewSpeaking(int, bool) override {}
  void UpdateViewMute(int index, bool is_mute) override;
  void UpdateViewOrg(int index, const std::string& org) override;
  void UpdateViewCamera(int, bool) override {}
  void UpdateViewShareScreen(int index, bool sharing) override;
  void ResetAllViewsControls() override;
  void OnSizeChange() override {}
  void ShowPreviousNextButton(bool) override {}
  void UpdateCameraMute(int index, bool mute) override;
  bool IsValidIndex(int index) override { return index >= 0 && index < view_count_; }
  int GetIndexbyRowColumn(int row, int column) override { return column == 0 ? row : -1; }
  int GetPageSize() override { return 1; }
  void ShowBigView(bool) override {}

  // The tile of a valid index, else null.
  CConfView* GetConfView(int index);
  CConfViewColumn* Column() const { return column_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  CConfViewColumn* column_ = nullptr;
  const int view_count_ = 1;
  QPoint drag_anchor_;
};
