// The comment panel's list: a row widget over each item, all items of one
// size. Adding one comment may add a dozen rows; the view would re-place
// every row widget after each single insert, so a step's cost grew with the
// rows already listed. Inside a batch the view only notes that its rows must
// be placed again, and places them once when the batch ends.
// UI thread only.
#pragma once

#include <QListWidget>

class CommentListWidget : public QListWidget {
  Q_OBJECT

 public:
  explicit CommentListWidget(QWidget* parent = nullptr);

  // Rows added or removed while a Batch lives are placed once, at its end.
  class Batch {
   public:
    explicit Batch(CommentListWidget* list);
    ~Batch() { End(); }
    // Ends the batch early (the rows are placed now); later calls do nothing.
    void End();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    CommentListWidget* list;
    bool ended = false;
  };

  // Scrolls to the last row; inside a batch, once the batch has placed them.
  void ScrollToEnd();

  // How many times the row widgets were placed (for tests and the benchmark).
  int PlacementPasses() const { return placementPasses; }

 protected:
  void updateEditorGeometries() override;
  // The view asks for the item style option once for every row it places;
  // while a batch places the rows, the option is made once.
  QStyleOptionViewItem viewOptions() const override;

 private:
  int batchDepth = 0;
  bool placementPending = false;
  bool scrollPending = false;
  int placementPasses = 0;
  bool placing = false;
  mutable bool optionMade = false;
  mutable QStyleOptionViewItem placingOption;
};
