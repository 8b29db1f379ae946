// A strip of conference tiles (CConfView) of one kind, centred along the
// strip by expanding spacers at both ends: the base of the horizontal
// CConfViewRow and the vertical CConfViewColumn. The strip shows its first n
// tiles on request and hands out a tile, its frame view or its video widget
// by position (0 .. count - 1). Sizes are the containers' business.
// UI thread only.
#pragma once

#include <QWidget>

#include <vector>

#include "CConfView.h"

class IConfRenderView;

class ConfViewStrip : public QWidget {
  Q_OBJECT

 public:
  void InitView(int count, ConfViewItemType type);
  // Shows tiles 0 .. n - 1 and hides the others; returns those positions.
  // An n below 0 or above the count returns an empty list and changes
  // nothing.
  std::vector<int> SetVisibleViewCount(int n);
  // Null for a position outside 0 .. count - 1.
  CConfView* GetConfView(int position) const;
  IConfRenderView* GetViewWId(int position) const;
  QWidget* GetViewWidget(int position) const;
  // The tiles shown with all their ancestors below the window, in order.
  std::vector<QWidget*> GetVisibleView() const;
  // A position outside 0 .. count - 1 writes the strip's warning only.
  void UpdateCameraMute(int position, bool mute);
  int ViewCount() const { return view_count_; }

 protected:
  ConfViewStrip(QWidget* parent, Qt::Orientation orientation, int view_count, const char* warning);

  bool Valid(int position) const { return position >= 0 && position < static_cast<int>(views_.size()); }

  std::vector<CConfView*> views_;

 private:
  const Qt::Orientation orientation_;
  int view_count_;
  const char* const warning_;
};
