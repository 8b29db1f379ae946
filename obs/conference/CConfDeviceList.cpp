/*
 * Builds and runs the device pop-up. The constructor creates a frameless dialog that holds a list
 * widget. Init asks the conference manager for the devices of one kind and rebuilds the rows: one
 * per device plus a closing test row. ShowDeviceList places the pop-up so its bottom edge meets
 * the anchor. A click either moves the check mark and passes the chosen device id to the manager,
 * or, on the last row, opens the device test window. The pop-up hides itself when the pointer
 * leaves it or it loses focus.
 */
#include "CConfDeviceList.h"

#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "CConferenceManager.h"
#include "IconFontHelper.h"

namespace {

// Icon-font code point drawn as the check mark; it is only handed to the icon font helper.
constexpr ushort kCheckGlyph = 0xE99F;

}  // namespace

CConfDeviceList::CConfDeviceList(QWidget* parent) : QObject(parent) {
  // The dialog's parent is the same widget this object hangs from, so either may go first; the
  // three pointers set next all name this one dialog.
  popup_ = new QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint);
  popup_object_ = popup_;
  popup_guard_ = popup_object_;
  popup_->setObjectName("confDeviceList");
  popup_->setFixedWidth(kWidth);
  // The list's own background: the rows are light text on the dark pop-up.
  popup_->setStyleSheet("QListWidget {background-color: #2C2D2F; border: none; outline: none;}");
  auto* layout = new QVBoxLayout(popup_);
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);
  // Scrolling, editing and focus are off: Init sizes the pop-up to fit every row, so nothing
  // scrolls, and rows act only as click targets.
  list_ = new QListWidget(popup_);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setAutoScroll(false);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(list_);
  // Only clicks are handled here; the hover highlight comes from each row's style sheet.
  connect(list_, &QListWidget::itemClicked, this, &CConfDeviceList::OnItemClicked);
}

CConfDeviceList::~CConfDeviceList() {
  // When the parent has already destroyed the dialog, the guard is null and nothing is touched.
  if (!popup_guard_) return;
  popup_->removeEventFilter(this);
  delete popup_;
}

void CConfDeviceList::Init(ConfDeviceType type) {
  type_ = type;
  // The devices are read afresh on each Init, so each hover shows the manager's current devices
  // and selection.
  devices_ = CConferenceManager::instance()->GetLocalDeviceList(type);
  // The containers are cleared together so that row n means the same row in items_, checks_ and
  // names_, and for device rows the same entry in devices_.
  list_->clear();
  items_.clear();
  checks_.clear();
  names_.clear();
  for (const auto& device : devices_) AddDeviceListItem(QString::fromStdString(device.name), device.select, false);
  // The test row is always appended last; OnItemClicked relies on that position.
  AddDeviceListItem(QString::fromStdString(ConfText("Conf.DeviceDetect")), false, true);
  // The height fits every row exactly: three devices plus the test row give 4 × 36 = 144 px.
  popup_->setFixedHeight(kRowHeight * static_cast<int>(items_.size()));
  // Removing before installing leaves a single installation however often Init runs.
  popup_->removeEventFilter(this);
  popup_->installEventFilter(this);
}

void CConfDeviceList::AddDeviceListItem(const QString& text, bool selected, bool is_test_row) {
  auto* row = new QWidget;
  row->setObjectName("deviceRow");
  row->setAttribute(Qt::WA_StyledBackground, true);
  row->setFixedHeight(kRowHeight);
  QString style =
      "QWidget#deviceRow {background-color: transparent;%1}"
      "QWidget#deviceRow:hover {background-color: rgba(255,255,255,0.20);}";
  // Only the test row gets the top border, separating it from the device rows.
  row->setStyleSheet(style.arg(is_test_row ? " border-top: 1px solid #16FFFFFF;" : ""));
  auto* layout = new QHBoxLayout(row);
  layout->setSpacing(4);
  layout->setContentsMargins(8, 0, 8, 0);

  auto* name = new QLabel(row);
  name->setObjectName("deviceName");
  name->setFixedWidth(kNameWidth);
  name->setTextFormat(Qt::PlainText);  // device names come from the library
  // The label's own rule wins over any style its window cascades, so the
  // font measured here is the one it is drawn with.
  name->setStyleSheet(QString::fromUtf8("QLabel {font-family: \"微软雅黑\"; font-size: 12px;"
                                        " color: rgba(255,255,255,0.72); background: transparent;}"));
  // Polishing applies the style sheet now, so fontMetrics reports the 12 px font that the elision
  // below measures with.
  name->ensurePolished();
  // Text wider than kNameWidth (120 px) is cut at the right with an ellipsis.
  name->setText(name->fontMetrics().elidedText(text, Qt::ElideRight, kNameWidth));
  layout->addWidget(name);
  layout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

  auto* check = new QLabel(row);
  check->setObjectName("deviceCheck");
  check->setFixedSize(16, 16);
  IconFontHelper::instance().SetIcon(check, QChar(kCheckGlyph), 16);
  check->setStyleSheet("QLabel {font-family: kxiconfont; font-size: 16px; color: #3296FA; background: transparent;}");
  // Every row gets a mark, shown only when selected; the test row always passes false.
  // OnItemClicked switches visibility instead of rebuilding.
  check->setVisible(selected);
  layout->addWidget(check);

  // The item is appended in the same step as the two label vectors, keeping all three indices
  // aligned.
  auto* item = new QListWidgetItem(list_);
  item->setSizeHint(QSize(kWidth, kRowHeight));
  list_->setItemWidget(item, row);
  items_.push_back(item);
  checks_.push_back(check);
  names_.push_back(name);
}

// The top goes rows × 36 px above the anchor: with four rows and anchor y 900 it lands at 756, so
// the bottom edge lies on the anchor.
void CConfDeviceList::ShowDeviceList(const QPoint& anchor) {
  // Placed before it is shown, so that it never appears elsewhere first.
  popup_->move(anchor.x(), anchor.y() - static_cast<int>(items_.size()) * kRowHeight);
  popup_->show();
}

void CConfDeviceList::HideDeviceList() { popup_->hide(); }

QRect CConfDeviceList::Geometry() const { return popup_->geometry(); }

QLabel* CConfDeviceList::NameLabel(int row) const {
  // A row outside the built rows yields nullptr rather than indexing past the vector.
  return row >= 0 && row < static_cast<int>(names_.size()) ? names_[static_cast<size_t>(row)] : nullptr;
}

QLabel* CConfDeviceList::CheckLabel(int row) const {
  return row >= 0 && row < static_cast<int>(checks_.size()) ? checks_[static_cast<size_t>(row)] : nullptr;
}

void CConfDeviceList::OnItemClicked(QListWidgetItem* item) {
  // Finds the clicked row by linear search; an item not from this list leaves n at −1 and is
  // ignored.
  int n = -1;
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == item) n = static_cast<int>(i);
  if (n < 0) return;
  // The last row is the test row: it opens the device test window and changes no selection.
  if (n == static_cast<int>(items_.size()) - 1) {
    CConferenceManager::instance()->ShowDeviceDetectWindow(true);
    return;
  }
  // Exactly one mark stays visible, on the clicked row. This is set locally before the manager is
  // told.
  for (size_t i = 0; i < checks_.size(); ++i) checks_[i]->setVisible(static_cast<int>(i) == n);
  if (n < static_cast<int>(devices_.size()))
    CConferenceManager::instance()->SelectDevice(type_, devices_[static_cast<size_t>(n)].id);
}

bool CConfDeviceList::eventFilter(QObject* watched, QEvent* event) {
  // Leaving the pop-up or losing focus hides it at once, while the main window waits before acting
  // on a toolbar button's leave; the event still passes on.
  if (watched == popup_object_ && (event->type() == QEvent::Leave || event->type() == QEvent::FocusOut))
    static_cast<QWidget*>(watched)->hide();
  return QObject::eventFilter(watched, event);
}
