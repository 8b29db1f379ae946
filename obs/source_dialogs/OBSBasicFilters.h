// The filters window of one source: its asynchronous (or audio) filters and
// its effect filters in two lists kept in step with libobs, adding, removing,
// reordering and renaming filters, the selected filter's properties and a
// preview of the filtered source.
// Thread: UI thread, except DrawPreview (libobs graphics thread; reads only
// the source) and the static libobs signal handlers (any thread; they only
// post to the dialog by method name).
#pragma once

#include <QAbstractItemDelegate>
#include <QDialog>

#include <obs.hpp>

#include <atomic>
#include <cstdint>

class FocusList;
class ISourceDialogsHost;
class OBSPropertiesView;
class OBSQTDisplay;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QVBoxLayout;

class OBSBasicFilters : public QDialog {
  Q_OBJECT

 public:
  OBSBasicFilters(QWidget* parent, OBSSource source);
  ~OBSBasicFilters() override;
  OBSBasicFilters(const OBSBasicFilters&) = delete;
  OBSBasicFilters& operator=(const OBSBasicFilters&) = delete;

  obs_source_t* Source() const { return source; }
  // The list of the source's kind: audio/asynchronous for sources without
  // video, else the effect list.
  QListWidget* FilterList() const;
  QListWidget* AsyncList() const;
  QListWidget* EffectList() const;
  OBSPropertiesView* View() const { return view; }
  OBSQTDisplay* Preview() const { return preview; }
  uint64_t FramesDrawn() const { return framesDrawn.load(); }
  // Shows the window.
  void Init();

  QMenu* CreateAddFilterPopupMenu(bool async);
  void AddNewFilter(const char* type);

  static void DrawPreview(void* data, uint32_t cx, uint32_t cy);

 public slots:
  void UpdateFilters();
  void AddFilter(OBSSource filter);
  void RemoveFilter(OBSSource filter);
  void ReorderFilters();
  void RenameAsyncFilter();
  void RenameEffectFilter();

 private slots:
  void AddFilterFromAction();
  void on_addAsyncFilter_clicked();
  void on_removeAsyncFilter_clicked();
  void on_moveAsyncFilterUp_clicked();
  void on_moveAsyncFilterDown_clicked();
  void on_asyncFilters_currentRowChanged(int row);
  void on_asyncFilters_GotFocus();
  void on_asyncFilters_customContextMenuRequested(const QPoint& pos);
  void on_addEffectFilter_clicked();
  void on_removeEffectFilter_clicked();
  void on_moveEffectFilterUp_clicked();
  void on_moveEffectFilterDown_clicked();
  void on_effectFilters_currentRowChanged(int row);
  void on_effectFilters_GotFocus();
  void on_effectFilters_customContextMenuRequested(const QPoint& pos);
  void AsyncFilterNameEdited(QWidget* editor, QAbstractItemDelegate::EndEditHint hint);
  void EffectFilterNameEdited(QWidget* editor, QAbstractItemDelegate::EndEditHint hint);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildForm();
  void ClearLists();
  void ReorderFilter(QListWidget* list, obs_source_t* filter, size_t index);
  void UpdatePropertiesView(int row, bool async);
  void CustomContextMenu(const QPoint& pos, bool async);
  void EditItem(QListWidgetItem* item, bool async);
  void FilterNameEdited(QWidget* editor, QListWidget* list);
  void RemoveCurrent(QListWidget* list);
  void MoveCurrent(QListWidget* list, obs_order_movement movement);
  void StopDrawing();

  static void OBSSourceFilterAdded(void* data, calldata_t* params);
  static void OBSSourceFilterRemoved(void* data, calldata_t* params);
  static void OBSSourceReordered(void* data, calldata_t* params);
  static void SourceRemoved(void* data, calldata_t* params);
  static void SourceRenamed(void* data, calldata_t* params);

  ISourceDialogsHost* main = nullptr;
  OBSSource source;
  OBSPropertiesView* view = nullptr;
  OBSSignal addSignal;
  OBSSignal removeSignal;
  OBSSignal reorderSignal;
  OBSSignal removeSourceSignal;
  OBSSignal renameSourceSignal;

  QWidget* asyncWidget = nullptr;
  QLabel* asyncLabel = nullptr;
  FocusList* asyncFilters = nullptr;
  QWidget* effectWidget = nullptr;
  FocusList* effectFilters = nullptr;
  QWidget* separatorLine = nullptr;
  QVBoxLayout* rightLayout = nullptr;
  OBSQTDisplay* preview = nullptr;
  bool drawing = false;
  std::atomic<uint64_t> framesDrawn{0};
};
