/*
 * Qt style sheets for the live look. Three bare declaration lists (view, label, path edit) style
 * whichever widget they are set on. The check box, browse button and list combo sheets use
 * selectors and pseudo-states to change colours or images on hover and press.
 */
#include "PropertiesViewStyles.h"

namespace properties_view::live {

const char* const kViewStyle = "background: #2C2D2F; color: rgba(255, 255, 255, 0.80);";

const char* const kLabelStyle = "font-size: 14px;color: rgba(255, 255, 255, 0.80); ";

// The pseudo-state is written "disable" on purpose: that is the rule the live
// look has always carried.
const char* const kCheckBoxStyle =
    "QCheckBox{spacing: 8px;font-size: 14px;color: rgba(255,255,255,0.8);}"
    "QCheckBox:disable{color: rgba(255,255,255,0.32);}"
    "QCheckBox::indicator{width: 16px;height: 16px;}"
    "QCheckBox::indicator:unchecked{image: url(:/res/images/checkBox.png);}"
    "QCheckBox::indicator:unchecked:hover{image: url(:/res/images/checkBoxHover.png);}"
    "QCheckBox::indicator:unchecked:pressed{image: url(:/res/images/checkBoxPressed.png);}"
    "QCheckBox::indicator:checked{image: url(:/res/images/checkBoxPressed.png);}"
    "QCheckBox::indicator:checked:hover{image: url(:/res/images/checkBoxPressed.png);}"
    "QCheckBox::indicator:checked:pressed{image: url(:/res/images/checkBoxHover.png);}";

const char* const kPathEditStyle =
    "background: rgba(255,255,255,0.04);border: 1px solid rgba(255, 255, 255, 0.12);"
    "border-radius: 3px;font-size: 14px;color: rgba(255, 255, 255, 0.80);";

const char* const kBrowseButtonStyle =
    "QPushButton{background: transparent;color: rgba(255,255,255,0.8);"
    "border: 1px solid rgba(255,255,255,0.32);border-radius: 3px;}"
    "QPushButton:hover{color: #4287CD;border: 1px solid #4287CD;}"
    "QPushButton:pressed{color: #2368AE;border: 1px solid #2368AE;}";

// The drop-down arrow image changes while the popup is open (:on). The popup's items get a minimum
// height, and the selected item is highlighted. The scroll bar rules narrow the vertical bar and
// give its add and sub line buttons zero height.
const char* const kListComboStyle =
    "QComboBox{background: rgba(255,255,255,0.04);border: 1px solid rgba(255, 255, 255, 0.12);"
    "border-radius: 3px;font-size: 14px;color: rgba(255, 255, 255, 0.80);}"
    "QComboBox::drop-down{subcontrol-origin: padding;subcontrol-position: top right;border: none;}"
    "QComboBox::down-arrow{image: url(:/res/images/icon_dropdown.png);}"
    "QComboBox::down-arrow:on{image: url(:/res/images/icon_packup.png);}"
    "QComboBox QAbstractItemView{background: rgba(255,255,255,0.04);}"
    "QComboBox QAbstractItemView::item{min-height: 28px;background: rgba(255,255,255,0.04);}"
    "QComboBox QAbstractItemView::item:selected{background: rgba(255,255,255,0.12);}"
    "QScrollBar:vertical{width: 4px;background: #2C2D2F;}"
    "QScrollBar::handle:vertical{background: rgba(255,255,255,0.12);min-height: 16px;border-radius: 2px;}"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical{height: 0px;}";

}  // namespace properties_view::live
