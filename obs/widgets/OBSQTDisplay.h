// A widget with a native X11 child window into which libobs renders a
// display. UI thread only; libobs draws on its graphics thread.
#pragma once

#include <QWidget>

#include <obs.hpp>

#include <cstdint>

class QScreen;

class OBSQTDisplay : public QWidget {
  Q_OBJECT

 public:
  explicit OBSQTDisplay(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags(),
                        uint32_t backgroundColor = 0xF8F8F8);
  ~OBSQTDisplay() override;

  OBSQTDisplay(const OBSQTDisplay&) = delete;
  OBSQTDisplay& operator=(const OBSQTDisplay&) = delete;

  obs_display_t* GetDisplay() const { return display; }
  uint32_t BackgroundColor() const { return backgroundColor; }

  // The display size in device pixels for the widget's current size.
  QSize PixelSize() const;

  void CreateDisplay();

  QPaintEngine* paintEngine() const override;

 signals:
  void DisplayCreated(OBSQTDisplay* window);
  void DisplayResized();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void OnVisibleChanged(bool visible);
  void OnScreenChanged(QScreen* screen);

  OBSDisplay display;
  uint32_t backgroundColor;
  bool creationFailureLogged = false;
};

// Fills the libobs window description for a native window: the X11 window id
// and libobs's own X display (a connection apart from Qt's).
void QTToGSWindow(WId windowId, gs_window& gswindow);
