// The scene tiles of sorvi-live's multi-scene mode (see LiveSceneWidget.h).
#include "LiveSceneWidget.h"

#include <QBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "IconFontHelper.h"
#include "OBSApp.h"
#include "window-basic-main.h"

namespace {

// Every tile is a fixed kTileWidth by kTileHeight; each list row's size hint and
// UpdateWindowHeight count rows in multiples of kTileHeight.
constexpr int kTileWidth = 102;
constexpr int kTileHeight = 57;
constexpr QChar kCloseGlyph(0xEACE);

const char kListStyle[] =
    "QListWidget {background-color: #2C2D2F;border: none;}QListWidget::item:selected {background-color: #1E2022;}";
const char kTileStyle[] =
    "QWidget {background-color: transparent;}"
    "QWidget#container {border: 1px solid #CDFFFFFF;}"
    "QLabel {font-size: 8px;color: #FFFFFF;}"
    "QPushButton {font-family: kxiconfont;font-size: 12px;color: #51FFFFFF;border: none;}";
// Set on the container only while streaming, replacing the container border from kTileStyle.
const char kStreamingStyle[] = "QWidget#container{border: 1px solid #D94F3D;}";
// Matches the container border in kTileStyle, so turning streaming off restores the tile's normal
// look.
const char kIdleStyle[] = "QWidget#container{border: 1px solid #CDFFFFFF;}";

// Null when there is no app or its main window is not an OBSBasic; every caller then does nothing.
OBSBasic* MainWindow() {
  OBSApp* app = App();
  return app ? qobject_cast<OBSBasic*>(app->GetMainWindow()) : nullptr;
}

}  // namespace

// ---- SceneItemWidget ----------------------------------------------------------

SceneItemWidget::SceneItemWidget(QWidget* parent) : QWidget(parent) {
  setObjectName("SceneWidgetItem");
  setFixedSize(kTileWidth, kTileHeight);
  setMouseTracking(true);
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(kTileStyle);

  // The close button starts hidden and appears only while the pointer is over a tile that canClose
  // allows to be closed.
  closeBtn = new QPushButton(this);
  closeBtn->setObjectName("closeBtn");
  closeBtn->setFlat(true);
  closeBtn->setFocusPolicy(Qt::NoFocus);
  closeBtn->setGeometry(2, 2, 12, 12);
  IconFontHelper::instance().SetIcon(closeBtn, kCloseGlyph, 12);
  closeBtn->hide();

  name = new QLabel(this);
  name->setObjectName("name");
  name->setGeometry(1, 38, 16, 12);
  name->setAlignment(Qt::AlignCenter);
  name->setTextFormat(Qt::PlainText);

  container = new QWidget(this);
  container->setObjectName("container");
  container->setAttribute(Qt::WA_StyledBackground, true);
  // The picture below is inset by 1 pixel on each side (72 by 39 inside 74 by 41), so the
  // container's 1-pixel border stays visible.
  container->setGeometry(16, 8, 74, 41);

  pic = new QLabel(container);
  pic->setObjectName("pic");
  pic->setGeometry(1, 1, 72, 39);
  pic->setScaledContents(true);
  pic->setPixmap(QPixmap(":/res/images/new/default_scene.png"));

  redPoint = new QLabel(container);
  redPoint->setObjectName("red_point_label");
  redPoint->setGeometry(5, 5, 5, 5);
  redPoint->setScaledContents(true);
  redPoint->setPixmap(QPixmap(":/res/images/stream_active.png"));
  redPoint->hide();

  // Connects closeBtn's clicked signal to on_closeBtn_clicked by the object name "closeBtn", so
  // renaming either one silently breaks the close button.
  QMetaObject::connectSlotsByName(this);
}

void SceneItemWidget::set_display_name(const QString& text) {
  displayName = text;
  name->setText(text);
}

void SceneItemWidget::SetScenePreview(const QPixmap& picture) { pic->setPixmap(picture); }

// Turning closing off hides the button at once; turning it on shows nothing until the pointer next
// enters the tile.
void SceneItemWidget::set_can_close(bool close) {
  canClose = close;
  if (!canClose) closeBtn->hide();
}

void SceneItemWidget::SetStreaming(bool on) {
  streaming = on;
  container->setStyleSheet(on ? kStreamingStyle : kIdleStyle);
  redPoint->setVisible(on);
}

// A tile with no name has nothing the main window could close.
void SceneItemWidget::on_closeBtn_clicked() {
  if (displayName.isEmpty()) return;
  if (OBSBasic* main = MainWindow()) main->CloseSceneClicked(displayName);
}

void SceneItemWidget::enterEvent(QEvent* event) {
  if (canClose) closeBtn->show();
  QWidget::enterEvent(event);
}

// Hides the button even when it was never shown, which keeps it hidden after canClose changes
// mid-hover.
void SceneItemWidget::leaveEvent(QEvent* event) {
  closeBtn->hide();
  QWidget::leaveEvent(event);
}

// ---- LiveSceneWidget --------------------------------------------------------------

LiveSceneWidget::LiveSceneWidget(QWidget* parentContainer) : QObject(parentContainer), container(parentContainer) {
  list = new QListWidget(container);
  list->setObjectName("liveSceneList");
  list->setMouseTracking(true);
  list->setFocusPolicy(Qt::NoFocus);
  list->setFlow(QListView::TopToBottom);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setStyleSheet(kListStyle);
  // In a box layout the list goes to the top; in another layout it is appended; with no layout it
  // is only a child of the container.
  if (auto* layout = qobject_cast<QBoxLayout*>(container->layout()))
    layout->insertWidget(0, list);
  else if (container->layout())
    container->layout()->addWidget(list);
  connect(list, &QListWidget::itemSelectionChanged, this, &LiveSceneWidget::OnSceneSelectChanged);
}

LiveSceneWidget::~LiveSceneWidget() = default;

SceneItemWidget* LiveSceneWidget::TileAt(int row) const {
  // Null for an out-of-range row or for a row whose widget is not a SceneItemWidget.
  if (!list || row < 0 || row >= list->count()) return nullptr;
  return qobject_cast<SceneItemWidget*>(list->itemWidget(list->item(row)));
}

// Linear search returning the first match, so a second tile with the same name is never found by
// name.
SceneItemWidget* LiveSceneWidget::TileOf(const QString& name) const {
  for (int i = 0; list && i < list->count(); ++i) {
    SceneItemWidget* tile = TileAt(i);
    if (tile && tile->display_name() == name) return tile;
  }
  return nullptr;
}

void LiveSceneWidget::UpdateWindowHeight() {
  if (!list || !container) return;
  const int n = list->count();
  // 28 pixels of the container are kept for other content. With a 300-pixel container and 6
  // scenes, available is 272 and 6×57 is 342, so the list is 272 high and scrolls. With 3 scenes
  // the list is 171, the full rows. When available is 57 or less, the list is always the full
  // rows.
  const int available = container->height() - 28;
  const int height = (available > kTileHeight && available < kTileHeight * n) ? available : kTileHeight * n;
  list->setMinimumHeight(height);
  list->setMaximumHeight(height);
}

void LiveSceneWidget::AddScene(const QString& name) {
  if (!list) return;
  const int before = list->count();
  auto* tile = new SceneItemWidget;
  tile->set_display_name(name);
  auto* item = new QListWidgetItem(list);
  item->setSizeHint(QSize(kTileWidth, kTileHeight));
  list->setItemWidget(item, tile);
  UpdateWindowHeight();
  // The first tile becomes the current, selected row, which emits itemSelectionChanged and so
  // reaches the main window through OnSceneSelectChanged.
  if (list->count() == 1) list->setCurrentItem(item);
  // A lone tile cannot be closed. From the second tile on, every tile becomes closable, including
  // a streaming one, until SetStreamingScene runs again.
  if (before == 0) {
    tile->set_can_close(false);
  } else {
    for (int i = 0; i < list->count(); ++i)
      if (SceneItemWidget* each = TileAt(i)) each->set_can_close(true);
  }
}

void LiveSceneWidget::RemoveScene(const QString& name) {
  if (!list) return;
  const int before = list->count();
  for (int i = 0; i < list->count(); ++i) {
    SceneItemWidget* tile = TileAt(i);
    if (!tile || tile->display_name() != name) continue;
    // Deleting the taken item removes the row; the tile widget is freed separately below.
    delete list->takeItem(i);
    // The tile is the item widget of a row that is gone.
    tile->deleteLater();
    // Only the first tile with this name is removed.
    break;
  }
  UpdateWindowHeight();
  // Two rows before means at most one is left, and the last scene must not be closable.
  if (before == 2)
    if (SceneItemWidget* left = TileAt(0)) left->set_can_close(false);
}

void LiveSceneWidget::ChangeToScene(const QString& name) {
  if (!list) return;
  for (int i = 0; i < list->count(); ++i) {
    SceneItemWidget* tile = TileAt(i);
    if (!tile || tile->display_name() != name) continue;
    // Changing the current row goes through the selection signal, so the main window also hears of
    // the change through OnSceneSelectChanged.
    list->setCurrentRow(i);
    return;
  }
}

void LiveSceneWidget::SetStreamingScene(const QString& name) {
  if (!list) return;
  // A single tile is never closable, whether or not it is the streaming scene.
  if (list->count() == 1) {
    if (SceneItemWidget* tile = TileAt(0)) {
      tile->set_can_close(false);
      tile->SetStreaming(tile->display_name() == name);
    }
    return;
  }
  for (int i = 0; i < list->count(); ++i) {
    SceneItemWidget* tile = TileAt(i);
    if (!tile) continue;
    const bool onAir = tile->display_name() == name;
    // The on-air tile cannot be closed while the others can; a name that matches no tile leaves
    // every tile closable and none streaming.
    tile->set_can_close(!onAir);
    tile->SetStreaming(onAir);
  }
}

void LiveSceneWidget::UpdateScenePreview(const QString& name, const QPixmap& picture) {
  // A preview for an unknown name is dropped.
  if (SceneItemWidget* tile = TileOf(name)) tile->SetScenePreview(picture);
}

int LiveSceneWidget::GetSceneCount() const { return list ? list->count() : 0; }

// Only the first selected item counts; an empty selection or a row without a tile is ignored.
void LiveSceneWidget::OnSceneSelectChanged() {
  OBSBasic* main = MainWindow();
  if (!main || !list) return;
  const QList<QListWidgetItem*> selected = list->selectedItems();
  if (selected.isEmpty()) return;
  auto* tile = qobject_cast<SceneItemWidget*>(list->itemWidget(selected.first()));
  if (!tile) return;
  main->CurrentSceneChanged(tile->display_name());
}
