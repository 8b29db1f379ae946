// The control of a frame-rate property: a mode selector (simple, rational,
// named options), the pages of each mode and the information labels.
// UI thread only.
#pragma once

#include <obs.hpp>

#include <QMetaType>
#include <QWidget>

#include <string>
#include <utility>
#include <vector>

#include "FrameRateMath.h"

class QComboBox;
class QLabel;
class QSpinBox;
class QStackedWidget;

// The data of each mode-selector item: 0 simple, 1 rational, 2 a named
// option (with its name).
struct frame_rate_tag {
  enum tag_type { SIMPLE = 0, RATIONAL = 1, USER = 2 };

  tag_type type = SIMPLE;
  std::string val;
};

Q_DECLARE_METATYPE(frame_rate_tag)
Q_DECLARE_METATYPE(media_frames_per_second)

class OBSFrameRatePropertyWidget : public QWidget {
  Q_OBJECT

 public:
  explicit OBSFrameRatePropertyWidget(QWidget* parent = nullptr) : QWidget(parent) {}
  OBSFrameRatePropertyWidget(const OBSFrameRatePropertyWidget&) = delete;
  OBSFrameRatePropertyWidget& operator=(const OBSFrameRatePropertyWidget&) = delete;

  std::vector<properties_view::FrameRateRange> fps_ranges;

  QComboBox* modeSelect = nullptr;
  QStackedWidget* modeDisplay = nullptr;

  QWidget* labels = nullptr;
  QLabel* currentFPS = nullptr;
  QLabel* timePerFrame = nullptr;
  QLabel* minLabel = nullptr;
  QLabel* maxLabel = nullptr;

  QComboBox* simpleFPS = nullptr;

  QComboBox* fpsRange = nullptr;
  QSpinBox* numEdit = nullptr;
  QSpinBox* denEdit = nullptr;

  bool updating = false;

  std::string name;
  OBSData settings;

  QLabel* warningLabel = nullptr;
};

// Registers the two meta types under "frame_rate_tag" and
// "media_frames_per_second" (once).
void RegisterFrameRateMetaTypes();
