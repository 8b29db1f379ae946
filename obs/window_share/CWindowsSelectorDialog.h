// The window picker: the modal dialog in which the user chooses what a screen
// live shares, the whole screen (first, selected at start) or one window.
// Every listed window is captured once, at full size, when the dialog is
// built; the pictures live as long as the dialog (never written anywhere),
// and the list is not refreshed while it is open.
// Thread: UI thread only.
#pragma once

#include <QColor>
#include <QDialog>
#include <QPixmap>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "WindowInfo.h"

class QListWidgetItem;
class Ui_window_selector;

class CWindowsSelectorDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CWindowsSelectorDialog(QWidget* parent = nullptr);
  ~CWindowsSelectorDialog() override;
  CWindowsSelectorDialog(const CWindowsSelectorDialog&) = delete;
  CWindowsSelectorDialog& operator=(const CWindowsSelectorDialog&) = delete;

  // A copy of the first selected entry; empty when none or its id is 0.
  WindowInfo GetSelectWindow();
  static std::vector<WindowInfo> GetAllTopWindows();
  // The picture drawn centred into `size` within `margin`, on `background`,
  // framed in blue with `highlight`; null for an empty size, inner area or picture.
  QPixmap ScaleWindowThumb(const QPixmap& picture, const QColor& background, const QSize& size, int margin,
                           bool highlight) const;
  static QString GetSubText(const QString& text, const QFont& font, int width);

  static constexpr int kThumbWidth = 138;
  static constexpr int kThumbHeight = 92;
  static constexpr int kThumbMargin = 8;
  static constexpr int kTextWidth = 130;
  static constexpr int kMinPictureSide = 20;
  static QColor ThumbBackground() { return QColor(25, 31, 37, 21); }
  static QColor HighlightColor() { return QColor(50, 150, 250); }

 private slots:
  void on_okBtn_clicked();
  void on_cancelBtn_clicked();
  void on_list_item_doubleclicked(QListWidgetItem* item);
  void on_list_item_select_changed();

 private:
  void Init();
  QPixmap Thumb(int64_t id, bool highlight) const;

  std::unique_ptr<Ui_window_selector> ui;
  std::map<int64_t, std::shared_ptr<WindowInfo>> entries;
  int scale = 1;
  std::map<int64_t, QPixmap> pictures;
  QListWidgetItem* highlighted = nullptr;
};
