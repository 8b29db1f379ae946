// The floating audio mixer of the live session: a small frameless tool
// window holding one compact volume control per active audio source.
// Thread: UI thread only.
#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

class HoverMixerWidget : public QWidget {
  Q_OBJECT

 public:
  explicit HoverMixerWidget(QWidget* parent = nullptr);
  HoverMixerWidget(const HoverMixerWidget&) = delete;
  HoverMixerWidget& operator=(const HoverMixerWidget&) = delete;

  void SetMainWindow(QWidget* window) { mainWindow = window; }
  QWidget* MainWindow() const { return mainWindow; }
  // Appends a compact volume control to the list; the list owns it.
  void AddWidget2Layout(QWidget* widget);
  QVBoxLayout* ListLayout() const { return listLayout; }

 private:
  QPointer<QWidget> mainWindow;
  QWidget* list = nullptr;
  QVBoxLayout* listLayout = nullptr;
};
