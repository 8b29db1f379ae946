// What the grid and speaker layouts share: a page widget in the view area,
// and the per-tile updates the manager sends by tile index. A layout says
// which tile an index names and whether that tile shows a name and an
// organisation. UI thread only.
#pragma once

#include <string>
#include <vector>

#include "IConfViewContainer.h"

class CConfView;
class QWidget;

class CTileConfViewContainer : public IConfViewContainer {
 public:
  IConfRenderView* GetViewWId(int index) override;
  QWidget* GetViewWidget(int index) override;
  void OnMove() override {}
  void OnAppActive() override {}
  void UpdateVideoSize(int index, int width, int height) override;
  void UpdateViewNick(int index, const std::string& nick, const std::string& uid) override;
  void UpdateViewSpeaking(int index, bool is_speaking) override;
  void UpdateViewMute(int index, bool is_mute) override;
  void UpdateViewOrg(int index, const std::string& org) override;
  void UpdateViewCamera(int index, bool is_off) override;
  void UpdateViewShareScreen(int index, bool sharing) override;

  QWidget* HostWidget() const { return host_widget_; }
  // The tile of an index; null when there is none.
  virtual CConfView* Tile(int index) const = 0;

 protected:
  // Creates the transparent page `object_name` in `parent`'s layout (one is
  // made when `parent` has none).
  void CreateHostWidget(QWidget* parent, const char* object_name);
  // Whether the tile of a valid index shows a name and an organisation.
  virtual bool HasLabels(int index) const { return index >= 0; }
  // Gives the tiles of `order` that are shown, in that order, the sizes the
  // manager computes for positions 0, 1, ...
  void FitShownTiles(const std::vector<int>& order);

  QWidget* host_widget_ = nullptr;
};
