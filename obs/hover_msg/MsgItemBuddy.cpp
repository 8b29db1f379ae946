/*
 * Builds one row of the live comment list: a hidden name label, a text label and a trailing
 * spacer, plus, for a row built with `withMore`, a hidden more button whose single Remove entry
 * asks the owning panel to delete the comment by its `msgId`. Mouse enter and leave go to the
 * owning panel along with the list item and the id; the panel's calls back to OnItemEnter and
 * OnItemLeave show or hide that button after 1000 ms. The measuring helpers let the panel cut a
 * message into pieces that fit a pixel width, each piece on a row of its own. Colours come from
 * the panel's style sheet through the row's `msgType` property.
 */
#include "MsgItemBuddy.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPixmap>
#include <QSpacerItem>
#include <QStyle>
#include <QTextBoundaryFinder>

#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QWidgetAction>

#include "HoverMsgWidget.h"
#include "IconFontHelper.h"
#include "PopupText.h"
#include "base/bind.h"
#include "obs/base/task_pool.h"

MsgItemBuddy::MsgItemBuddy(QWidget* parent) : QWidget(parent) {
  // Null when the parent is not the panel, or there is no parent; the row then forwards no hover
  // events and sends no delete.
  owner = qobject_cast<HoverMsgWidget*>(parent);
  initUi();
}

MsgItemBuddy::MsgItemBuddy(QWidget* parent, bool withMore) : QWidget(parent) {
  owner = qobject_cast<HoverMsgWidget*>(parent);
  initUi();
  if (withMore) {
    // Appended after the spacer, so the button sits at the right edge; it stays hidden until a
    // hover shows it.
    moreBtn = new QPushButton(this);
    moreBtn->setObjectName(QStringLiteral("moreFuncBtn"));
    moreBtn->setFixedSize(20, 20);
    moreBtn->setFlat(true);
    moreBtn->setFocusPolicy(Qt::NoFocus);
    moreBtn->setIcon(QIcon(QStringLiteral(":/res/images/comment_more.png")));
    moreBtn->setIconSize(QSize(16, 16));
    // Keeps Qt from drawing its menu arrow on a button that has a menu.
    moreBtn->setStyleSheet(QStringLiteral("QPushButton::menu-indicator{ image:none; }"));
    moreBtn->hide();
    layout()->addWidget(moreBtn);
    InitMoreFunctionBtn();
  }
}

// The menu is made without a parent, so no widget frees it and the row must delete it here.
MsgItemBuddy::~MsgItemBuddy() { delete moreMenu; }

void MsgItemBuddy::InitMoreFunctionBtn() {
  if (!moreBtn) return;
  moreMenu = new QMenu();
  moreMenu->setFocusPolicy(Qt::NoFocus);
  moreMenu->setStyleSheet(QStringLiteral(
      "QMenu {background: #2C2D2F;border: 1px solid rgba(255,255,255,0.08);border-radius: 3px;}QMenu::separator "
      "{height: 1px;background: rgba(255,255,255,0.08);margin-left: 0px;margin-right: 0px;}"));
  QWidgetAction* remove = AddMoreMenuItem(moreMenu, QChar(0xEB86), PopupText("Remove"));
  connect(remove, &QAction::triggered, this, &MsgItemBuddy::OnDeleteComment);
  moreBtn->setMenu(moreMenu);
}

QWidgetAction* MsgItemBuddy::AddMoreMenuItem(QMenu* menu, QChar glyph, const QString& text) {
  // The action is parented to the menu, and the action takes over its default widget, so both go
  // when the menu is deleted.
  auto* action = new QWidgetAction(menu);
  auto* item = new QWidget();
  item->setFixedHeight(32);
  item->setStyleSheet(QStringLiteral(
      "QWidget {background-color: transparent;}QWidget:hover {background-color: rgba(255,255,255,0.04);}"));
  auto* row = new QHBoxLayout(item);
  row->setSpacing(4);
  row->setContentsMargins(12, 0, 12, 0);
  auto* icon = new QLabel(item);
  icon->setFixedSize(16, 16);
  icon->setStyleSheet(QStringLiteral("QLabel {font-size: 16px;color: #CDFFFFFF;background-color: transparent;}"));
  IconFontHelper::instance().SetIcon(icon, glyph, 16);
  auto* label = new QLabel(text, item);
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(QStringLiteral(
      "QLabel {font-family:\"微软雅黑\";font-size: 14px;color: #CDFFFFFF;background-color: transparent;}"));
  row->addWidget(icon);
  row->addWidget(label);
  action->setDefaultWidget(item);
  menu->addAction(action);
  return action;
}

void MsgItemBuddy::OnDeleteComment() {
  if (owner) owner->DeleteComment(QString::fromStdString(msgId));
}

void MsgItemBuddy::enterEvent(QEvent* event) {
  // `itemContainer` stays null until SetItemContainer is called; the panel gets whatever is set.
  if (owner) owner->OnItemEnter(itemContainer, msgId);
  QWidget::enterEvent(event);
}

void MsgItemBuddy::leaveEvent(QEvent* event) {
  if (owner) owner->OnItemLeave(itemContainer, msgId);
  QWidget::leaveEvent(event);
}

// The row may be removed (deleted comment, list trim) before the step runs:
// the step holds it through a guarded pointer.
void MsgItemBuddy::OnItemEnter() {
  QPointer<MsgItemBuddy> self(this);
  task_pool::PostDelayedUITask(base::Closure([self] {
                                 // A row without a message id never shows the button. An enter
                                 // followed quickly by a leave posts both steps with the same
                                 // delay, so they run in that order and the button ends up hidden.
                                 if (self && self->moreBtn && !self->msgId.empty()) self->moreBtn->show();
                               }),
                               base::TimeDelta::FromMilliseconds(1000));
}

void MsgItemBuddy::OnItemLeave() {
  QPointer<MsgItemBuddy> self(this);
  task_pool::PostDelayedUITask(base::Closure([self] {
                                 if (self && self->moreBtn) self->moreBtn->hide();
                               }),
                               base::TimeDelta::FromMilliseconds(1000));
}

// The rows take their look from the panel's style sheet (HoverMsg.ui: the
// labels by name, the colours by the row's "msgType"): a style sheet of
// their own on every row and label made each new row cost a style sheet
// resolution of its own.
void MsgItemBuddy::initUi() {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(12, 0, 12, 0);
  layout->setSpacing(2);

  // Viewers choose their names and write the messages: never rich text.
  nameLabel = new QLabel(this);
  nameLabel->setObjectName(QStringLiteral("msgName"));
  nameLabel->setTextFormat(Qt::PlainText);
  nameLabel->hide();

  textLabel = new QLabel(this);
  textLabel->setObjectName(QStringLiteral("msgText"));
  textLabel->setTextFormat(Qt::PlainText);
  QFont font = textLabel->font();
  font.setFamily(QStringLiteral("微软雅黑"));
  textLabel->setFont(font);

  layout->addWidget(nameLabel);
  layout->addWidget(textLabel);
  layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
}

void MsgItemBuddy::SetDisplayName(const QString& name) {
  displayName = name;
  // An empty name leaves an already shown label visible with no text; only a non-empty name shows
  // it.
  if (!name.isEmpty()) nameLabel->show();
  nameLabel->setText(name);
}

void MsgItemBuddy::SetMsg(const QString& text) { textLabel->setText(text); }

// Measured in the fonts the labels draw with (their style sheets applied).
int MsgItemBuddy::GetStrWidth(const QString& text) const {
  // Polishing first makes the style sheet's font apply before measuring; otherwise the label's
  // default font would be measured.
  textLabel->ensurePolished();
  return QFontMetrics(textLabel->font()).boundingRect(text).width();
}

int MsgItemBuddy::GetNameWidth(const QString& text) const {
  nameLabel->ensurePolished();
  return QFontMetrics(nameLabel->font()).boundingRect(text).width();
}

// Zero while the label is hidden, which is the case until a non-empty name is set.
int MsgItemBuddy::NameWidth() const { return nameLabel->isVisibleTo(this) ? nameLabel->width() : 0; }

int MsgItemBuddy::AttentionWidth() const { return attention ? attentionWidget->width() : 0; }

QString MsgItemBuddy::GetSubText(const QString& text, int limit) const {
  textLabel->ensurePolished();
  const QFontMetrics metrics(textLabel->font());
  // A text narrower than the limit is returned whole; one exactly as wide as the limit still goes
  // through eliding.
  if (metrics.horizontalAdvance(text) < limit) return text;
  const QString elided = metrics.elidedText(text, Qt::ElideRight, limit);
  // The elided text ends in an ellipsis character, so a size of 1 means only the ellipsis fit. For
  // example, "abcdef" elided to "abc…" has size 4, which gives end = 3 and the head "abc".
  if (elided.size() <= 1) return QString();
  // The head ends on a character boundary: a surrogate pair or a base
  // character with its combining marks is never cut in two.
  int end = elided.size() - 1;
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  graphemes.setPosition(end);
  if (!graphemes.isAtBoundary()) end = graphemes.toPreviousBoundary();
  return end > 0 ? text.left(end) : QString();
}

QStringList MsgItemBuddy::SplitText(QString text, int limit) const {
  QStringList pieces;
  while (!text.isEmpty()) {
    QString piece = GetSubText(text, limit);
    if (piece.isEmpty()) {
      QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
      // Forces the first grapheme when nothing fits, so the loop always moves forward; with no
      // boundary found, the rest of the text is taken.
      const int next = graphemes.toNextBoundary();
      piece = text.left(next > 0 ? next : text.size());
    }
    pieces.push_back(piece);
    text = text.mid(piece.size());
  }
  return pieces;
}

// The "follows you" mark is made for the rows that show it: most rows
// (continuation rows, notices) never do.
void MsgItemBuddy::SetAttention(bool on) {
  attention = on;
  // Once the mark is built, or when switching it off, only its visibility changes; nothing is
  // built for a row that was never marked.
  if (!on || attentionWidget) {
    if (attentionWidget) attentionWidget->setVisible(on);
    return;
  }
  attentionWidget = new QWidget(this);
  attentionWidget->setObjectName(QStringLiteral("attentionMark"));
  attentionWidget->setMinimumWidth(50);
  attentionWidget->setMaximumWidth(62);
  attentionWidget->setMaximumHeight(16);
  auto* markLayout = new QHBoxLayout(attentionWidget);
  markLayout->setContentsMargins(0, 0, 0, 0);
  markLayout->setSpacing(0);
  auto* star = new QLabel(attentionWidget);
  star->setObjectName("labelStar");
  star->setPixmap(QPixmap(":/res/images/msg_star.png"));
  auto* follow = new QLabel(PopupText("Sorvi.Follow"), attentionWidget);
  follow->setTextFormat(Qt::PlainText);
  markLayout->addWidget(star);
  markLayout->addWidget(follow);
  // Between the name and the text.
  static_cast<QHBoxLayout*>(layout())->insertWidget(1, attentionWidget);
}

void MsgItemBuddy::SetMsgType(int type) {
  msgType = type;
  // Style sheet selectors are not re-evaluated when a property changes, hence the unpolish/polish
  // pair below. Labels not yet polished are skipped because their first polish reads the new value
  // anyway.
  setProperty("msgType", type);
  // A row already styled takes its new colours at once.
  for (QLabel* label : {nameLabel, textLabel}) {
    if (!label->testAttribute(Qt::WA_WState_Polished)) continue;
    label->style()->unpolish(label);
    label->style()->polish(label);
  }
}
