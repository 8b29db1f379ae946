/*
 * Builds and fills the end-of-live summary dialog. setupUi creates the widget tree as children of
 * the dialog and gives every widget an object name. It stores each pointer in the form and
 * connects the on_<name>_<signal> slots by those names. The constructor passes the form to
 * SetUpFloatingLiveDialog, then hides the share, detail, replay and duration parts, collapses the
 * spacers beside them and lowers the fixed height. SetLiveInfo writes the title and three counts;
 * Done accepts the dialog.
 */
#include "FinishInfoWindow.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "LiveDialogFrame.h"
#include "PopupText.h"

namespace {

// Every widget needs its object name for the style sheet selectors and for connectSlotsByName; the
// format defaults to Qt's automatic rich-text detection.
QLabel* Label(QWidget* parent, const char* name, const QString& text, Qt::TextFormat format = Qt::AutoText) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(format);
  label->setText(text);
  return label;
}

// A spacer of fixed height h that takes no part in stretching, used for the exact vertical gaps of
// the column.
QSpacerItem* FixedV(int h) {
  return new QSpacerItem(20, h, QSizePolicy::Minimum, QSizePolicy::Fixed);
}

}  // namespace

void Ui_LiveInfoWidget::setupUi(QDialog* dialog) {
  SetUpLiveDialog(dialog, "LiveInfoWidget", 528, 420,
                  QStringLiteral("QDialog#LiveInfoWidget{border:1px solid rgba(255,255,255,0.08);}"
                                 "QFrame#frame{background:#2C2D2F;color:#FFFFFF;font-family:\"微软雅黑\";"
                                 "border-radius:3px;}"
                                 "QLabel{font-size:14px;color:rgba(255,255,255,0.48);}"
                                 "QLabel#labelFinishTips{font-size:20px;color:rgba(255,255,255,0.80);}"
                                 "QLabel#labelLiveTitle{font-size:14px;}"
                                 "QLabel#labelDuration,QLabel#labelPv,QLabel#labelUv,QLabel#labelLikes{"
                                 "font-family:\"kxiconfont\";font-size:24px;color:rgba(255,255,255,0.80);}"
                                 "QLabel#labelDurationDesc,QLabel#labelPvDesc,QLabel#labelUvDesc,QLabel#labelLikesDesc,"
                                 "QLabel#labelSaveReplayTips{font-size:12px;}"
                                 "QLabel#labelSaveReplay{font-size:14px;color:rgba(255,255,255,0.80);}"
                                 "QPushButton#btnReplaySwitch{border:none;image:url(:/res/images/new/switch_off.png);}"
                                 "QPushButton#btnReplaySwitch:checked{image:url(:/res/images/new/switch_on.png);}"));
  // Matches the 528 passed above and the 528-wide stats row below.
  dialog->setFixedWidth(528);

  verticalLayout = MakeTightColumn(dialog, "verticalLayout");
  frame = new QFrame(dialog);
  frame->setObjectName(QStringLiteral("frame"));
  verticalLayout_2 = MakeTightColumn(frame, "verticalLayout_2");

  // The column runs top to bottom in this order: tips, title, stats grid, rule, replay row, replay
  // tips, expanding space, buttons.
  verticalLayout_2->addItem(FixedV(36));
  labelFinishTips = Label(frame, "labelFinishTips", PopupText("Sorvi.Finish.Tips"));
  labelFinishTips->setFixedHeight(28);
  verticalLayout_2->addWidget(labelFinishTips, 0, Qt::AlignHCenter);
  verticalLayout_2->addItem(FixedV(8));
  // The title comes from the host: plain text.
  labelLiveTitle = Label(frame, "labelLiveTitle", QStringLiteral("TextLabel"), Qt::PlainText);
  labelLiveTitle->setFixedHeight(20);
  verticalLayout_2->addWidget(labelLiveTitle, 0, Qt::AlignHCenter);
  verticalLayout_2->addItem(FixedV(40));

  widget = new QWidget(frame);
  widget->setObjectName(QStringLiteral("widget"));
  // The row spans the full dialog width; with the 56 px side margins below, 528 - 112 = 416 px is
  // left for the four columns.
  widget->setFixedSize(528, 49);
  gridLayout = new QGridLayout(widget);
  gridLayout->setObjectName(QStringLiteral("gridLayout"));
  gridLayout->setContentsMargins(56, 0, 56, 0);
  // The number texts are placeholders that SetLiveInfo replaces; the duration is never written and
  // stays hidden.
  labelDuration = Label(widget, "labelDuration", QStringLiteral("12:34"), Qt::PlainText);
  labelPv = Label(widget, "labelPv", QStringLiteral("12"), Qt::PlainText);
  labelUv = Label(widget, "labelUv", QStringLiteral("12"), Qt::PlainText);
  labelLikes = Label(widget, "labelLikes", QStringLiteral("12"), Qt::PlainText);
  labelDurationDesc = Label(widget, "labelDurationDesc", PopupText("Sorvi.Finish.Duration"));
  labelPvDesc = Label(widget, "labelPvDesc", PopupText("Sorvi.Finish.Pv"));
  labelUvDesc = Label(widget, "labelUvDesc", PopupText("Sorvi.Finish.Uv"));
  labelLikesDesc = Label(widget, "labelLikesDesc", PopupText("Sorvi.Finish.LikeCount"));
  // Column c pairs a value in row 0 with its description in row 1, e.g. column 1 holds the page
  // views over their caption.
  QLabel* row0[] = {labelDuration, labelPv, labelUv, labelLikes};
  QLabel* row1[] = {labelDurationDesc, labelPvDesc, labelUvDesc, labelLikesDesc};
  for (int c = 0; c < 4; ++c) {
    gridLayout->addWidget(row0[c], 0, c);
    gridLayout->addWidget(row1[c], 1, c);
  }
  verticalLayout_2->addWidget(widget);
  verticalLayout_2->addItem(FixedV(27));

  line = new QFrame(frame);
  line->setObjectName(QStringLiteral("line"));
  line->setMinimumSize(480, 1);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  verticalLayout_2->addWidget(line, 0, Qt::AlignHCenter);
  // Kept in the form so the constructor can shrink it to zero height when the replay row is
  // hidden.
  spacerAboveReplay = FixedV(30);
  verticalLayout_2->addItem(spacerAboveReplay);

  widget_2 = new QWidget(frame);
  widget_2->setObjectName(QStringLiteral("widget_2"));
  widget_2->setFixedHeight(20);
  horizontalLayout = new QHBoxLayout(widget_2);
  horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
  horizontalLayout->setSpacing(12);
  horizontalLayout->setContentsMargins(56, 0, 0, 0);
  labelSaveReplay = Label(widget_2, "labelSaveReplay", PopupText("Sorvi.Finish.SavePlayback"));
  horizontalLayout->addWidget(labelSaveReplay);
  btnReplaySwitch = new QPushButton(widget_2);
  btnReplaySwitch->setObjectName(QStringLiteral("btnReplaySwitch"));
  btnReplaySwitch->setFixedSize(44, 20);
  btnReplaySwitch->setCursor(Qt::PointingHandCursor);
  btnReplaySwitch->setCheckable(true);
  // The switch starts checked; its clicked slot does nothing.
  btnReplaySwitch->setChecked(true);
  horizontalLayout->addWidget(btnReplaySwitch);
  horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  verticalLayout_2->addWidget(widget_2);
  spacerBelowReplay = FixedV(8);
  verticalLayout_2->addItem(spacerBelowReplay);
  labelSaveReplayTips = Label(frame, "labelSaveReplayTips", PopupText("Sorvi.Finish.SavePlaybackTips"));
  labelSaveReplayTips->setFixedHeight(17);
  labelSaveReplayTips->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  verticalLayout_2->addWidget(labelSaveReplayTips);
  verticalLayout_2->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

  widget_3 = new QWidget(frame);
  widget_3->setObjectName(QStringLiteral("widget_3"));
  widget_3->setFixedHeight(52);
  horizontalLayout_2 = new QHBoxLayout(widget_3);
  horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
  horizontalLayout_2->setSpacing(8);
  // Only the right margin changes to 20 px; the others keep the layout's default.
  const QMargins def = horizontalLayout_2->contentsMargins();
  horizontalLayout_2->setContentsMargins(def.left(), def.top(), 20, def.bottom());
  horizontalLayout_2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  btnShare = new QPushButton(widget_3);
  btnShare->setObjectName(QStringLiteral("btnShare"));
  btnShare->setFixedSize(60, 28);
  btnShare->setText(PopupText("Sorvi.ShareLive"));
  horizontalLayout_2->addWidget(btnShare);
  btnDetail = new QPushButton(widget_3);
  btnDetail->setObjectName(QStringLiteral("btnDetail"));
  btnDetail->setFixedSize(88, 28);
  btnDetail->setText(PopupText("Sorvi.Finish.Detail"));
  horizontalLayout_2->addWidget(btnDetail);
  btnDone = new QPushButton(widget_3);
  btnDone->setObjectName(QStringLiteral("btnDone"));
  btnDone->setFixedSize(60, 28);
  btnDone->setText(PopupText("Sorvi.Finish.Done"));
  horizontalLayout_2->addWidget(btnDone);
  verticalLayout_2->addWidget(widget_3);
  verticalLayout->addWidget(frame);

  // Links each on_<objectName>_<signal> slot of the dialog to the child with that name, so this
  // must follow every setObjectName above.
  QMetaObject::connectSlotsByName(dialog);
}

// The parent argument is ignored: the dialog is a top-level frameless window.
FinishInfoWindow::FinishInfoWindow(QWidget*)
    : QDialog(nullptr, Qt::FramelessWindowHint), ui(new Ui_LiveInfoWidget) {
  SetUpFloatingLiveDialog(this, ui);

  QFont font = ui->labelPv->font();
  // Absolute spacing of -6 draws each character 6 px closer to the previous one on the four big
  // numbers.
  font.setLetterSpacing(QFont::AbsoluteSpacing, -6);
  for (QLabel* label : {ui->labelDuration, ui->labelPv, ui->labelUv, ui->labelLikes})
    label->setFont(font);

  ui->btnDetail->hide();
  ui->btnShare->hide();
  ui->widget_2->hide();
  ui->labelSaveReplayTips->hide();
  ui->labelDuration->hide();
  ui->labelDurationDesc->hide();
  ui->line->hide();
  // Hiding a widget removes its space but not a spacer's, so the two spacers around the replay row
  // are set to zero height.
  ui->spacerAboveReplay->changeSize(20, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
  ui->spacerBelowReplay->changeSize(20, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Makes the layout recompute with the resized spacers.
  ui->verticalLayout_2->invalidate();
  // Fixed height 305 instead of the 420 set up above, since the hidden parts take no space.
  setFixedHeight(305);
}

// The form is a plain object owned by the dialog; the widgets it points to are deleted with the
// dialog as its children.
FinishInfoWindow::~FinishInfoWindow() {
  delete ui;
}

void FinishInfoWindow::SetLiveInfo(const std::string& title, int pv, int uv, int likes) {
  // The title is read as UTF-8 up to its first NUL byte.
  ui->labelLiveTitle->setText(QString::fromUtf8(title.c_str()));
  ui->labelPv->setText(QString::number(pv));
  ui->labelUv->setText(QString::number(uv));
  ui->labelLikes->setText(QString::number(likes));
}

// Closes the dialog with the Accepted result.
void FinishInfoWindow::on_btnDone_clicked() {
  accept();
}
