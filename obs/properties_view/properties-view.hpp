// The generic editor of a libobs property list over a settings object: one
// row per visible property, every change written into the settings at once,
// the owner told through its update callback and Changed(), and a rebuild
// when libobs reports that a change alters the property list itself.
// Over a source (the constructors with `obj`) the view edits a copy of the
// settings it is given, never the source's own object, which libobs reads
// on its graphics thread: the update callback hands the copy over (for
// instance with UpdateSourceSettings), and GetSettings() is the copy.
// UI thread only.
#pragma once

#include <obs.hpp>

#include <QObject>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

#include "VScrollArea.h"

class QFormLayout;
class QLabel;
class OBSPropertiesView;
class OBSFrameRatePropertyWidget;

typedef obs_properties_t* (*PropertiesReloadCallback)(void* obj);
typedef void (*PropertiesUpdateCallback)(void* obj, obs_data_t* settings);

// Binds one control to its property and carries its change handlers.
class WidgetInfo : public QObject {
  Q_OBJECT

  friend class OBSPropertiesView;

 public:
  WidgetInfo(OBSPropertiesView* view_, obs_property_t* prop, QWidget* widget_)
      : view(view_), property(prop), widget(widget_) {}
  WidgetInfo(const WidgetInfo&) = delete;
  WidgetInfo& operator=(const WidgetInfo&) = delete;

  void TogglePasswordText(bool checked);
#ifdef SORVI_LIVE_BUILD
  // A rotation button's state: off after every rebuild of the rows.
  bool RotateOn() const { return rotateOn; }
#endif

  obs_property_t* Property() const { return property; }
  QWidget* Widget() const { return widget; }

 public slots:
  void ControlChanged();

  void EditListAdd();
  void EditListAddText();
  void EditListAddFiles();
  void EditListRemove();
  void EditListEdit();
  void EditListUp();
  void EditListDown();
#ifdef SORVI_LIVE_BUILD
  // The rotation row's buttons: each flips its state and its bit of the
  // view's rotation status.
  void RotateHorizonal();
  void RotateVertical();
#endif

 private:
  void BoolChanged(const char* setting);
  void IntChanged(const char* setting);
  void FloatChanged(const char* setting);
  void TextChanged(const char* setting);
  bool PathChanged(const char* setting);
  void ListChanged(const char* setting);
  bool ColorChanged(const char* setting);
  bool FontChanged(const char* setting);
  bool FrameRateChanged(const char* setting);
  void ButtonClicked();
  void EditableListChanged();

#ifdef SORVI_LIVE_BUILD
  bool rotateOn = false;
#endif
  OBSPropertiesView* view;
  obs_property_t* property;
  QWidget* widget;
};

class OBSPropertiesView : public VScrollArea {
  Q_OBJECT

  friend class WidgetInfo;

  using properties_delete_t = decltype(&obs_properties_destroy);
  using properties_t = std::unique_ptr<obs_properties_t, properties_delete_t>;

 public:
#ifdef SORVI_LIVE_BUILD
  OBSPropertiesView(OBSData settings, void* obj, PropertiesReloadCallback reloadCallback,
                    PropertiesUpdateCallback callback, int minSize = 0, bool showRotation = false);
#else
  OBSPropertiesView(OBSData settings, void* obj, PropertiesReloadCallback reloadCallback,
                    PropertiesUpdateCallback callback, int minSize = 0);
#endif
  OBSPropertiesView(OBSData settings, const char* type, PropertiesReloadCallback reloadCallback,
                    int minSize = 0);
  ~OBSPropertiesView() override;
  OBSPropertiesView(const OBSPropertiesView&) = delete;
  OBSPropertiesView& operator=(const OBSPropertiesView&) = delete;

  void GetScrollPos(int& h, int& v);
  void SetScrollPos(int h, int v);

  obs_data_t* GetSettings() const { return settings; }
  bool DeferUpdate() const { return deferUpdate; }
#ifdef SORVI_LIVE_BUILD
  bool ShowRotation() const { return showRotation; }
  // The rotation row (the last row when the view shows rotation) and the
  // mirroring it asks for: bit 1 horizontal, bit 2 vertical; the bits
  // outlive rebuilds of the rows.
  void AddRotate(obs_property_t* property, QFormLayout* layout);
  void SetRotateStatusHorizonal(bool on);
  void SetRotateStatusVertical(bool on);
  void GetRotateStatus(bool& horizontal, bool& vertical) const;
  int RotateStatus() const { return rotateStatus; }
#endif

 signals:
  void PropertiesResized();
  void Changed();

 public slots:
  void ReloadProperties();
  void RefreshProperties();
  void SignalChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;

#ifdef SORVI_LIVE_BUILD
  // Runs after the last property row of every rebuild when the view was
  // built with the rotation flag; the live-only properties window adds its
  // rotation row here. The base constructor's first build reaches only this
  // base version, so a subclass rebuilds (RefreshProperties) in its own
  // constructor.
  virtual void AddRowsAfterProperties(QFormLayout* layout);
#endif

 private:
  void Init();

  QWidget* NewWidget(obs_property_t* prop, QWidget* widget, const char* signal);

  QWidget* AddCheckbox(obs_property_t* prop);
  QWidget* AddText(obs_property_t* prop, QFormLayout* layout, QLabel*& label);
  void AddPath(obs_property_t* prop, QFormLayout* layout, QLabel** label);
  void AddInt(obs_property_t* prop, QFormLayout* layout, QLabel** label);
  void AddFloat(obs_property_t* prop, QFormLayout* layout, QLabel** label);
  QWidget* AddList(obs_property_t* prop, bool& warning);
  void AddEditableList(obs_property_t* prop, QFormLayout* layout, QLabel*& label);
  QWidget* AddButton(obs_property_t* prop);
  void AddColor(obs_property_t* prop, QFormLayout* layout, QLabel*& label);
  void AddFont(obs_property_t* prop, QFormLayout* layout, QLabel*& label);
  void AddFrameRate(obs_property_t* prop, bool& warning, QFormLayout* layout, QLabel*& label);

  void AddProperty(obs_property_t* property, QFormLayout* layout);

  bool IsImageSourceFile(const char* name) const;

  QWidget* formWidget = nullptr;
  properties_t properties;
  OBSData settings;
  void* obj = nullptr;
  std::string type;
  PropertiesReloadCallback reloadCallback;
  PropertiesUpdateCallback callback = nullptr;
  int minSize;
  std::vector<std::unique_ptr<WidgetInfo>> children;
  std::string lastFocused;
  QWidget* lastWidget = nullptr;
  bool deferUpdate = false;
#ifdef SORVI_LIVE_BUILD
  bool showRotation = false;
  int rotateStatus = 0;
#endif
};
