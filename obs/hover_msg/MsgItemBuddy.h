// One row of the live comment list: the sender's name, the "follows you"
// mark and (a piece of) the message, laid out by measured widths.
#pragma once

#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <string>

class HoverMsgWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QWidgetAction;

class MsgItemBuddy : public QWidget {
  Q_OBJECT

 public:
  explicit MsgItemBuddy(QWidget* parent = nullptr);
  // `withMore`: the first row of a comment in public live, with the more
  // button (its menu deletes the comment). `parent` is the owning panel.
  MsgItemBuddy(QWidget* parent, bool withMore);
  ~MsgItemBuddy() override;

  void InitMoreFunctionBtn();
  static QWidgetAction* AddMoreMenuItem(QMenu* menu, QChar glyph, const QString& text);
  // Shows (or hides) the more button 1000 ms later, unless the row is gone.
  void OnItemEnter();
  void OnItemLeave();
  QString GetDisplayName() const { return displayName; }
  int MoreFunctionWidth() const { return moreBtn ? 15 : 0; }
  void SetItemContainer(QListWidgetItem* item) { itemContainer = item; }
  QListWidgetItem* ItemContainer() const { return itemContainer; }
  QPushButton* MoreButton() const { return moreBtn; }
  QMenu* MoreMenu() const { return moreMenu; }

 public slots:
  void OnDeleteComment();


  void SetDisplayName(const QString& name);
  void SetMsg(const QString& text);
  // Widths of a text in the text label's and the name label's fonts.
  int GetStrWidth(const QString& text) const;
  int GetNameWidth(const QString& text) const;
  int NameWidth() const;
  int AttentionWidth() const;
  // The longest head of `text` that fits `limit` pixels in the text label's
  // font; empty when not even one character fits.
  QString GetSubText(const QString& text, int limit) const;
  // `text` cut into consecutive pieces of GetSubText for `limit`; a piece
  // takes at least one whole character, so a character wider than the
  // limit gets a row of its own. The pieces joined give the text.
  QStringList SplitText(QString text, int limit) const;
  void SetAttention(bool attention);
  void SetMsgType(int type);
  void SetMsgId(const std::string& id) { msgId = id; }
  const std::string& GetMsgId() const { return msgId; }
  void SetServerMsgId(const std::string& id) { serverMsgId = id; }
  const std::string& GetServerMsgId() const { return serverMsgId; }
  int GetMsgType() const { return msgType; }

  QLabel* NameLabel() const { return nameLabel; }
  QLabel* TextLabel() const { return textLabel; }
  // Null until the row was marked.
  QWidget* AttentionMark() const { return attentionWidget; }

 protected:
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void initUi();

  bool attention = false;
  QLabel* nameLabel = nullptr;
  QWidget* attentionWidget = nullptr;
  QLabel* textLabel = nullptr;
  QPushButton* moreBtn = nullptr;
  QMenu* moreMenu = nullptr;
  QListWidgetItem* itemContainer = nullptr;
  HoverMsgWidget* owner = nullptr;
  QString displayName;
  std::string msgId;
  std::string serverMsgId;
  int msgType = 0;
};
