#include "CommentListWidget.h"

#include <QScrollBar>
#include <QStyledItemDelegate>

namespace {

// The standard delegate works out each row widget's place through the style
// (a full item style option per row, every pass). All items have the same
// size and no content of their own, so the place differs from the item's
// rectangle by the same margins for every row: they are taken from the
// standard delegate once per item size and reused.
class RowPlaceDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override {
    if (option.rect.size() != measuredSize) {
      QStyledItemDelegate::updateEditorGeometry(editor, option, index);
      const QRect placed = editor->geometry();
      margins = QMargins(placed.left() - option.rect.left(), placed.top() - option.rect.top(),
                         option.rect.right() - placed.right(), option.rect.bottom() - placed.bottom());
      measuredSize = option.rect.size();
      return;
    }
    editor->setGeometry(option.rect.marginsRemoved(margins));
  }

 private:
  mutable QSize measuredSize;
  mutable QMargins margins;
};

}  // namespace

CommentListWidget::CommentListWidget(QWidget* parent) : QListWidget(parent) {
  // Every row item is rowWidth x 20: the view lays them out without asking
  // each one.
  setUniformItemSizes(true);
  setItemDelegate(new RowPlaceDelegate(this));
}

CommentListWidget::Batch::Batch(CommentListWidget* list) : list(list) { ++list->batchDepth; }

void CommentListWidget::Batch::End() {
  if (ended) return;
  ended = true;
  if (--list->batchDepth > 0) return;
  // Nothing changes the view's font, palette or state during this pass.
  list->placing = true;
  list->optionMade = false;
  if (list->placementPending) {
    list->placementPending = false;
    // Lays the items out (the scroll range follows), which places the rows;
    // without a layout waiting, the rows are placed here.
    const int passes = list->placementPasses;
    list->executeDelayedItemsLayout();
    if (list->placementPasses == passes) list->updateEditorGeometries();
  }
  if (list->scrollPending) {
    list->scrollPending = false;
    list->ScrollToEnd();
  }
  list->placing = false;
}

QStyleOptionViewItem CommentListWidget::viewOptions() const {
  if (!placing) return QListWidget::viewOptions();
  if (!optionMade) {
    placingOption = QListWidget::viewOptions();
    optionMade = true;
  }
  return placingOption;
}

void CommentListWidget::ScrollToEnd() {
  if (batchDepth > 0) {
    scrollPending = true;
    return;
  }
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void CommentListWidget::updateEditorGeometries() {
  if (batchDepth > 0) {
    placementPending = true;
    return;
  }
  ++placementPasses;
  QListWidget::updateEditorGeometries();
}
