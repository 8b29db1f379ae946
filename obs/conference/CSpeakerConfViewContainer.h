// The speaker layout: one member large on the left (tile index 15) and a
// strip of up to 15 small tiles on the right (indexes 0 .. 14, top to bottom)
// with the up and down paging arrows over the strip. The strip's width
// follows the page height in the proportion recorded at the first size
// change, never below 138. UI thread only.
#pragma once

#include <QObject>
#include <QSize>

#include <string>
#include <vector>

#include "CTileConfViewContainer.h"
#include "PLPagingArrowsView.h"

class CConfView;
class CConfViewColumn;
class QWidget;

class CSpeakerConfViewContainer : public QObject,
                                  public CTileConfViewContainer,
                                  public ConfPagingArrowsOwner<PLSpeakerLayoutView> {
  Q_OBJECT

 public:
  // Builds the page in `parent`'s layout.
  explicit CSpeakerConfViewContainer(QWidget* parent);

  void Attach() override;
  void Detach() override;
  std::vector<int> ChangeToView(int count) override;
  void CalcViewsSize() override;
  void ResetAllViewsControls() override;
  void OnSizeChange() override;
  void ShowPreviousNextButton(bool show) override { PreviousNextButtonChange(show); }
  void UpdateCameraMute(int index, bool mute) override;
  // 0 .. 15; any other index writes a warning.
  bool IsValidIndex(int index) override;
  int GetIndexbyRowColumn(int row, int column) override;
  // Strip tiles of one page: as many 16:9 tiles of the strip's width as fit
  // its height, at most the strip's 15.
  int GetPageSize() override;
  void ShowBigView(bool) override {}

  CConfViewColumn* Strip() const { return normal_column_; }
  CConfViewColumn* BigColumn() const { return big_column_; }
  QSize RecordedStripSize() const { return normal_column_size_; }
  CConfView* Tile(int index) const override;

 private:
  CConfViewColumn* normal_column_ = nullptr;
  CConfViewColumn* big_column_ = nullptr;
  QSize normal_column_size_{0, 0};
};
