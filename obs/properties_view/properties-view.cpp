/*
 * Builds a scrollable Qt form from a libobs property list and keeps a settings object in step with
 * what the user edits there. ReloadProperties fetches the list through the reload callback, and
 * RefreshProperties rebuilds the whole form from it. AddProperty sends each visible property to an
 * Add* builder, and each editable control is bound to a WidgetInfo kept in children. A
 * WidgetInfo's ControlChanged writes the control's value into the view's settings, calls the
 * update callback unless updates are deferred, and emits Changed. When the property reports it was
 * modified, it also queues a rebuild, so bindings never outlive the form or list they point into.
 */
#include "properties-view.hpp"

#include <QCheckBox>
#include <QColorDialog>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>

#include <util/base.h>

#include <climits>
#include <cmath>

#include "DoubleSlider.h"
#include "OBSFrameRatePropertyWidget.h"
#include "PropertiesViewStyles.h"
#include "PropertiesViewText.h"
#include "SourceSettings.h"

using properties_view::Text;

namespace {

// A null C string becomes an empty QString, so descriptions and setting values can be passed
// without checks.
QString Utf8(const char* text) { return QString::fromUtf8(text ? text : ""); }

// Colors are stored as one integer with red in the lowest byte, then green and blue, and alpha in
// the highest byte. For example, 0xFF0000FF gives red 255, green 0, blue 0, alpha 255.
QColor ColorFromInt(long long val) {
  return QColor(int(val & 0xff), int((val >> 8) & 0xff), int((val >> 16) & 0xff), int((val >> 24) & 0xff));
}

// Inverse of ColorFromInt: each channel is masked to 8 bits and shifted into its byte, so opaque
// red packs back to 0xFF0000FF.
long long ColorToInt(const QColor& color) {
  auto shift = [](unsigned val, int s) { return static_cast<long long>(val & 0xff) << s; };
  return shift(unsigned(color.red()), 0) | shift(unsigned(color.green()), 8) | shift(unsigned(color.blue()), 16) |
         shift(unsigned(color.alpha()), 24);
}

// Applies a font object ("face", "style", "size", "flags") to `font`.
void MakeQFont(obs_data_t* font_obj, QFont& font) {
  const char* face = obs_data_get_string(font_obj, "face");
  const char* style = obs_data_get_string(font_obj, "style");
  const int size = int(obs_data_get_int(font_obj, "size"));
  const uint32_t flags = uint32_t(obs_data_get_int(font_obj, "flags"));

  // The item is fetched only to test whether "face" exists and is released at once. Family and
  // style come from the strings read above, and an object without "face" leaves the passed font's
  // family alone.
  obs_data_item_t* faceItem = obs_data_item_byname(font_obj, "face");
  if (faceItem) {
    obs_data_item_release(&faceItem);
    font.setFamily(Utf8(face));
    font.setStyleName(Utf8(style));
  }
  // A size of 0, which is also what a missing "size" reads as, keeps the font's current point
  // size.
  if (size)
    font.setPointSize(size);
  // Flag bits only turn attributes on. A clear bit leaves whatever the passed-in font already had.
  if (flags & OBS_FONT_BOLD)
    font.setWeight(QFont::Bold);
  if (flags & OBS_FONT_ITALIC)
    font.setItalic(true);
  if (flags & OBS_FONT_UNDERLINE)
    font.setUnderline(true);
  if (flags & OBS_FONT_STRIKEOUT)
    font.setStrikeOut(true);
}

// Whether a slider over [min, max] with `step` has an integer position
// range: a step that is not positive, or a span that does not fit an int,
// has none.
bool SliderRangeFits(double min, double max, double step) {
  // A NaN step also fails the !(step > 0.0) test, so only a positive step with finite ends goes
  // on.
  if (!(step > 0.0) || !std::isfinite(min) || !std::isfinite(max))
    return false;
  // Counts the slider positions. For example, min 0, max 100, step 0.5 gives 200, which fits. max
  // below min gives a negative count, and a tiny step can push it past INT_MAX; both are rejected.
  const double positions = (max - min) / step;
  return std::isfinite(positions) && positions >= 0.0 && positions <= double(INT_MAX);
}

// The view's own copy of a source's settings (see the header).
OBSData OwnCopy(obs_data_t* settings) {
  // The auto-release drops the copy's first reference at scope end, and the returned OBSData takes
  // its own reference, so the copy lives on in the view.
  OBSDataAutoRelease copy = CopySourceSettings(settings);
  return OBSData(copy.Get());
}

}  // namespace

#ifdef SORVI_LIVE_BUILD
// A view bound to an object works on its own copy of the settings, so edits reach the object only
// through the update callback. showRotation adds the mirroring row below the properties. Init runs
// after every member is set, because it builds the form at once.
OBSPropertiesView::OBSPropertiesView(OBSData settings_, void* obj_, PropertiesReloadCallback reloadCallback_,
                                     PropertiesUpdateCallback callback_, int minSize_, bool showRotation_)
    : VScrollArea(nullptr),
      properties(nullptr, obs_properties_destroy),
      settings(OwnCopy(settings_)),
      obj(obj_),
      reloadCallback(reloadCallback_),
      callback(callback_),
      minSize(minSize_),
      showRotation(showRotation_) {
  Init();
}
#else
OBSPropertiesView::OBSPropertiesView(OBSData settings_, void* obj_, PropertiesReloadCallback reloadCallback_,
                                     PropertiesUpdateCallback callback_, int minSize_)
    : VScrollArea(nullptr),
      properties(nullptr, obs_properties_destroy),
      settings(OwnCopy(settings_)),
      obj(obj_),
      reloadCallback(reloadCallback_),
      callback(callback_),
      minSize(minSize_) {
  Init();
}
#endif

// A view bound to a type name has no obj, so the reload callback is given the type string. Here
// settings is the caller's object itself, not a copy, so edits land in it directly and no update
// callback is ever called.
OBSPropertiesView::OBSPropertiesView(OBSData settings_, const char* type_, PropertiesReloadCallback reloadCallback_,
                                     int minSize_)
    : VScrollArea(nullptr),
      properties(nullptr, obs_properties_destroy),
      settings(settings_),
      type(type_ ? type_ : ""),
      reloadCallback(reloadCallback_),
      minSize(minSize_) {
  Init();
}

OBSPropertiesView::~OBSPropertiesView() {
  // Bindings first: they point into the property list.
  while (!children.empty())
    children.pop_back();
}

// Resources and frame-rate meta types are registered before ReloadProperties builds the first
// form.
void OBSPropertiesView::Init() {
  properties_view::InitResources();
  RegisterFrameRateMetaTypes();
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  ReloadProperties();
#ifdef SORVI_LIVE_BUILD
  setStyleSheet(properties_view::live::kViewStyle);
#endif
}

void OBSPropertiesView::ReloadProperties() {
  // With an object, the callback is given the object itself. Without one, it gets the type name,
  // and the settings are then applied to the fresh list so it reflects the current values.
  if (obj) {
    properties.reset(reloadCallback(obj));
  } else {
    properties.reset(reloadCallback(const_cast<char*>(type.c_str())));
    obs_properties_apply_settings(properties.get(), settings);
  }
  const uint32_t flags = obs_properties_get_flags(properties.get());
  // This list flag decides whether ControlChanged calls the update callback on each edit or leaves
  // the settings to be taken later.
  deferUpdate = (flags & OBS_PROPERTIES_DEFER_UPDATE) != 0;
  RefreshProperties();
}

// Rebuilds the whole form from the current list, keeping the scroll position and restoring focus
// to the control named in lastFocused.
void OBSPropertiesView::RefreshProperties() {
  int h = 0, v = 0;
  GetScrollPos(h, v);

  // What the source found it can use may have changed since the copy.
  if (obj)
    ReadSourceAutoselect(static_cast<obs_source_t*>(obj), settings);

  // Bindings are dropped before the old form. The old form is then deleted later rather than at
  // once, so it is not freed while Qt may still be delivering its events.
  while (!children.empty())
    children.pop_back();
  if (formWidget)
    formWidget->deleteLater();

  formWidget = new QWidget();
  auto* layout = new QFormLayout();
  layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  layout->setLabelAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
#ifdef SORVI_LIVE_BUILD
  layout->setSpacing(properties_view::live::kFormSpacing);
#endif
  formWidget->setLayout(layout);

  obs_property_t* property = obs_properties_first(properties.get());
  // Taken before the loop, because the loop walks property to null.
  const bool hasNoProperties = !property;
  while (property) {
    AddProperty(property, layout);
    obs_property_next(&property);
  }
#ifdef SORVI_LIVE_BUILD
  if (showRotation)
    AddRowsAfterProperties(layout);
#endif

  setWidgetResizable(true);
  setWidget(formWidget);
  // Lay the new form out first, so the scroll range is known when the old
  // position is put back.
  layout->activate();
  SetScrollPos(h, v);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

  // lastFocused was set before a queued refresh, and AddProperty matched it to fill lastWidget.
  // Both are cleared so that a later, unrelated refresh does not steal focus.
  lastFocused.clear();
  if (lastWidget) {
    lastWidget->setFocus(Qt::OtherFocusReason);
    lastWidget = nullptr;
  }

  // With an empty list, the form holds only this label, apart from any rotation row.
  if (hasNoProperties) {
    auto* noPropertiesLabel = new QLabel(Text("Basic.PropertiesWindow.NoProperties"));
    layout->addWidget(noPropertiesLabel);
  }
}

#ifdef SORVI_LIVE_BUILD
// The only extra row is the rotation row. Its property argument is unused, so nullptr is passed.
void OBSPropertiesView::AddRowsAfterProperties(QFormLayout* layout) { AddRotate(nullptr, layout); }
#endif

void OBSPropertiesView::SignalChanged() { emit Changed(); }

// A missing scroll bar reports 0 for that axis.
void OBSPropertiesView::GetScrollPos(int& h, int& v) {
  h = v = 0;
  if (QScrollBar* scroll = horizontalScrollBar())
    h = scroll->value();
  if (QScrollBar* scroll = verticalScrollBar())
    v = scroll->value();
}

void OBSPropertiesView::SetScrollPos(int h, int v) {
  if (QScrollBar* scroll = horizontalScrollBar())
    scroll->setValue(h);
  if (QScrollBar* scroll = verticalScrollBar())
    scroll->setValue(v);
}

void OBSPropertiesView::resizeEvent(QResizeEvent* event) {
  emit PropertiesResized();
  VScrollArea::resizeEvent(event);
}

// Binds an old-style signal of the control to ControlChanged and returns the control unplaced.
// AddProperty adds the row and the label.
QWidget* OBSPropertiesView::NewWidget(obs_property_t* prop, QWidget* control, const char* signal) {
  auto* info = new WidgetInfo(this, prop, control);
  connect(control, signal, info, SLOT(ControlChanged()));
  children.emplace_back(info);
  return control;
}

// A property named "need_beautify" gets no control. The null return makes AddProperty add no row
// for it.
QWidget* OBSPropertiesView::AddCheckbox(obs_property_t* prop) {
  const char* name = obs_property_name(prop);
  if (std::string(name) == "need_beautify")
    return nullptr;

  auto* checkbox = new QCheckBox(Utf8(obs_property_description(prop)));
  checkbox->setCheckState(obs_data_get_bool(settings, name) ? Qt::Checked : Qt::Unchecked);
#ifdef SORVI_LIVE_BUILD
  checkbox->setStyleSheet(properties_view::live::kCheckBoxStyle);
#endif
  return NewWidget(prop, checkbox, SIGNAL(stateChanged(int)));
}

// Multiline and single-line edits are returned for AddProperty to place. A password field builds
// its own row, sets label through the reference and returns null, so AddProperty adds nothing
// more.
QWidget* OBSPropertiesView::AddText(obs_property_t* prop, QFormLayout* layout, QLabel*& label) {
  const char* name = obs_property_name(prop);
  const char* val = obs_data_get_string(settings, name);
  const obs_text_type textType = obs_property_text_type(prop);

  if (textType == OBS_TEXT_MULTILINE) {
    auto* edit = new QPlainTextEdit(Utf8(val));
    return NewWidget(prop, edit, SIGNAL(textChanged()));
  }
  if (textType == OBS_TEXT_PASSWORD) {
    auto* subLayout = new QHBoxLayout();
    auto* edit = new QLineEdit();
    auto* show = new QPushButton();

    show->setText(Text("Show"));
    show->setCheckable(true);
    edit->setText(Utf8(val));
    edit->setEchoMode(QLineEdit::Password);

    const bool enabled = obs_property_enabled(prop);
    edit->setEnabled(enabled);
    show->setEnabled(enabled);

    subLayout->addWidget(edit);
    subLayout->addWidget(show);

    auto* info = new WidgetInfo(this, prop, edit);
    // While the button is checked, the text shows in clear and the button reads "Hide".
    connect(show, &QAbstractButton::toggled, info, [info](bool checked) { info->TogglePasswordText(checked); });
    connect(show, &QAbstractButton::toggled, [=](bool hide) { show->setText(hide ? Text("Hide") : Text("Show")); });
    // Only textEdited is wired, so user typing writes back but setText calls in code do not.
    connect(edit, SIGNAL(textEdited(const QString&)), info, SLOT(ControlChanged()));
    children.emplace_back(info);

    label = new QLabel(Utf8(obs_property_description(prop)));
    layout->addRow(label, subLayout);
    return nullptr;
  }

  auto* edit = new QLineEdit();
  edit->setText(Utf8(val));
  return NewWidget(prop, edit, SIGNAL(textEdited(const QString&)));
}

// True only for the "file" setting of a source whose id is "image_source". Such paths are read and
// stored in the local 8-bit encoding instead of UTF-8, both here and in PathChanged.
bool OBSPropertiesView::IsImageSourceFile(const char* name) const {
  if (!obj || std::string(name) != "file")
    return false;
  if (obs_obj_get_type(obj) != OBS_OBJ_TYPE_SOURCE)
    return false;
  const char* id = obs_source_get_id(static_cast<obs_source_t*>(obj));
  return id && std::string(id) == "image_source";
}

// The edit is read-only, so the path changes only through Browse. Browse runs ControlChanged,
// which opens the dialog in PathChanged.
void OBSPropertiesView::AddPath(obs_property_t* prop, QFormLayout* layout, QLabel** label) {
  const char* name = obs_property_name(prop);
  const char* val = obs_data_get_string(settings, name);
  auto* subLayout = new QHBoxLayout();
  auto* edit = new QLineEdit();
  auto* button = new QPushButton(Text("Browse"));

  const bool enabled = obs_property_enabled(prop);
  edit->setEnabled(enabled);
  button->setEnabled(enabled);

  edit->setText(IsImageSourceFile(name) ? QString::fromLocal8Bit(val) : Utf8(val));
  edit->setReadOnly(true);
#ifdef SORVI_LIVE_BUILD
  edit->setFixedHeight(properties_view::live::kPathEditHeight);
  edit->setStyleSheet(properties_view::live::kPathEditStyle);
  button->setFixedSize(properties_view::live::kBrowseWidth, properties_view::live::kBrowseHeight);
  button->setStyleSheet(properties_view::live::kBrowseButtonStyle);
#endif

  subLayout->addWidget(edit);
  subLayout->addWidget(button);

  auto* info = new WidgetInfo(this, prop, edit);
  connect(button, SIGNAL(clicked()), info, SLOT(ControlChanged()));
  children.emplace_back(info);

  *label = new QLabel(Utf8(obs_property_description(prop)));
#ifdef SORVI_LIVE_BUILD
  (*label)->setStyleSheet(properties_view::live::kLabelStyle);
#endif
  layout->addRow(*label, subLayout);
}

void OBSPropertiesView::AddInt(obs_property_t* prop, QFormLayout* layout, QLabel** label) {
  const obs_number_type numberType = obs_property_int_type(prop);
  const char* name = obs_property_name(prop);
  const int val = int(obs_data_get_int(settings, name));
  auto* subLayout = new QHBoxLayout();
  auto* spin = new QSpinBox();

  const bool enabled = obs_property_enabled(prop);
  spin->setEnabled(enabled);

  const int minVal = obs_property_int_min(prop);
  const int maxVal = obs_property_int_max(prop);
  const int stepVal = obs_property_int_step(prop);

  // The range is set before the value, so the stored value is clamped into the property's range
  // instead of the spin box's default 0 to 99.
  spin->setMinimum(minVal);
  spin->setMaximum(maxVal);
  spin->setSingleStep(stepVal);
  spin->setValue(val);

  auto* info = new WidgetInfo(this, prop, spin);
  children.emplace_back(info);

  if (numberType == OBS_NUMBER_SLIDER) {
    auto* slider = new QSlider();
    slider->setMinimum(minVal);
    slider->setMaximum(maxVal);
    slider->setPageStep(stepVal);
    slider->setValue(val);
    slider->setOrientation(Qt::Horizontal);
    slider->setEnabled(enabled);
    subLayout->addWidget(slider);

    // Slider and spin box drive each other. The loop ends because setValue emits nothing when the
    // value is unchanged. Only the spin box is wired to ControlChanged, so each change writes the
    // setting once.
    connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
    connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), slider, &QSlider::setValue);
  }

  connect(spin, SIGNAL(valueChanged(int)), info, SLOT(ControlChanged()));
  subLayout->addWidget(spin);

  *label = new QLabel(Utf8(obs_property_description(prop)));
  layout->addRow(*label, subLayout);
}

void OBSPropertiesView::AddFloat(obs_property_t* prop, QFormLayout* layout, QLabel** label) {
  const obs_number_type numberType = obs_property_float_type(prop);
  const char* name = obs_property_name(prop);
  const double val = obs_data_get_double(settings, name);
  auto* subLayout = new QHBoxLayout();
  auto* spin = new QDoubleSpinBox();

  const bool enabled = obs_property_enabled(prop);
  spin->setEnabled(enabled);

  const double minVal = obs_property_float_min(prop);
  const double maxVal = obs_property_float_max(prop);
  const double stepVal = obs_property_float_step(prop);

  spin->setMinimum(minVal);
  spin->setMaximum(maxVal);
  spin->setSingleStep(stepVal);
  spin->setValue(val);

  auto* info = new WidgetInfo(this, prop, spin);
  children.emplace_back(info);

  if (numberType == OBS_NUMBER_SLIDER) {
    // An unusable range, such as step 0, gets a warning and no slider, and the row still works
    // through the spin box.
    if (SliderRangeFits(minVal, maxVal, stepVal)) {
      auto* slider = new DoubleSlider();
      // The spin box has already clamped the stored value into the range.
      slider->setDoubleConstraints(minVal, maxVal, stepVal, spin->value());
      slider->setOrientation(Qt::Horizontal);
      slider->setEnabled(enabled);
      subLayout->addWidget(slider);

      connect(slider, &DoubleSlider::doubleValChanged, spin, &QDoubleSpinBox::setValue);
      connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), slider, &DoubleSlider::setDoubleVal);
    } else {
      blog(LOG_WARNING,
           "Properties view: float property '%s' has no usable slider range "
           "(min %g, max %g, step %g); showing the spin box alone",
           name, minVal, maxVal, stepVal);
    }
  }

  connect(spin, SIGNAL(valueChanged(double)), info, SLOT(ControlChanged()));
  subLayout->addWidget(spin);

  *label = new QLabel(Utf8(obs_property_description(prop)));
  layout->addRow(*label, subLayout);
}

// Clicking goes through ControlChanged to ButtonClicked. The description is the button text, so
// AddProperty adds no separate label.
QWidget* OBSPropertiesView::AddButton(obs_property_t* prop) {
  auto* button = new QPushButton(Utf8(obs_property_description(prop)));
  button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
  return NewWidget(prop, button, SIGNAL(clicked()));
}

void OBSPropertiesView::AddColor(obs_property_t* prop, QFormLayout* layout, QLabel*& label) {
  auto* button = new QPushButton;
  auto* colorLabel = new QLabel;
  const char* name = obs_property_name(prop);
  const long long val = obs_data_get_int(settings, name);
  const QColor color = ColorFromInt(val);

  const bool enabled = obs_property_enabled(prop);
  button->setEnabled(enabled);
  colorLabel->setEnabled(enabled);

  button->setText(Text("Basic.PropertiesWindow.SelectColor"));

  colorLabel->setFrameStyle(QFrame::Sunken | QFrame::Panel);
  // The label shows the color as #AARRGGBB text on that color. It is the bound widget, so
  // ColorChanged can update it after a pick.
  colorLabel->setText(color.name(QColor::HexArgb));
  colorLabel->setPalette(QPalette(color));
  colorLabel->setAutoFillBackground(true);
  colorLabel->setAlignment(Qt::AlignCenter);

  auto* subLayout = new QHBoxLayout;
  subLayout->setContentsMargins(0, 0, 0, 0);
  subLayout->addWidget(colorLabel);
  subLayout->addWidget(button);

  auto* info = new WidgetInfo(this, prop, colorLabel);
  connect(button, SIGNAL(clicked()), info, SLOT(ControlChanged()));
  children.emplace_back(info);

  label = new QLabel(Utf8(obs_property_description(prop)));
  layout->addRow(label, subLayout);
}

void OBSPropertiesView::AddFont(obs_property_t* prop, QFormLayout* layout, QLabel*& label) {
  const char* name = obs_property_name(prop);
  // font_obj is null when the setting holds no object. The font then stays the label's default,
  // and the text is built from empty face and style.
  OBSDataAutoRelease font_obj = obs_data_get_obj(settings, name);
  const char* face = obs_data_get_string(font_obj, "face");
  const char* style = obs_data_get_string(font_obj, "style");
  auto* button = new QPushButton;
  auto* fontLabel = new QLabel;

  const bool enabled = obs_property_enabled(prop);
  button->setEnabled(enabled);
  fontLabel->setEnabled(enabled);

  QFont font = fontLabel->font();
  MakeQFont(font_obj, font);

  button->setText(Text("Basic.PropertiesWindow.SelectFont"));

  fontLabel->setFrameStyle(QFrame::Sunken | QFrame::Panel);
  fontLabel->setFont(font);
  fontLabel->setText(QString("%1 %2").arg(Utf8(face), Utf8(style)));
  fontLabel->setAlignment(Qt::AlignCenter);

  auto* subLayout = new QHBoxLayout;
  subLayout->setContentsMargins(0, 0, 0, 0);
  subLayout->addWidget(fontLabel);
  subLayout->addWidget(button);

  auto* info = new WidgetInfo(this, prop, fontLabel);
  connect(button, SIGNAL(clicked()), info, SLOT(ControlChanged()));
  children.emplace_back(info);

  label = new QLabel(Utf8(obs_property_description(prop)));
  layout->addRow(label, subLayout);
}

void OBSPropertiesView::AddProperty(obs_property_t* property, QFormLayout* layout) {
  const char* name = obs_property_name(property);
  const obs_property_type propType = obs_property_get_type(property);

  // Hidden properties get no row at all. They stay in settings unchanged.
  if (!obs_property_visible(property))
    return;
  // Kinds outside bool (1) to frame rate (11) have no row.
  if (propType <= OBS_PROPERTY_INVALID || propType > OBS_PROPERTY_FRAME_RATE)
    return;

  QLabel* label = nullptr;
  QWidget* control = nullptr;
  bool warning = false;

  // Builders given the layout add their own row and set label through the pointer or reference.
  // Those returning a control leave the placing to the code below.
  switch (propType) {
    case OBS_PROPERTY_BOOL:
      control = AddCheckbox(property);
      break;
    case OBS_PROPERTY_INT:
      AddInt(property, layout, &label);
      break;
    case OBS_PROPERTY_FLOAT:
      AddFloat(property, layout, &label);
      break;
    case OBS_PROPERTY_TEXT:
      control = AddText(property, layout, label);
      break;
    case OBS_PROPERTY_PATH:
      AddPath(property, layout, &label);
      break;
    case OBS_PROPERTY_LIST:
      control = AddList(property, warning);
      break;
    case OBS_PROPERTY_COLOR:
      AddColor(property, layout, label);
      break;
    case OBS_PROPERTY_FONT:
      AddFont(property, layout, label);
      break;
    case OBS_PROPERTY_BUTTON:
      control = AddButton(property);
      break;
    case OBS_PROPERTY_EDITABLE_LIST:
      AddEditableList(property, layout, label);
      break;
    case OBS_PROPERTY_FRAME_RATE:
      AddFrameRate(property, warning, layout, label);
      break;
    default:
      break;
  }

  if (control) {
    if (!obs_property_enabled(property))
      control->setEnabled(false);
    // Checkbox and button show their description on the control itself, so only the other returned
    // controls get a separate label.
    if (propType != OBS_PROPERTY_BOOL && propType != OBS_PROPERTY_BUTTON) {
      label = new QLabel(Utf8(obs_property_description(property)));
#ifdef SORVI_LIVE_BUILD
      label->setStyleSheet(properties_view::live::kLabelStyle);
#endif
    }
  }

  // warning is raised only by AddList or AddFrameRate, and turns that row's label red.
  if (warning && label)
    label->setStyleSheet("QLabel { color: red; }");

  // A non-zero minSize gives every label the same width, so the controls line up in one column.
  if (label && minSize) {
    label->setMinimumWidth(minSize);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  }

  if (!control)
    return;

  layout->addRow(label, control);

  // Focus can be restored only to controls placed here. Rows that their builders placed themselves
  // never become lastWidget.
  if (!lastFocused.empty() && lastFocused == name)
    lastWidget = control;
}

void WidgetInfo::BoolChanged(const char* setting) {
  // The cast relies on the Add* builder having bound a QCheckBox for a bool property, as the other
  // *Changed casts rely on their own builders.
  auto* checkbox = static_cast<QCheckBox*>(widget);
  obs_data_set_bool(view->settings, setting, checkbox->checkState() == Qt::Checked);
}

void WidgetInfo::IntChanged(const char* setting) {
  auto* spin = static_cast<QSpinBox*>(widget);
  obs_data_set_int(view->settings, setting, spin->value());
}

void WidgetInfo::FloatChanged(const char* setting) {
  auto* spin = static_cast<QDoubleSpinBox*>(widget);
  obs_data_set_double(view->settings, setting, spin->value());
}

void WidgetInfo::TextChanged(const char* setting) {
  // Chooses the widget kind the same way AddText did: a QPlainTextEdit for multiline, and a
  // QLineEdit for every other kind, password included.
  const obs_text_type textType = obs_property_text_type(property);
  if (textType == OBS_TEXT_MULTILINE) {
    auto* edit = static_cast<QPlainTextEdit*>(widget);
    obs_data_set_string(view->settings, setting, edit->toPlainText().toUtf8().constData());
    return;
  }
  auto* edit = static_cast<QLineEdit*>(widget);
  obs_data_set_string(view->settings, setting, edit->text().toUtf8().constData());
}

bool WidgetInfo::PathChanged(const char* setting) {
  const char* desc = obs_property_description(property);
  const obs_path_type pathType = obs_property_path_type(property);
  const char* filter = obs_property_path_filter(property);
  const char* default_path = obs_property_path_default_path(property);
  QString path;

  // An unknown path type opens no dialog. It leaves path empty, as a cancelled dialog does, and
  // both end in false.
  if (pathType == OBS_PATH_DIRECTORY)
    path = QFileDialog::getExistingDirectory(view, Utf8(desc), Utf8(default_path),
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
  else if (pathType == OBS_PATH_FILE)
    path = QFileDialog::getOpenFileName(view, Utf8(desc), Utf8(default_path), Utf8(filter));
  else if (pathType == OBS_PATH_FILE_SAVE)
    path = QFileDialog::getSaveFileName(view, Utf8(desc), Utf8(default_path), Utf8(filter));

  if (path.isEmpty())
    return false;

  auto* edit = static_cast<QLineEdit*>(widget);
  edit->setText(path);
  // The text goes into the edit as chosen, but the setting uses the encoding IsImageSourceFile
  // picks.
  const QByteArray stored = view->IsImageSourceFile(setting) ? path.toLocal8Bit() : path.toUtf8();
  obs_data_set_string(view->settings, setting, stored.constData());
  return true;
}

bool WidgetInfo::ColorChanged(const char* setting) {
  const char* desc = obs_property_description(property);
  const long long val = obs_data_get_int(view->settings, setting);
  const QColor color = ColorFromInt(val);

  const QColorDialog::ColorDialogOptions options =
      QColorDialog::ShowAlphaChannel | QColorDialog::DontUseNativeDialog;
  // The dialog opens on the stored color with alpha editable. An invalid result means it was
  // cancelled, so nothing is written.
  const QColor chosen = QColorDialog::getColor(color, view, Utf8(desc), options);
  if (!chosen.isValid())
    return false;

  auto* label = static_cast<QLabel*>(widget);
  label->setText(chosen.name(QColor::HexArgb));
  label->setPalette(QPalette(chosen));
  obs_data_set_int(view->settings, setting, ColorToInt(chosen));
  return true;
}

bool WidgetInfo::FontChanged(const char* setting) {
  OBSDataAutoRelease font_obj = obs_data_get_obj(view->settings, setting);
  bool success = false;
  QFont font;

  // With no stored font object, the dialog starts from Qt's default font; otherwise it starts from
  // the stored one.
  if (!font_obj) {
    font = QFontDialog::getFont(&success, view);
  } else {
    MakeQFont(font_obj, font);
    font = QFontDialog::getFont(&success, font, view, QString(), QFontDialog::FontDialogOptions());
  }
  if (!success)
    return false;

  OBSDataAutoRelease newFont = obs_data_create();
  obs_data_set_string(newFont, "face", font.family().toUtf8().constData());
  obs_data_set_string(newFont, "style", font.styleName().toUtf8().constData());
  obs_data_set_int(newFont, "size", font.pointSize());
  // Any weight above Medium counts as bold. Any non-normal style, italic or oblique, counts as
  // italic.
  uint32_t flags = font.weight() > QFont::Medium ? OBS_FONT_BOLD : 0;
  flags |= font.style() != QFont::StyleNormal ? OBS_FONT_ITALIC : 0;
  flags |= font.underline() ? OBS_FONT_UNDERLINE : 0;
  flags |= font.strikeOut() ? OBS_FONT_STRIKEOUT : 0;
  obs_data_set_int(newFont, "flags", flags);

  auto* label = static_cast<QLabel*>(widget);
  label->setFont(font);
  label->setText(QString("%1 %2").arg(font.family(), font.styleName()));

  // The whole font object is replaced, so keys other than the four written here are not kept.
  obs_data_set_obj(view->settings, setting, newFont);
  return true;
}

void WidgetInfo::TogglePasswordText(bool show) {
  static_cast<QLineEdit*>(widget)->setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password);
}

void WidgetInfo::ButtonClicked() {
  // The button's callback reads the source's settings: a deferred view's
  // edits are stored there first (without an update), as the other edits
  // are handed over when made.
  if (view->obj && view->deferUpdate)
    StoreSourceSettings(static_cast<obs_source_t*>(view->obj), view->settings);
  // A true return asks for a rebuild. The rebuild is queued because it destroys this WidgetInfo,
  // which must not happen while this slot is still running.
  if (obs_property_button_clicked(property, view->obj)) {
    view->lastFocused = obs_property_name(property);
    QMetaObject::invokeMethod(view, "RefreshProperties", Qt::QueuedConnection);
  }
}

void WidgetInfo::ControlChanged() {
  const char* setting = obs_property_name(property);
  const obs_property_type propType = obs_property_get_type(property);

  // Plain edits always write and go on. Dialog-based kinds return early when nothing was chosen,
  // so no callback or Changed signal follows. Buttons and editable lists do not get here.
  switch (propType) {
    case OBS_PROPERTY_BOOL:
      BoolChanged(setting);
      break;
    case OBS_PROPERTY_INT:
      IntChanged(setting);
      break;
    case OBS_PROPERTY_FLOAT:
      FloatChanged(setting);
      break;
    case OBS_PROPERTY_TEXT:
      TextChanged(setting);
      break;
    case OBS_PROPERTY_LIST:
      ListChanged(setting);
      break;
    case OBS_PROPERTY_PATH:
      if (!PathChanged(setting))
        return;
      break;
    case OBS_PROPERTY_COLOR:
      if (!ColorChanged(setting))
        return;
      break;
    case OBS_PROPERTY_FONT:
      if (!FontChanged(setting))
        return;
      break;
    case OBS_PROPERTY_FRAME_RATE:
      if (!FrameRateChanged(setting))
        return;
      break;
    case OBS_PROPERTY_BUTTON:
      ButtonClicked();
      return;
    case OBS_PROPERTY_EDITABLE_LIST:
    default:
      return;
  }

  // Deferred views skip the per-edit update. Changed is still emitted, so listeners see every
  // edit.
  if (view->callback && !view->deferUpdate)
    view->callback(view->obj, view->settings);

  view->SignalChanged();

  // A true return from the property's modified callback means the list may have changed shape. The
  // rebuild is queued for the same reason as in ButtonClicked, and focus returns to this setting's
  // control.
  if (obs_property_modified(property, view->settings)) {
    view->lastFocused = setting;
    QMetaObject::invokeMethod(view, "RefreshProperties", Qt::QueuedConnection);
  }
}
