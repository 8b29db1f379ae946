// The floating live-comment panel beside the main window: the view and like
// counters, the comment list fed one record per 50-ms tick, and (on the
// link-mic anchor) the applicant tab. The main window creates it hidden,
// places, shows and hides it, and hands it every comment and counter.
// Thread: UI thread only.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <deque>
#include <memory>
#include <set>
#include <string>

#include "LiveCommentRecords.h"

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QTimer;
class Ui_HoverMsg;
class MsgItemBuddy;

class HoverMsgWidget : public QDialog {
  Q_OBJECT

 public:
  // At most this many records wait to be shown; see RecvMessage.
  static constexpr size_t kMaxPendingMessages = 500;
  // The list keeps this many rows (the oldest go first).
  static constexpr int kMaxRows = 500;

  explicit HoverMsgWidget(QWidget* parent = nullptr);
  ~HoverMsgWidget() override;

  // Queues a copy of the record; the drain timer shows it within 50 ms per
  // record before it. A record arriving at a full queue pushes out the
  // oldest pending chat line or notice (never a recall).
  void RecvMessage(const SetGotNewConvMsgData& record);
  void SetViewsCount(int count);
  void SetLikesCount(int count);

  Ui_HoverMsg* Form() const { return ui.get(); }
  size_t PendingCount() const { return pending.size(); }
  QLabel* RisingLabel() const { return risingLabel; }
  QPropertyAnimation* BounceAnimation() const { return bounce; }
  bool Rising() const;

 public slots:
  void RecvMessageImpl();
  void TimerDrawLikeCount();
  void on_closeButton_clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void CheckMsgCount();
  void AddMessage(const SetGotNewConvMsgData& record);
  void RecallMessage(const std::string& mid);
  void SysMessage(const SetGotNewConvMsgData& record);
  void DrawAddLikeCount(int delta);
  void AppendRow(MsgItemBuddy* row);
  void ShowList(bool rows);

  std::unique_ptr<Ui_HoverMsg> ui;
  std::deque<SetGotNewConvMsgData> pending;
  size_t droppedInBurst = 0;
  QTimer* drainTimer = nullptr;
  std::set<std::string> knownMsgIds;
  std::set<std::string> knownServerMsgIds;
  int lastLikesCount = 0;
  QLabel* risingLabel = nullptr;
  QTimer* risingTimer = nullptr;
  int risingX = 0;
  int risingY = 0;
  float risingOpacity = 1.0f;
  QGraphicsOpacityEffect* risingEffect = nullptr;
  QPropertyAnimation* bounce = nullptr;
  QPoint pressPoint;
};
