// The black bar at the top centre of the screen while the own screen is
// shared: the sharing animation, the elapsed time and the end button. It
// tucks itself under the top edge 3 s after a show or a leave unless the
// pointer is over it, and comes back when the pointer enters it.
// UI thread only (the tuck checks are delayed UI tasks).
#pragma once

#include <QDialog>
#include <QPoint>
#include <QString>

class QMovie;

namespace Ui {
class ConfScreenShareBar;
}

class CConfShareScreenBar : public QDialog {
  Q_OBJECT

 public:
  explicit CConfShareScreenBar(QWidget* parent);
  ~CConfShareScreenBar() override;

  CConfShareScreenBar(const CConfShareScreenBar&) = delete;
  CConfShareScreenBar& operator=(const CConfShareScreenBar&) = delete;

  void UpdateSessionTime(const QString& text);

  QPoint TopCentrePosition() const;
  QPoint TuckedPosition() const;
  QMovie* Movie() const { return movie_; }
  Ui::ConfScreenShareBar* Form() const { return ui_; }

 private slots:
  void on_btnEnd_clicked();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void ScheduleTuckCheck();
  void TuckCheck();

  Ui::ConfScreenShareBar* ui_ = nullptr;
  QMovie* movie_ = nullptr;
};
