// The filters window of one source: one row per filter (visibility check box
// and name, following libobs), kept in step with filters added and removed.
// Thread: UI thread; the static libobs handlers run on any thread and only
// invoke ReloadFilters by name.
#pragma once

#include <QDialog>

#include <obs.hpp>

class QListWidget;

class OBSBasicFilters : public QDialog {
  Q_OBJECT

 public:
  OBSBasicFilters(QWidget* parent, OBSSource source);
  ~OBSBasicFilters() override;
  OBSBasicFilters(const OBSBasicFilters&) = delete;
  OBSBasicFilters& operator=(const OBSBasicFilters&) = delete;

  obs_source_t* Source() const { return source; }
  QListWidget* FilterList() const { return filters; }
  // Fills the list and shows the window.
  void Init();

 public slots:
  void ReloadFilters();

 private:
  static void OBSFiltersChanged(void* data, calldata_t* params);

  OBSSource source;
  QListWidget* filters = nullptr;
  OBSSignal addSignal;
  OBSSignal removeSignal;
  OBSSignal reorderSignal;
};
