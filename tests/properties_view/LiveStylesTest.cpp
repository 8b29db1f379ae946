// What the live-only build changes in the properties view: style sheets,
// form spacing, sizes, the list combo boxes and the rotation hook.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>

#include <memory>

#include "OBSFrameRatePropertyWidget.h"
#include "PropertiesViewStyles.h"
#include "PropertiesViewTestEnv.h"
#include "properties_test_module.h"
#include "SourceSettings.h"

using namespace pv_test;

#ifndef SORVI_LIVE_BUILD
#error "compiled only into the live-build test program"
#endif

namespace {

// Reload callback for the view: the object pointer it receives is the source the view was built
// with, cast back so libobs can list that source's properties.
obs_properties_t* SourceProperties(void* obj) { return obs_source_properties(static_cast<obs_source_t*>(obj)); }

// Keeps the source, its settings and the view together; members are destroyed in reverse order, so
// the view goes first, then the settings, then the source.
struct ViewWithSource {
  OBSSourceAutoRelease source;
  OBSDataAutoRelease settings;
  std::unique_ptr<OBSPropertiesView> view;
};

// Builds a private source of the test module's type and a view over that source's settings, with
// label minimum size 0 and the given rotation flag.
ViewWithSource OpenLive(bool rotation = false) {
  ViewWithSource v;
  v.source = obs_source_create_private(kSourceId, "pv live", nullptr);
  v.settings = obs_source_get_settings(v.source);
  v.view = std::make_unique<OBSPropertiesView>(OBSData(v.settings.Get()), v.source.Get(), SourceProperties,
                                               UpdateSourceSettingsOf, 0, rotation);
  return v;
}

// Turns the style constants, which are UTF-8 C strings, into QString so they compare directly with
// styleSheet().
QString Text(const char* s) { return QString::fromUtf8(s); }

}  // namespace

// The style sheets given word for word, and the parts of the described ones.
TEST(LiveBuild, StyleSheetsAsWritten) {
  ViewWithSource v = OpenLive();
  OBSPropertiesView* view = v.view.get();

  // One comparison: the name printed on failure, the sheet read from a widget of the live view,
  // and the sheet it must equal.
  struct Case {
    const char* what;
    QString actual;
    QString expected;
  };
  // The first four entries check literal sheets. The last three only check that each widget
  // carries the shared constant; the Parts table below checks what those constants contain.
  const Case exact[] = {
      {"view", view->styleSheet(), "background: #2C2D2F; color: rgba(255, 255, 255, 0.80);"},
      {"label", FindRow(view, "Text").label->styleSheet(), "font-size: 14px;color: rgba(255, 255, 255, 0.80); "},
      {"path label", FindRow(view, "Path file").label->styleSheet(),
       "font-size: 14px;color: rgba(255, 255, 255, 0.80); "},
      {"path edit", FieldWidget<QLineEdit>(view, "Path file")->styleSheet(),
       "background: rgba(255,255,255,0.04);border: 1px solid rgba(255, 255, 255, 0.12);border-radius: 3px;"
       "font-size: 14px;color: rgba(255, 255, 255, 0.80);"},
      {"check box", FindRow(view, "Bool").field->widget()->styleSheet(), Text(properties_view::live::kCheckBoxStyle)},
      {"browse", FieldWidget<QPushButton>(view, "Path file")->styleSheet(),
       Text(properties_view::live::kBrowseButtonStyle)},
      {"list combo", FieldWidget<QComboBox>(view, "List string")->styleSheet(),
       Text(properties_view::live::kListComboStyle)},
  };
  // EXPECT rather than ASSERT, so every mismatched sheet is reported in one run, each tagged with
  // its name.
  for (const Case& c : exact)
    EXPECT_EQ(c.actual, c.expected) << c.what;

  // A style constant and the declarations it must contain. This checks selected rules without
  // fixing the whole text of the sheet.
  struct Parts {
    const char* what;
    const char* sheet;
    std::vector<const char*> parts;
  };
  const Parts described[] = {
      {"check box",
       properties_view::live::kCheckBoxStyle,
       {"spacing: 8px", "font-size: 14px", "color: rgba(255,255,255,0.8)", "QCheckBox:disable{color: rgba(255,255,255,0.32);}",
        "width: 16px;height: 16px", "indicator:unchecked{image: url(:/res/images/checkBox.png);}",
        "indicator:unchecked:hover{image: url(:/res/images/checkBoxHover.png);}",
        "indicator:checked:pressed{image: url(:/res/images/checkBoxHover.png);}",
        "indicator:unchecked:pressed{image: url(:/res/images/checkBoxPressed.png);}",
        "indicator:checked{image: url(:/res/images/checkBoxPressed.png);}",
        "indicator:checked:hover{image: url(:/res/images/checkBoxPressed.png);}"}},
      {"browse",
       properties_view::live::kBrowseButtonStyle,
       {"background: transparent", "color: rgba(255,255,255,0.8)", "border: 1px solid rgba(255,255,255,0.32)",
        "border-radius: 3px", "hover{color: #4287CD;border: 1px solid #4287CD;}",
        "pressed{color: #2368AE;border: 1px solid #2368AE;}"}},
      {"list combo",
       properties_view::live::kListComboStyle,
       {"background: rgba(255,255,255,0.04)", "border: 1px solid rgba(255, 255, 255, 0.12)", "border-radius: 3px",
        "font-size: 14px", "color: rgba(255, 255, 255, 0.80)", "subcontrol-position: top right", "border: none",
        "image: url(:/res/images/icon_dropdown.png)", "down-arrow:on{image: url(:/res/images/icon_packup.png);}",
        "min-height: 28px", "item:selected{background: rgba(255,255,255,0.12);}", "width: 4px;background: #2C2D2F",
        "handle:vertical{background: rgba(255,255,255,0.12);min-height: 16px;border-radius: 2px;}",
        "add-line:vertical, QScrollBar::sub-line:vertical{height: 0px;}"}},
  };
  // contains() is a plain substring match, so a part such as "border: none" passes wherever it
  // appears in the sheet, not only in the rule it belongs to.
  for (const Parts& p : described)
    for (const char* part : p.parts)
      EXPECT_TRUE(QString::fromUtf8(p.sheet).contains(QString::fromUtf8(part))) << p.what << ": " << part;

  // The images the style sheets name are resources of the program.
  for (const char* image : {":/res/images/checkBox.png", ":/res/images/checkBoxHover.png",
                            ":/res/images/checkBoxPressed.png", ":/res/images/icon_dropdown.png",
                            ":/res/images/icon_packup.png"})
    EXPECT_FALSE(QImage(QString::fromUtf8(image)).isNull()) << image;
}

// The live build fixes control heights at 28 and form spacing at 12. Shared controls such as the
// editable list and the frame-rate box are left alone.
TEST(LiveBuild, SpacingAndSizes) {
  ViewWithSource v = OpenLive();
  OBSPropertiesView* view = v.view.get();
  // Form returns the view's form layout; its spacing covers both the gap between rows and the gap
  // between label and field.
  EXPECT_EQ(Form(view)->spacing(), 12);

  auto* pathEdit = FieldWidget<QLineEdit>(view, "Path file");
  EXPECT_EQ(pathEdit->minimumHeight(), 28);
  EXPECT_EQ(pathEdit->maximumHeight(), 28);
  auto* browse = FieldWidget<QPushButton>(view, "Path file");
  EXPECT_EQ(browse->minimumSize(), QSize(60, 28));
  // Equal minimum and maximum sizes pin the browse button at 60 by 28.
  EXPECT_EQ(browse->maximumSize(), QSize(60, 28));

  for (const char* row : {"List int", "List string", "List string editable"}) {
    SCOPED_TRACE(row);
    auto* combo = FieldWidget<QComboBox>(view, row);
    // ASSERT returns from the whole test body, not just from this iteration, so a missing combo
    // skips the rows after it.
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->minimumHeight(), 28);
    EXPECT_EQ(combo->maximumHeight(), 28);
    // view() returns a QAbstractItemView; qobject_cast yields null if the popup is not a
    // QListView, and the assert stops before contentsMargins() is read from it.
    auto* popup = qobject_cast<QListView*>(combo->view());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->contentsMargins(), QMargins(1, 1, 1, 1));
  }

  // Editable lists and frame rates keep the shared look.
  EXPECT_EQ(FieldWidget<QListWidget>(view, "Editable strings")->styleSheet(), "");
  auto* rate = FieldWidget<OBSFrameRatePropertyWidget>(view, "Frame rate");
  EXPECT_EQ(rate->simpleFPS->styleSheet(), "");
  // The frame-rate combo must not get the live 28-pixel height cap.
  EXPECT_NE(rate->simpleFPS->maximumHeight(), 28);
}

namespace {

// Subclass that counts hook calls and adds a row whose label text is "Rotation", so the test can
// tell whether the hook ran and where its row landed.
class RotationView : public OBSPropertiesView {
 public:
  RotationView(OBSData settings, void* obj, PropertiesReloadCallback reload, PropertiesUpdateCallback update,
               int minSize, bool rotation)
      : OBSPropertiesView(settings, obj, reload, update, minSize, rotation) {
    // The base constructor's build reaches only the base hook.
    RefreshProperties();
  }
  // Member initialisers run after the base constructor returns, so this counter is zero when the
  // rebuild in the constructor body starts, whatever the base build did.
  int hookRuns = 0;

 protected:
  // The view calls this after adding the property rows. The added label pair becomes a row that
  // Rows() reports with the text "Rotation".
  void AddRowsAfterProperties(QFormLayout* layout) override {
    ++hookRuns;
    layout->addRow(new QLabel("Rotation"), new QLabel("hook"));
  }
};

}  // namespace

// Both flag values share one source and settings object. Each view is destroyed at the end of its
// iteration, before the next one is built.
TEST(LiveBuild, RotationFlagRunsTheHookAfterTheLastRow) {
  OBSSourceAutoRelease source = obs_source_create_private(kSourceId, "pv live rotation", nullptr);
  OBSDataAutoRelease settings = obs_source_get_settings(source);
  for (const bool rotation : {true, false}) {
    SCOPED_TRACE(rotation);
    RotationView view(OBSData(settings.Get()), source.Get(), SourceProperties, UpdateSourceSettingsOf, 0, rotation);
    EXPECT_EQ(view.ShowRotation(), rotation);
    const std::vector<Row> rows = Rows(&view);
    ASSERT_FALSE(rows.empty());
    // "Frame rate" is the module's last visible property, so without the hook the list ends there.
    EXPECT_EQ(rows.back().text, rotation ? "Rotation" : "Frame rate");
    // Exactly one run when the flag is on: the build inside the base constructor cannot dispatch
    // to this override, and the counter starts after it.
    EXPECT_EQ(view.hookRuns, rotation ? 1 : 0);
  }
  // The type-id variant has the flag off.
  OBSPropertiesView typed(OBSData(settings.Get()), "rtmp_custom",
                          [](void* t) { return obs_get_service_properties(static_cast<const char*>(t)); }, 170);
  EXPECT_FALSE(typed.ShowRotation());
}
