// The grid layout: one page of up to 25 tiles, five rows of five, with the
// left and right paging arrows over it, and the enlarged view (tile index 25)
// in a frameless window above the page. Tile index r x 5 + c is column c of
// row r. UI thread only.
#pragma once

#include <string>
#include <vector>

#include "CTileConfViewContainer.h"
#include "PLPagingArrowsView.h"

class CConfView;
class CConfViewRow;
class QDialog;
class QWidget;

class CGridConfViewContainer : public CTileConfViewContainer, public ConfPagingArrowsOwner<PLGridLayoutView> {
 public:
  // Builds the page in `parent`'s layout.
  explicit CGridConfViewContainer(QWidget* parent);
  CGridConfViewContainer(const CGridConfViewContainer&) = delete;
  CGridConfViewContainer& operator=(const CGridConfViewContainer&) = delete;

  void Attach() override;
  void Detach() override;
  std::vector<int> ChangeToView(int count) override;
  void CalcViewsSize() override;
  void ResetAllViewsControls() override;
  void OnSizeChange() override;
  void ShowPreviousNextButton(bool show) override { PreviousNextButtonChange(show); }
  void UpdateCameraMute(int index, bool mute) override;
  bool IsValidIndex(int index) override { return index >= 0 && index <= 25; }
  int GetIndexbyRowColumn(int row, int column) override;
  int GetPageSize() override { return 25; }
  void ShowBigView(bool show) override;

  CConfViewRow* Row(int r) const { return rows_.at(static_cast<size_t>(r)); }
  QDialog* BigViewWindow() const { return big_view_window_; }
  CConfView* BigView() const { return big_view_; }
  // The tile of an index 0 .. 25; null when there is none.
  CConfView* Tile(int index) const override;

 protected:
  // The enlarged view shows no name or organisation.
  bool HasLabels(int index) const override { return index != 25; }

 private:
  std::vector<CConfViewRow*> rows_;
  QDialog* big_view_window_ = nullptr;
  CConfView* big_view_ = nullptr;
};
