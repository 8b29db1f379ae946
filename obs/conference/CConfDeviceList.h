// The small list that pops up above the conference toolbar's microphone,
// speaker or camera button: one row a device of that kind with a check mark
// on the one in use, and a last row that opens the device test window.
// Thread: UI thread only.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>

#include <vector>

#include "ConfIpcRecords.h"
#include "quorel/quorel.h"

class QDialog;
class QEvent;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QWidget;

class CConfDeviceList : public QObject {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 36;
  static constexpr int kWidth = 158;
  static constexpr int kNameWidth = 120;

  // `parent` (the main window) owns the pop-up, which starts hidden.
  explicit CConfDeviceList(QWidget* parent);
  ~CConfDeviceList() override;

  CConfDeviceList(const CConfDeviceList&) = delete;
  CConfDeviceList& operator=(const CConfDeviceList&) = delete;

  // Reads the devices of `type` from the conference manager and rebuilds the
  // rows.
  void Init(ConfDeviceType type);
  // Shows the pop-up with its bottom edge on `anchor` (global position of the
  // top-left corner of the toolbar button).
  void ShowDeviceList(const QPoint& anchor);
  void HideDeviceList();
  QRect Geometry() const;

  ConfDeviceType Type() const { return type_; }
  QDialog* Popup() const { return popup_; }
  QListWidget* List() const { return list_; }
  int RowCount() const { return static_cast<int>(items_.size()); }
  QLabel* NameLabel(int row) const;
  QLabel* CheckLabel(int row) const;

 public slots:
  void OnItemClicked(QListWidgetItem* item);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void AddDeviceListItem(const QString& text, bool selected, bool is_test_row);

  ConfDeviceType type_ = CONF_DEVICE_UNKNOWN;
  std::vector<ConfDeviceInfo> devices_;
  // The parent widget owns the pop-up too: it is deleted here only while
  // alive (guard). The event filter compares against the plain object
  // pointer, which stays valid to compare while the dialog is destroyed.
  QDialog* popup_ = nullptr;
  QObject* popup_object_ = nullptr;
  QPointer<QObject> popup_guard_;
  QListWidget* list_ = nullptr;
  std::vector<QListWidgetItem*> items_;
  std::vector<QLabel*> checks_;
  std::vector<QLabel*> names_;
};
