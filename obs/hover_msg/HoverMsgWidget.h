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
#include <vector>

#include "LinkMicPanelHost.h"
#include "LiveCommentRecords.h"
#include "ReqLinkMicData.h"

class OBSEventFilter;
class QGridLayout;
class QListWidgetItem;
class QPushButton;
class QTextEdit;
class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QTimer;
class Ui_HoverMsg;
class MsgItemBuddy;
class QPixmap;
class ReqLinkItemBuddy;


// Draws the number centred on the picture over a dark veil.
void PixmapAddNumber(QPixmap& picture, int number);
// Draws five white volume bars for a level 1..6 over a dark veil.
void PixmapAddVolume(QPixmap& picture, int level);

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
  // Queues every record in order and shows the whole queue at once (the
  // recent comments of a public live).
  void RecvMessages(const std::vector<SetGotNewConvMsgData>& records);

  // ---- Live comments of sorvi-live ------------------------------------------
  // The shared add step with a position: below 0 appends (and a chat line's
  // name gets its ": "); 0 or more inserts the rows from that index.
  void AddMessage(const SetGotNewConvMsgData& record, int position);
  // Request 818 for the comment with this id, then its rows give way to one
  // notice row. An id that is not a whole signed 64-bit decimal number sends
  // nothing.
  void DeleteComment(const QString& id);
  void OnItemEnter(QListWidgetItem* item, const std::string& mid);
  void OnItemLeave(QListWidgetItem* item, const std::string& mid);
  OBSEventFilter* CreateTextInputFilter();
  bool IsPublicLive() const { return publicLive; }
  // The comment input (sorvi-live only; null in sorvi).
  QTextEdit* SendEdit() const { return sendEdit; }
  QPushButton* SendButton() const { return sendButton; }
  QWidget* SendMsgWidget() const { return sendMsgWidget; }
  // The counter bar of sorvi-live: captions over the view and like counts
  // (the same `viewsCnt` and `likesCnt` that SetViewsCount and
  // SetLikesCount fill) and a third row kept hidden. Null in sorvi.
  QGridLayout* InteractGrid() const { return interactGrid; }
  void SetViewsCount(int count);
  void SetLikesCount(int count);

  Ui_HoverMsg* Form() const { return ui.get(); }
  size_t PendingCount() const { return pending.size(); }
  QLabel* RisingLabel() const { return risingLabel; }
  QPropertyAnimation* BounceAnimation() const { return bounce; }
  bool Rising() const;

  // ---- Link-mic anchor: applicant list and call card ----------------------
  void OnRecvReqLinkMic(const SetReqLinkMicData& data);
  void UpdateLinkliveWndStatus(LinkMicStatus status, int countdown);
  void UpdateCalleeInfo(const std::string& userId, const std::string& nick, const std::string& avatarUrl);
  void UpdateReqlinkAvatar(const std::string& openId, const std::string& bytes);
  void OnVolumeChange(int level);
  void HideReqLinkWnd();
  void CloseLinkliveWnd() {}
  // Takes the applicant row with this open id out of the list (first match
  // from the last row); an unknown id changes nothing.
  void RemoveReqLinkItem(const std::string& openId);
  int ReqLinkRowCount() const;
  ReqLinkItemBuddy* ReqLinkRow(int index) const;
  LinkMicStatus Status() const { return linkMicStatus; }
  // Redraws of the in-call volume avatar since the start (for tests).
  int VolumeDrawCount() const { return volumeDraws; }
  // The volume bars last drawn over the callee avatar (1 lowest to 6), -1 before any.
  int VolumeBarLevel() const;
  // The label shows the avatar of the URL (the default one for an empty URL),
  // with the number drawn on it when asked; an avatar not cached yet is
  // fetched and drawn when it arrives, unless the label is gone by then.
  void UpdateLabelAvatar(QLabel* label, const std::string& url, bool drawNumber, int number);

 public slots:
  void RecvMessageImpl();
  void TimerDrawLikeCount();
  void on_closeButton_clicked();
  void on_btnCall_clicked();
  void on_btnMore_clicked();
  void on_sendButton_clicked();
  void TextChanged();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEvent* event) override;

 private:
  void CheckMsgCount();
  void InitCommentInput();
  void InitInteractWidget();
  void OnDeleteCommentDone(const std::string& id);
  void RecallMessage(const std::string& mid);
  void SysMessage(const SetGotNewConvMsgData& record);
  void DrawAddLikeCount(int delta);
  QString CountText(const char* key, int count) const;
  void AppendRow(MsgItemBuddy* row);
  void ShowList(bool rows);
  void UpdateCalleeStatusInReqlinkList(LinkMicStatus status, int countdown);
  void UpdateCalleeStatusInMsgPanel(LinkMicStatus status, int countdown);
  void UpdateApplyLinkMicUsers();
  void UpdateCalleeAvatar(int level);
  void UpdateLowerStrip();
  void ShowReqRows(int rows);
  ReqLinkItemBuddy* AddReqRow(const std::string& openId, const std::string& avatarUrl, const std::string& nick);

  std::unique_ptr<Ui_HoverMsg> ui;
  bool publicLive = false;
  int rowWidth = 281;
  int oneRowLimit = 257;
  int firstRowLimit = 252;
  QGridLayout* interactGrid = nullptr;
  QWidget* sendMsgWidget = nullptr;
  QTextEdit* sendEdit = nullptr;
  QPushButton* sendButton = nullptr;
  OBSEventFilter* inputFilter = nullptr;  // child of the panel
  std::deque<SetGotNewConvMsgData> pending;
  size_t droppedInBurst = 0;
  QTimer* drainTimer = nullptr;
  std::set<std::string> knownMsgIds;
  std::set<std::string> knownServerMsgIds;
  int lastLikesCount = 0;
  int lastViewsCount = 0;
  QLabel* risingLabel = nullptr;
  QTimer* risingTimer = nullptr;
  int risingX = 0;
  int risingY = 0;
  float risingOpacity = 1.0f;
  QGraphicsOpacityEffect* risingEffect = nullptr;
  QPropertyAnimation* bounce = nullptr;
  QPoint pressPoint;

  LinkMicStatus linkMicStatus = LinkMicStatus::Idle;
  std::string calleeId, calleeNick, calleeAvatarUrl;
  std::string candidateId, candidateNick, candidateAvatarUrl;
  int volumeDraws = 0;
};
