// Passes a list row's selection state and colour to its VisibilityItemWidget.
// UI thread only.
#pragma once

#include <QStyledItemDelegate>

class VisibilityItemDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit VisibilityItemDelegate(QObject* parent = nullptr);
  VisibilityItemDelegate(const VisibilityItemDelegate&) = delete;
  VisibilityItemDelegate& operator=(const VisibilityItemDelegate&) = delete;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
};
