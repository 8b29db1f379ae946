// The interface of the conference layouts (grid, speaker, screen share). The
// manager drives the container of the current view mode through it, by tile
// index only. Containers are never deleted through this interface.
// Thread: UI thread only.
#pragma once

#include <string>
#include <vector>

class IConfRenderView;
class QWidget;

class IConfViewContainer {
 public:
  virtual void Attach() = 0;
  virtual void Detach() = 0;
  // Tile indexes for `count` members of a page, in page order; empty when
  // `count` does not fit.
  virtual std::vector<int> ChangeToView(int count) = 0;
  // The tile's drawing surface handed to the conference library; null for an
  // invalid index or a tile that does not exist.
  virtual IConfRenderView* GetViewWId(int index) = 0;
  virtual QWidget* GetViewWidget(int index) = 0;
  virtual void CalcViewsSize() = 0;
  virtual void OnMove() = 0;
  virtual void OnAppActive() = 0;
  virtual void UpdateVideoSize(int index, int width, int height) = 0;
  virtual void UpdateViewNick(int index, const std::string& nick, const std::string& uid) = 0;
  virtual void UpdateViewSpeaking(int index, bool is_speaking) = 0;
  virtual void UpdateViewMute(int index, bool is_mute) = 0;
  virtual void UpdateViewOrg(int index, const std::string& org) = 0;
  virtual void UpdateViewCamera(int index, bool is_off) = 0;
  virtual void UpdateViewShareScreen(int index, bool sharing) = 0;
  virtual void ResetAllViewsControls() = 0;
  virtual void OnSizeChange() = 0;
  virtual void ShowPreviousNextButton(bool show) = 0;
  virtual void UpdateCameraMute(int index, bool mute) = 0;
  virtual bool IsValidIndex(int index) = 0;
  virtual int GetIndexbyRowColumn(int row, int column) = 0;
  virtual int GetPageSize() = 0;
  virtual void ShowBigView(bool show) = 0;
};
