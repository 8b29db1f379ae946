// Style sheet pieces shared by the dark frameless dialogs of sorvi-live.
#pragma once

namespace live_dialog_style {

// First in every dialog's sheet: the dialog's own rules reach every part of
// it whatever the application's theme gives widgets. Nothing inside paints a
// background the dialog does not name, text is white unless a rule says
// otherwise, and the pop-ups its fields open (menus, lists) keep the dark
// ground.
inline constexpr const char kGround[] =
    "QWidget{background:transparent;color:#FFFFFF;}"
    "QMenu,QAbstractItemView,QComboBoxPrivateContainer{background:#2C2D2F;}";

// Title bar, title, OK/Cancel and the two close buttons.
inline constexpr const char kFrameParts[] =
    "#titleWidget{background:#1E2022;border-top-left-radius:3px;border-top-right-radius:3px;}"
    "QLabel#title,QLabel#info{font-size:14px;color:rgba(255,255,255,0.80);}"
    "QPushButton#okBtn,QPushButton#btnDone{background:#2877C7;border:none;border-radius:3px;"
    "color:rgba(255,255,255,0.8);}"
    "QPushButton#okBtn:hover,QPushButton#btnDone:hover{background:#4287CD;}"
    "QPushButton#okBtn:disabled,QPushButton#btnDone:disabled{background:#7EADDD;}"
    "QPushButton#okBtn:pressed,QPushButton#btnDone:pressed{background:#2368AE;}"
    "QPushButton#cancelBtn,QPushButton#btnShare,QPushButton#btnDetail{background:transparent;"
    "border:1px solid rgba(255,255,255,0.32);border-radius:3px;color:rgba(255,255,255,0.8);}"
    "QPushButton#cancelBtn:hover,QPushButton#btnShare:hover,QPushButton#btnDetail:hover{"
    "color:#4287CD;border-color:#4287CD;}"
    "QPushButton#cancelBtn:pressed,QPushButton#btnShare:pressed,QPushButton#btnDetail:pressed{"
    "color:#2368AE;border-color:#2368AE;}"
    "QPushButton#closeBtn{border:none;background-image:url(:/res/images/close_normal.png);"
    "background-position:center;background-repeat:no-repeat;}"
    "QPushButton#closeBtn:hover{background-image:url(:/res/images/close_hover.png);}"
    "QPushButton#pushbt_main_close_mac{border-image:url(:/res/images/icon_normal_shut.png);}"
    "QPushButton#pushbt_main_close_mac:hover{border-image:url(:/res/images/icon_hover_shut.png);}"
    "QPushButton#pushbt_main_close_mac:pressed{border-image:url(:/res/images/icon_click_shut.png);}";

}  // namespace live_dialog_style
