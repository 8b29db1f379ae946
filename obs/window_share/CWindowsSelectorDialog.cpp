/*
 * A frameless picker that lists the whole screen first, then each top-level window that yields a
 * usable capture, each shown as a thumbnail with its owner and title. Init builds the entries and
 * the captured pictures, both keyed by window id; each list item carries its id in UserRole data.
 * Selecting an item redraws its thumbnail with a highlight frame and restores the previous one.
 * GetSelectWindow maps the selected id back to its stored entry.
 */
#include "CWindowsSelectorDialog.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QFontMetrics>
#include <QListWidget>
#include <QPainter>
#include <QPen>

#include <algorithm>

#include "WindowCapture.h"
#include "obs/app/ICommonApp.h"
#include "ui_CWindowsSelectorDialog.h"

namespace {

// Falls back to the key itself when no application object exists.
const char* Text(const char* key) {
  ICommonApp* app = CommonApp();
  return app ? app->GetString(key) : key;
}

// Gives "Owner - Window" when both are set, otherwise whichever is not empty; if both are empty,
// the result is an empty string.
QString EntryText(const std::string& owner, const std::string& name) {
  const QString o = QString::fromStdString(owner), n = QString::fromStdString(name);
  if (!o.isEmpty() && !n.isEmpty()) return o + " - " + n;
  return o.isEmpty() ? n : o;
}

}  // namespace

// OK stays disabled until the selection first changes. Init runs after the signals are connected,
// so its selection of the first item already enables OK and highlights that item.
CWindowsSelectorDialog::CWindowsSelectorDialog(QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint), ui(std::make_unique<Ui_window_selector>()) {
  setAttribute(Qt::WA_TranslucentBackground, true);
  ui->setupUi(this);
  ui->title->setText(Text("Sorvi.ScreenMode"));
  ui->title->setFixedHeight(38);
  ui->window_list->setAttribute(Qt::WA_MacShowFocusRect, false);
  ui->window_list->setMovement(QListView::Static);
  ui->okBtn->setEnabled(false);
  ui->cancelBtn->hide();
  connect(ui->window_list, &QListWidget::itemDoubleClicked, this,
          &CWindowsSelectorDialog::on_list_item_doubleclicked);
  connect(ui->window_list, &QListWidget::itemSelectionChanged, this,
          &CWindowsSelectorDialog::on_list_item_select_changed);
  Init();
}

CWindowsSelectorDialog::~CWindowsSelectorDialog() = default;

std::vector<WindowInfo> CWindowsSelectorDialog::GetAllTopWindows() {
  std::vector<WindowInfo> out;
  for (const CocoaWindowItem& item : EnumerateCocoaWindows(true)) {
    WindowInfo info;
    info.display_text = EntryText(item.owner_name, item.window_name);
    info.window_id = item.window_number;
    info.owner_name = item.owner_name;
    info.window_name = item.window_name;
    info.owner_pid = item.owner_pid;
    out.push_back(std::move(info));
  }
  return out;
}

void CWindowsSelectorDialog::Init() {
  WindowInfo screen;
  screen.display_text = Text("Sorvi.Screen");
  screen.window_id = static_cast<int64_t>(QApplication::desktop()->winId());
  screen.is_screen = true;
  std::vector<WindowInfo> all = GetAllTopWindows();
  all.insert(all.begin(), screen);

  const QSize thumb(kThumbWidth, kThumbHeight);
  for (const WindowInfo& entry : all) {
    // For duplicate ids the first entry is kept, so the screen wins over a window that shares its
    // id.
    if (entries.count(entry.window_id)) continue;
    QImage image = entry.is_screen ? GetScreenCapture() : GetImageFromWindow(entry.window_id);
    // A window whose capture failed, or is smaller than kMinPictureSide on either side, is left
    // out; the screen is always kept.
    if (!entry.is_screen &&
        (image.isNull() || image.width() < kMinPictureSide || image.height() < kMinPictureSide))
      continue;
    entries[entry.window_id] = std::make_shared<WindowInfo>(entry);
    pictures[entry.window_id] = QPixmap::fromImage(std::move(image));

    auto* item = new QListWidgetItem(QIcon(ScaleWindowThumb(pictures[entry.window_id], ThumbBackground(), thumb,
                                                            kThumbMargin, false)),
                                     GetSubText(entry.display_text, ui->window_list->font(), kTextWidth));
    item->setData(Qt::FontRole, QFont("PingFang SC", 12));
    // The id is stored as qulonglong and cast back to int64_t when read; an id of 0 is treated as
    // no usable entry.
    item->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(static_cast<qulonglong>(entry.window_id)));
    ui->window_list->addItem(item);
  }
  if (ui->window_list->count() > 0) ui->window_list->item(0)->setSelected(true);
}

QPixmap CWindowsSelectorDialog::ScaleWindowThumb(const QPixmap& picture, const QColor& background, const QSize& size,
                                                 int margin, bool highlight) const {
  const QSize inner(size.width() - 2 * margin, size.height() - 2 * margin);
  // Returns an empty pixmap when the box, its inner area after the margins, or the picture is
  // empty.
  if (size.isEmpty() || inner.isEmpty() || picture.isNull() || picture.size().isEmpty()) return {};

  QSize drawn = picture.size();
  // Only pictures larger than the inner area are scaled down, keeping their aspect ratio. Example:
  // 400x200 in a 160x100 inner area has aspect 2, above 1.6, so it becomes 160x80.
  if (drawn.width() > inner.width() || drawn.height() > inner.height()) {
    const double aspect = std::max(0.1, static_cast<double>(picture.width()) / picture.height());
    if (aspect > static_cast<double>(inner.width()) / inner.height())
      drawn = QSize(inner.width(), static_cast<int>(inner.width() / aspect));
    else
      drawn = QSize(static_cast<int>(aspect * inner.height()), inner.height());
  }

  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(image.rect(), background);
  const QSize target = drawn * scale;
  painter.drawPixmap(QRect(QPoint((size.width() - drawn.width()) / 2, (size.height() - drawn.height()) / 2), target),
                     picture);
  if (highlight) {
    painter.setPen(QPen(HighlightColor(), 4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawRect(image.rect());
  }
  painter.end();
  return QPixmap::fromImage(image);
}

// Text narrower than width comes back unchanged. Longer text is cut on the right with an ellipsis,
// and a one-character result, which is only the ellipsis, becomes empty.
QString CWindowsSelectorDialog::GetSubText(const QString& text, const QFont& font, int width) {
  const QFontMetrics metrics(font);
  if (metrics.horizontalAdvance(text) < width) return text;
  const QString elided = metrics.elidedText(text, Qt::ElideRight, width);
  return elided.size() == 1 ? QString() : elided;
}

// Returns a default WindowInfo when nothing is selected, when the id is 0 or when the id has no
// entry.
WindowInfo CWindowsSelectorDialog::GetSelectWindow() {
  const QList<QListWidgetItem*> selected = ui->window_list->selectedItems();
  if (selected.isEmpty()) return {};
  const int64_t id = static_cast<int64_t>(selected.first()->data(Qt::UserRole).toULongLong());
  if (id == 0) return {};
  const auto found = entries.find(id);
  return found == entries.end() ? WindowInfo{} : *found->second;
}

// An unknown id gives a null picture, which ScaleWindowThumb turns into an empty pixmap.
QPixmap CWindowsSelectorDialog::Thumb(int64_t id, bool highlight) const {
  const auto found = pictures.find(id);
  return ScaleWindowThumb(found == pictures.end() ? QPixmap() : found->second, ThumbBackground(),
                          QSize(kThumbWidth, kThumbHeight), kThumbMargin, highlight);
}

void CWindowsSelectorDialog::on_list_item_select_changed() {
  // OK is enabled on any selection change, including one that clears the selection.
  ui->okBtn->setEnabled(true);
  const QList<QListWidgetItem*> selected = ui->window_list->selectedItems();
  if (selected.isEmpty()) return;
  QListWidgetItem* item = selected.first();
  const int64_t id = static_cast<int64_t>(item->data(Qt::UserRole).toULongLong());
  if (id == 0) return;
  // highlighted points at the item currently drawn with the frame; its plain thumbnail is restored
  // before the new item gets the frame.
  if (highlighted) {
    const int64_t old = static_cast<int64_t>(highlighted->data(Qt::UserRole).toULongLong());
    if (old != 0) highlighted->setIcon(QIcon(Thumb(old, false)));
  }
  item->setIcon(QIcon(Thumb(id, true)));
  highlighted = item;
}

// The OK and Cancel slots are connected by name through setupUi; the double-click slot is
// connected in the constructor and also accepts.
void CWindowsSelectorDialog::on_okBtn_clicked() { accept(); }
void CWindowsSelectorDialog::on_cancelBtn_clicked() { reject(); }
void CWindowsSelectorDialog::on_list_item_doubleclicked(QListWidgetItem*) { accept(); }
