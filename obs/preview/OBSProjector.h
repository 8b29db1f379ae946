// A borderless window covering one monitor that shows one source (or the
// main view) fitted with its aspect kept. Escape, "Close" in its context
// menu or the source's removal close it; it deletes itself when closed.
// Thread: UI thread; OBSRender runs on libobs's graphics thread and
// OBSSourceRemoved on the thread that removes the source (it only schedules
// the deletion).
#pragma once

#include "OBSQTDisplay.h"

#include <obs.hpp>

#include <QRect>
#include <vector>

class OBSProjector : public OBSQTDisplay {
  Q_OBJECT

 public:
  OBSProjector(QWidget* parent, obs_source_t* source);
  ~OBSProjector() override;
  OBSProjector(const OBSProjector&) = delete;
  OBSProjector& operator=(const OBSProjector&) = delete;

  // Places the window on monitor `monitor` of MonitorRects() and shows it;
  // false (window left hidden) when there is no such monitor.
  bool Init(int monitor);

  // The screens' rectangles in the platform's order (logical coordinates).
  static std::vector<QRect> MonitorRects();
  // A monitor layout ("x,y,w,h;x,y,w,h") that stands in for the screens; set
  // by the tests' driver, empty for the screens themselves.
  static void SetMonitorLayoutForTesting(const QString& layout);

  static void OBSRender(void* data, uint32_t cx, uint32_t cy);

 public slots:
  void EscapeTriggered();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  static void OBSSourceRemoved(void* data, calldata_t* params);
  void AddRenderCallback(OBSQTDisplay* window);

  OBSSource source;
  OBSSignal removedSignal;
  bool showing = false;
};
