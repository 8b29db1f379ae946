// The live-only properties view's rotation row: two toggle buttons that ask
// for horizontal and vertical mirroring of the selected scene items. The
// view keeps what they ask for as two bits; the window applies it on OK.
// UI thread only.
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "PropertiesViewText.h"
#include "obs/base/switches.h"
#include "properties-view.hpp"

#ifdef SORVI_LIVE_BUILD

namespace {

// Bit masks within rotateStatus, one per button, so both can be set together. With both buttons
// on, rotateStatus is 3 and GetRotateStatus reports true for each.
constexpr int kHorizontalBit = 1;
constexpr int kVerticalBit = 2;

// Every button starts with this style. Its WidgetInfo then swaps between kOffStyle and kOnStyle on
// each click, so the look always follows that binding's rotateOn.
const char kOffStyle[] =
    "QPushButton{border-radius: 3px;background-color: rgba(255,255,255,0.0);color: rgba(255,255,255,0.8);border: "
    "1px solid rgba(255,255,255,0.32);}QPushButton:hover{border-radius: 3px;color: #4287CD;border: 1px solid "
    "#4287CD;}QPushButton:pressed{border-radius: 3px;color: #2368AE;border: 1px solid #2368AE;}";
const char kOnStyle[] =
    "QPushButton{background-color: #2877C7;border-radius: 3px;color: rgba(255, 255, 255, 0.8);}QPushButton:hover{"
    "background-color: #4287CD;border-radius: 3px;}QPushButton:disabled{background-color: "
    "#7EADDD;}QPushButton:pressed{background-color:  #2368AE;};";
const char kLabelStyle[] = "font-size: 14px;color: rgba(255, 255, 255, 0.80); ";

}  // namespace

// Each button gets its own WidgetInfo with no property, wired straight to a rotate slot rather
// than ControlChanged. The WidgetInfos go into children with the property bindings, so a refresh
// destroys them along with the form.
void OBSPropertiesView::AddRotate(obs_property_t*, QFormLayout* layout) {
  auto* row = new QHBoxLayout;
  auto* horizontal = new QPushButton(properties_view::Text("Basic.PropertiesView.ViewRoate.Horizontal"));
  auto* vertical = new QPushButton(properties_view::Text("Basic.PropertiesView.ViewRoate.Vertical"));
  horizontal->setObjectName("rotateHorizontalBtn");
  vertical->setObjectName("rotateVerticalBtn");
  // Button width depends on the locale switch: 90 px when it reads "en-US", otherwise 60. The
  // height is 28 in both cases.
  const bool english = switches::GetSwitchValue(switches::kLocale) == "en-US";
  for (QPushButton* button : {horizontal, vertical}) {
    button->setFixedSize(english ? 90 : 60, 28);
    button->setStyleSheet(kOffStyle);
    row->addWidget(button);
  }
  auto* horizontalInfo = new WidgetInfo(this, nullptr, horizontal);
  auto* verticalInfo = new WidgetInfo(this, nullptr, vertical);
  connect(horizontal, &QPushButton::clicked, horizontalInfo, &WidgetInfo::RotateHorizonal);
  connect(vertical, &QPushButton::clicked, verticalInfo, &WidgetInfo::RotateVertical);
  children.emplace_back(horizontalInfo);
  children.emplace_back(verticalInfo);
  auto* label = new QLabel(properties_view::Text("Basic.PropertiesView.ViewRoate"));
  label->setStyleSheet(kLabelStyle);
  layout->addRow(label, row);
}

// Sets or clears only the horizontal bit and leaves the vertical one alone. For example, status 2
// with on=true becomes 3, and on=false then brings it back to 2.
void OBSPropertiesView::SetRotateStatusHorizonal(bool on) {
  rotateStatus = on ? (rotateStatus | kHorizontalBit) : (rotateStatus & ~kHorizontalBit);
}

void OBSPropertiesView::SetRotateStatusVertical(bool on) {
  rotateStatus = on ? (rotateStatus | kVerticalBit) : (rotateStatus & ~kVerticalBit);
}

// Splits the bits back into two flags for whoever applies the mirroring. When no button has been
// pressed, both come out false.
void OBSPropertiesView::GetRotateStatus(bool& horizontal, bool& vertical) const {
  horizontal = (rotateStatus & kHorizontalBit) != 0;
  vertical = (rotateStatus & kVerticalBit) != 0;
}

// Flips this binding's own rotateOn, restyles its button to match and reports the new state to the
// view. The button's look and the bit move together on every click.
void WidgetInfo::RotateHorizonal() {
  rotateOn = !rotateOn;
  widget->setStyleSheet(rotateOn ? kOnStyle : kOffStyle);
  view->SetRotateStatusHorizonal(rotateOn);
}

void WidgetInfo::RotateVertical() {
  rotateOn = !rotateOn;
  widget->setStyleSheet(rotateOn ? kOnStyle : kOffStyle);
  view->SetRotateStatusVertical(rotateOn);
}

#endif  // SORVI_LIVE_BUILD
