// A check box and a spin box whose value can be set without emitting their
// change signals: the Audio page's rows follow push-to changes made
// elsewhere this way without marking the page changed.
// Thread: UI thread (the slots are invoked by name from libobs threads).
#pragma once

#include <QCheckBox>
#include <QSpinBox>

class SilentUpdateCheckBox : public QCheckBox {
  Q_OBJECT

 public:
  using QCheckBox::QCheckBox;

 public slots:
  void setCheckedSilently(bool checked) {
    const bool blocked = blockSignals(true);
    setChecked(checked);
    blockSignals(blocked);
  }
};

class SilentUpdateSpinBox : public QSpinBox {
  Q_OBJECT

 public:
  using QSpinBox::QSpinBox;

 public slots:
  void setValueSilently(int value) {
    const bool blocked = blockSignals(true);
    setValue(value);
    blockSignals(blocked);
  }
};
