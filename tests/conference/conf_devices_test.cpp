// The conference's device pop-up lists and device test window under a real X
// server, with the real conference manager, the conference library in-process
// (its trace shows every call the windows cause), the fake host and the
// manager's main-window double. Each case runs in a process and an X server
// of its own (see CMakeLists.txt): the manager is a process-wide object.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <rapidjson/document.h>

#include <map>
#include <string>
#include <vector>

#include "CConfDeviceDetectWindow.h"
#include "CConfDeviceList.h"
#include "CConfView.h"
#include "RenderView.h"
#include "conf_windows_fixture.h"
#include "ui_CConfDeviceDetectWindow.h"

using namespace conf_windows_test;

namespace {

// Microphones mic1..mic3 with the second in use, two speakers both marked
// (the last marked one counts), two cameras in red and green.
const char* const kDevices = R"({"token":"tok",
  "self":{"uid":"me","camera":{"stream":"self-cam","width":64,"height":36,"color":"#0000ff"}},
  "devices":{
    "microphone":[{"id":"mic1","name":"Mic One"},{"id":"mic2","name":"Mic Two","select":true,"level":0},
                  {"id":"mic3","name":"Mic Three"}],
    "speaker":[{"id":"spk1","name":"Speaker One","select":true},{"id":"spk2","name":"Speaker Two","select":true}],
    "camera":[{"id":"cam1","name":"Red Camera","select":true,"color":"#ff0000"},
              {"id":"cam2","name":"Green Camera","color":"#00ff00"}]}})";

// No device of any kind.
const char* const kNoDevices = R"({"token":"tok",
  "self":{"uid":"me","camera":{"stream":"self-cam","width":64,"height":36,"color":"#0000ff"}},
  "devices":{"microphone":[],"speaker":[],"camera":[]}})";

class ConfDevicesTest : public ConfWindowsTest {
 protected:
  IConfClient* client() { return mgr->ClientForTesting(); }

  // The library calls of `op` so far, each as "key=value;..." of its
  // arguments in their order.
  std::vector<std::string> Calls(const std::string& op, const char* kind = "call") {
    std::vector<std::string> out;
    for (const auto& line : quorel_control::TraceLines(client())) {
      rapidjson::Document d;
      d.Parse(line.c_str());
      if (d.HasParseError() || !d.IsObject() || !d.HasMember("kind") || !d.HasMember("op")) continue;
      if (std::string(d["kind"].GetString()) != kind || op != d["op"].GetString()) continue;
      std::string args;
      auto it = d.FindMember("args");
      if (it != d.MemberEnd() && it->value.IsObject()) {
        for (auto& m : it->value.GetObject()) {
          args += std::string(m.name.GetString()) + "=";
          if (m.value.IsString())
            args += m.value.GetString();
          else if (m.value.IsBool())
            args += m.value.GetBool() ? "true" : "false";
          else if (m.value.IsInt64())
            args += std::to_string(m.value.GetInt64());
          else if (m.value.IsNull())
            args += "null";
          args += ";";
        }
      }
      out.push_back(args);
    }
    return out;
  }

  bool WaitForCall(const std::string& op, const std::string& args) {
    return RunLoopUntil(
        [&] {
          for (const auto& c : Calls(op))
            if (c == args) return true;
          return false;
        },
        kWait);
  }

  // A real click of the left button in the middle of `w`.
  bool ClickAt(QWidget* w, QPoint local, const std::function<bool()>& done) {
    if (!PointTo(w, local, [&] { return QApplication::widgetAt(QCursor::pos()) != nullptr; })) return false;
    pointer.Press();
    pointer.Release();
    return RunLoopUntil(done, kWait);
  }

  // The test window under a shown top-level window, shown and filled as the
  // main window does it.
  CConfDeviceDetectWindow* ShownTestWindow() {
    QWidget* main = Window(QSize(800, 600), QPoint(20, 20));
    if (!ShowActive(main)) return nullptr;
    auto* window = new CConfDeviceDetectWindow(main);
    window->move(60, 40);
    window->show();
    if (!RunLoopUntil([&] { return window->isVisible(); }, kWait)) return nullptr;
    window->UpdateDeviceInfo();
    return window;
  }

  // The library's name of the preview tile's view, from the first preview
  // the window started.
  std::string PreviewViewName() {
    std::string name;
    RunLoopUntil(
        [&] {
          const auto calls = Calls("StartCameraPreview");
          if (calls.empty()) return false;
          const size_t at = calls.front().find("view=");
          if (at == std::string::npos) return false;
          name = calls.front().substr(at + 5, calls.front().find(';', at) - at - 5);
          return true;
        },
        kWait);
    return name;
  }

  static std::vector<std::pair<QString, QString>> Items(QComboBox* combo) {
    std::vector<std::pair<QString, QString>> out;
    for (int i = 0; i < combo->count(); ++i) out.emplace_back(combo->itemText(i), combo->itemData(i).toString());
    return out;
  }

  static QString Text(const char* key) { return QString::fromStdString(ConfText(key)); }
};

using Pairs = std::vector<std::pair<QString, QString>>;

// ------------------------------------------------------------ pop-up list

TEST_F(ConfDevicesTest, PopupRowsCheckMarkSelectionTestRowAndLeave) {
  Start(false, kDevices);
  QWidget* main = Window(QSize(600, 400), QPoint(100, 300));
  ASSERT_TRUE(ShowActive(main));
  CConfDeviceList list(main);
  EXPECT_FALSE(list.Popup()->isVisible());
  EXPECT_EQ(list.Popup()->parentWidget(), main);
  EXPECT_TRUE(list.Popup()->windowFlags() & Qt::FramelessWindowHint);

  list.Init(CONF_DEVICE_MICROPHONE);
  ASSERT_EQ(list.RowCount(), 4);
  ASSERT_EQ(list.List()->count(), 4);
  const QStringList names{"Mic One", "Mic Two", "Mic Three", Text("Conf.DeviceDetect")};
  for (int row = 0; row < 4; ++row) {
    EXPECT_EQ(list.NameLabel(row)->text(), names[row]) << row;
    EXPECT_EQ(list.List()->item(row)->sizeHint(), QSize(158, 36)) << row;
    EXPECT_EQ(list.CheckLabel(row)->text(), QString(QChar(0xE99F))) << row;
  }
  auto marks = [&] {
    std::string m;
    for (int row = 0; row < list.RowCount(); ++row) m += list.CheckLabel(row)->isHidden() ? '-' : 'x';
    return m;
  };
  EXPECT_EQ(marks(), "-x--");

  // Shown with its bottom edge on the anchor: 4 rows of 36 above it.
  const QPoint anchor = main->mapToGlobal(QPoint(200, 350));
  list.ShowDeviceList(anchor);
  ASSERT_TRUE(RunLoopUntil([&] { return list.Popup()->isVisible(); }, kWait));
  EXPECT_EQ(list.Geometry(), QRect(anchor.x(), anchor.y() - 144, 158, 144));
  EXPECT_TRUE(RunLoopUntil(
      [&] { return list.Popup()->windowHandle() && list.Popup()->windowHandle()->geometry() == list.Geometry(); },
      kWait));
  EXPECT_TRUE(list.CheckLabel(1)->isVisible());

  // A real click on the first row moves the mark and selects mic1.
  QListWidget* rows = list.List();
  ASSERT_TRUE(ClickAt(rows->viewport(), rows->visualItemRect(rows->item(0)).center(), [&] { return marks() == "x---"; }))
      << marks();
  EXPECT_TRUE(WaitForCall("SelectDevice", "type=1;device_id=mic1;"));
  EXPECT_EQ(Calls("SelectDevice").size(), 1u);
  EXPECT_TRUE(list.Popup()->isVisible());  // it stays open
  // The row under the pointer is lighter than the others.
  EXPECT_TRUE(RunLoopUntil(
      [&] {
        const QImage image = Grab(list.Popup());
        return qGray(At(image, 100, 4)) > qGray(At(image, 100, 72 + 4)) + 20;
      },
      kWait));

  // The test row asks the main window for the test window and changes no mark.
  ASSERT_TRUE(ClickAt(rows->viewport(), rows->visualItemRect(rows->item(3)).center(),
                      [&] { return main_window.Count("ShowDeviceDetectWindow:1") == 1; }));
  EXPECT_EQ(marks(), "x---");
  EXPECT_EQ(Calls("SelectDevice").size(), 1u);

  // The pointer leaving the pop-up hides it at once.
  ASSERT_TRUE(list.Popup()->isVisible());
  ASSERT_TRUE(list.Geometry().contains(QCursor::pos()));
  QCursor::setPos(anchor + QPoint(300, 30));
  EXPECT_TRUE(RunLoopUntil([&] { return !list.Popup()->isVisible(); }, kWait));

  // Init rebuilds from the library's current state: mic1 is now in use.
  list.Init(CONF_DEVICE_MICROPHONE);
  EXPECT_EQ(list.RowCount(), 4);
  EXPECT_EQ(marks(), "x---");
  list.ShowDeviceList(anchor);
  ASSERT_TRUE(RunLoopUntil([&] { return list.Popup()->isVisible(); }, kWait));
  list.HideDeviceList();
  EXPECT_FALSE(list.Popup()->isVisible());
  // Losing the focus hides it as well.
  list.ShowDeviceList(anchor);
  ASSERT_TRUE(RunLoopUntil([&] { return list.Popup()->isVisible(); }, kWait));
  QFocusEvent focus_out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QApplication::sendEvent(list.Popup(), &focus_out);
  EXPECT_FALSE(list.Popup()->isVisible());

  // A main window that goes while its own list is shown under the pointer.
  auto* other = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
  other->setGeometry(QRect(QPoint(800, 300), QSize(300, 300)));
  ASSERT_TRUE(ShowActive(other));
  auto* owned = new CConfDeviceList(other);
  owned->Init(CONF_DEVICE_MICROPHONE);
  owned->ShowDeviceList(other->mapToGlobal(QPoint(10, 250)));
  ASSERT_TRUE(RunLoopUntil([&] { return owned->Popup()->isVisible(); }, kWait));
  ASSERT_TRUE(PointTo(owned->Popup(), QPoint(20, 20), [&] { return owned->Popup()->underMouse(); }));
  QPointer<QDialog> popup = owned->Popup();
  QPointer<CConfDeviceList> owned_guard = owned;
  delete other;
  EXPECT_TRUE(popup.isNull());
  EXPECT_TRUE(owned_guard.isNull());
}

TEST_F(ConfDevicesTest, PopupWithoutDevicesHoldsTheTestRowAndNamesArePlainAndElided) {
  const char* script = R"({"token":"tok","devices":{"microphone":[],
    "camera":[{"id":"c1","name":"<b>Bold</b> &amp; camera","select":true},
              {"id":"c2","name":"A camera with a name much too long for the small pop-up row"}]}})";
  Start(false, script);
  QWidget* main = Window(QSize(600, 400), QPoint(100, 300));
  // A main window whose style gives every widget another font.
  main->setStyleSheet("QWidget {font-family: serif; font-size: 22px;}");
  ASSERT_TRUE(ShowActive(main));
  CConfDeviceList list(main);

  list.Init(CONF_DEVICE_MICROPHONE);
  ASSERT_EQ(list.RowCount(), 1);
  EXPECT_EQ(list.NameLabel(0)->text(), Text("Conf.DeviceDetect"));
  EXPECT_TRUE(list.CheckLabel(0)->isHidden());
  const QPoint anchor = main->mapToGlobal(QPoint(10, 200));
  list.ShowDeviceList(anchor);
  ASSERT_TRUE(RunLoopUntil([&] { return list.Popup()->isVisible(); }, kWait));
  EXPECT_EQ(list.Geometry(), QRect(anchor.x(), anchor.y() - 36, 158, 36));
  // Clicking the only row never selects a device.
  list.OnItemClicked(list.List()->item(0));
  EXPECT_EQ(main_window.Count("ShowDeviceDetectWindow:1"), 1);
  list.OnItemClicked(nullptr);
  EXPECT_EQ(main_window.Count("ShowDeviceDetectWindow:1"), 1);
  EXPECT_TRUE(Calls("SelectDevice").empty());

  list.Init(CONF_DEVICE_CAMERA);
  ASSERT_EQ(list.RowCount(), 3);
  QLabel* html = list.NameLabel(0);
  EXPECT_EQ(html->textFormat(), Qt::PlainText);
  EXPECT_TRUE(html->text().startsWith("<b>Bold</b>"));
  // Elided at the right, measured with the font the label is drawn with
  // once shown in the pop-up (the window's style does not reach it).
  list.ShowDeviceList(anchor);
  ASSERT_TRUE(RunLoopUntil([&] { return list.Popup()->isVisible(); }, kWait));
  EXPECT_EQ(list.Geometry().height(), 108);
  QLabel* long_name = list.NameLabel(1);
  EXPECT_TRUE(long_name->text().endsWith(QChar(0x2026))) << long_name->text().toStdString();
  EXPECT_TRUE(long_name->text().startsWith("A camera"));
  EXPECT_EQ(long_name->font().pixelSize(), 12);
  EXPECT_LE(long_name->fontMetrics().horizontalAdvance(long_name->text()), 120);
  EXPECT_EQ(long_name->width(), 120);
  EXPECT_EQ(list.CheckLabel(0)->font().family(), "kxiconfont");
  EXPECT_EQ(list.CheckLabel(0)->font().pixelSize(), 16);
}

// ------------------------------------------------------- device test window

TEST_F(ConfDevicesTest, TestWindowFormAndFilling) {
  Start(false, kDevices);
  CConfDeviceDetectWindow* window = ShownTestWindow();
  ASSERT_NE(window, nullptr);
  const std::string v = PreviewViewName();
  ASSERT_FALSE(v.empty());
  Ui::ConfDeviceDetect* ui = window->Form();
  EXPECT_EQ(window->size(), QSize(552, 580));
  EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(window->testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_EQ(ui->labelCameraAlert->text(), QString(QChar(0xEBBC)));
  EXPECT_EQ(ui->labelSpeakerIcon->text(), QString(QChar(0xE6BC)));
  EXPECT_EQ(ui->progressMic->minimum(), 0);
  EXPECT_EQ(ui->progressMic->maximum(), 32768);
  EXPECT_FALSE(ui->progressMic->isTextVisible());
  EXPECT_EQ(window->windowTitle(), "HoverTips");  // no translator in this test
  EXPECT_EQ(window->LevelTimer()->parent(), window);
  // Each choice has a list view of its own (the item style needs one).
  for (QComboBox* combo : {ui->comboCamera, ui->comboMic, ui->comboSpeaker})
    EXPECT_EQ(combo->view()->metaObject(), &QListView::staticMetaObject) << combo->objectName().toStdString();
  EXPECT_EQ(ui->comboCamera->toolTip(), "Conf.DeviceDetect.SelectCamera");
  // The preview tile sits in the preview label at its size.
  CConfView* preview = window->PreviewTile();
  EXPECT_EQ(preview->Type(), DevicePreview);
  EXPECT_EQ(preview->parentWidget(), ui->labelCameraPreview);
  EXPECT_EQ(window->GetPreviewWId(), preview->GetViewWId());
  EXPECT_TRUE(RunLoopUntil([&] { return preview->FrameView()->size() == QSize(160, 90); }, kWait));

  // Every kind holds the library's devices with the one in use current.
  EXPECT_EQ(Items(ui->comboCamera), (Pairs{{"Red Camera", "cam1"}, {"Green Camera", "cam2"}}));
  EXPECT_EQ(ui->comboCamera->currentIndex(), 0);
  EXPECT_EQ(Items(ui->comboMic), (Pairs{{"Mic One", "mic1"}, {"Mic Two", "mic2"}, {"Mic Three", "mic3"}}));
  EXPECT_EQ(ui->comboMic->currentIndex(), 1);
  EXPECT_EQ(ui->comboSpeaker->currentIndex(), 1);  // the last of two marked ones
  for (QComboBox* combo : {ui->comboCamera, ui->comboMic, ui->comboSpeaker}) EXPECT_TRUE(combo->isEnabled());
  for (QWidget* w : {static_cast<QWidget*>(ui->labelCameraAlert), static_cast<QWidget*>(ui->labelNoCamera),
                     static_cast<QWidget*>(ui->labelMicAlert), static_cast<QWidget*>(ui->labelNoMic),
                     static_cast<QWidget*>(ui->labelSpeakerAlert), static_cast<QWidget*>(ui->labelNoSpeaker)})
    EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
  EXPECT_TRUE(preview->isVisible());
  EXPECT_TRUE(ui->checkboxMirror->isChecked());
  EXPECT_EQ(ui->okBtn->text(), Text("Done"));
  ASSERT_TRUE(WaitForCall("StartCameraPreview", "device_id=cam1;view=" + v + ";mirror=true;"));

  // A refill after the library's devices changed: the current items move,
  // and still nothing is selected.
  ASSERT_TRUE(quorel_control::RunEvent(client(), R"({"kind":"devices","value":{
      "microphone":[{"id":"mic1","name":"Mic One"},{"id":"mic3","name":"Mic Three","select":true}],
      "camera":[{"id":"cam1","name":"Red Camera"},{"id":"cam2","name":"Green Camera","select":true,"color":"#00ff00"},
                {"id":"cam3","name":"A camera whose name is far too long for the choice box of the window"}]}})"));
  mgr->MirrorCamera(false);
  window->UpdateDeviceInfo();
  EXPECT_EQ(ui->comboMic->currentIndex(), 1);
  EXPECT_EQ(ui->comboMic->currentData().toString(), "mic3");
  EXPECT_EQ(ui->comboCamera->currentData().toString(), "cam2");
  EXPECT_FALSE(ui->checkboxMirror->isChecked());
  const QString elided = ui->comboCamera->itemText(2);
  EXPECT_TRUE(elided.endsWith(QChar(0x2026))) << elided.toStdString();
  EXPECT_LE(QFontMetrics(ui->comboCamera->font()).horizontalAdvance(elided), 280 - 26);
  EXPECT_EQ(ui->comboCamera->itemData(2).toString(), "cam3");
  ASSERT_TRUE(WaitForCall("StartCameraPreview", "device_id=cam2;view=" + v + ";mirror=false;"));
  EXPECT_TRUE(Calls("SelectDevice").empty());
}

TEST_F(ConfDevicesTest, TestWindowWithoutDevices) {
  Start(false, kNoDevices);
  CConfDeviceDetectWindow* window = ShownTestWindow();
  ASSERT_NE(window, nullptr);
  const std::string v = PreviewViewName();
  ASSERT_FALSE(v.empty());
  Ui::ConfDeviceDetect* ui = window->Form();
  const struct {
    QComboBox* combo;
    QLabel* alert;
    QLabel* notice;
    const char* key;
  } kinds[] = {{ui->comboCamera, ui->labelCameraAlert, ui->labelNoCamera, "Conf.DeviceDetect.NoCamera"},
               {ui->comboMic, ui->labelMicAlert, ui->labelNoMic, "Conf.DeviceDetect.NoMic"},
               {ui->comboSpeaker, ui->labelSpeakerAlert, ui->labelNoSpeaker, "Conf.DeviceDetect.NoSpeaker"}};
  for (const auto& k : kinds) {
    EXPECT_EQ(Items(k.combo), (Pairs{{Text(k.key), ""}})) << k.key;
    EXPECT_FALSE(k.combo->isEnabled()) << k.key;
    EXPECT_TRUE(k.alert->isVisible()) << k.key;
    EXPECT_TRUE(k.notice->isVisible()) << k.key;
  }
  EXPECT_FALSE(window->PreviewTile()->isVisible());
  EXPECT_TRUE(WaitForCall("StartCameraPreview", "device_id=;view=" + v + ";mirror=true;"));
  EXPECT_TRUE(Calls("SelectDevice").empty());

  // A camera that appears later: the next fill shows it and the preview.
  ASSERT_TRUE(quorel_control::RunEvent(
      client(), R"({"kind":"devices","value":{"camera":[{"id":"cam9","name":"USB","color":"#ff0000"}]}})"));
  window->UpdateDeviceInfo();
  EXPECT_EQ(Items(ui->comboCamera), (Pairs{{"USB", "cam9"}}));
  EXPECT_TRUE(ui->comboCamera->isEnabled());
  EXPECT_FALSE(ui->labelNoCamera->isVisible());
  EXPECT_FALSE(ui->labelCameraAlert->isVisible());
  EXPECT_TRUE(window->PreviewTile()->isVisible());
  EXPECT_TRUE(ui->labelNoMic->isVisible());
  EXPECT_TRUE(WaitForCall("StartCameraPreview", "device_id=cam9;view=" + v + ";mirror=true;"));
  EXPECT_TRUE(Calls("SelectDevice").empty());
}

TEST_F(ConfDevicesTest, PreviewMirrorCameraChoiceDoneAndClose) {
  Start(false, kDevices);
  CConfDeviceDetectWindow* window = ShownTestWindow();
  ASSERT_NE(window, nullptr);
  const std::string v = PreviewViewName();
  ASSERT_FALSE(v.empty());
  Ui::ConfDeviceDetect* ui = window->Form();
  RenderView* view = window->PreviewTile()->FrameView();
  // The library's picture: the camera's colour with a white bar over one
  // eighth, mirrored to the right while the mirror is on.
  auto bar_on = [&](bool right) {
    const QImage image = Grab(view);
    if (image.size() != QSize(160, 90)) return false;
    const QRgb bar = At(image, right ? 155 : 4, 45);
    const QRgb other = At(image, right ? 4 : 155, 45);
    return bar == qRgb(255, 255, 255) && other == qRgb(255, 0, 0) && At(image, 80, 45) == qRgb(255, 0, 0);
  };
  ASSERT_TRUE(RunLoopUntil([&] { return view->FrameSize() == QSize(64, 36) && bar_on(true); }, kWait));
  EXPECT_TRUE(view->mirror());

  // A real click on the mirror box: the manager's mirror and a new preview.
  ASSERT_TRUE(ClickAt(ui->checkboxMirror, QPoint(8, ui->checkboxMirror->height() / 2),
                      [&] { return !mgr->IsCameraMirror(); }));
  EXPECT_FALSE(ui->checkboxMirror->isChecked());
  EXPECT_TRUE(WaitForCall("StartCameraPreview", "device_id=cam1;view=" + v + ";mirror=false;"));
  EXPECT_TRUE(RunLoopUntil([&] { return bar_on(false); }, kWait));
  EXPECT_FALSE(view->mirror());
  const size_t previews = Calls("StartCameraPreview").size();

  // Another camera chosen: only selected, the preview is not restarted.
  ui->comboCamera->setCurrentIndex(1);
  EXPECT_EQ(Calls("SelectDevice"), std::vector<std::string>{"type=3;device_id=cam2;"});
  EXPECT_EQ(Calls("StartCameraPreview").size(), previews);
  EXPECT_TRUE(bar_on(false));
  // The same for the microphone and the speaker.
  ui->comboMic->setCurrentIndex(2);
  ui->comboSpeaker->setCurrentIndex(0);
  EXPECT_EQ(Calls("SelectDevice"),
            (std::vector<std::string>{"type=3;device_id=cam2;", "type=1;device_id=mic3;", "type=2;device_id=spk1;"}));

  // Done hides the window and stops the preview (the library clears the view).
  ui->okBtn->setText("changed");
  ui->okBtn->click();
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(ui->okBtn->text(), Text("Done"));
  EXPECT_EQ(Calls("StopCameraPreview"), std::vector<std::string>{"view=" + v + ";"});
  EXPECT_EQ(Calls("clear", "view").size(), 1u);
  EXPECT_TRUE(view->FrameSize().isEmpty());

  // Shown again, then closed by the title bar's button.
  window->show();
  window->UpdateDeviceInfo();
  EXPECT_TRUE(WaitForCall("StartCameraPreview", "device_id=cam2;view=" + v + ";mirror=false;"));
  ASSERT_TRUE(RunLoopUntil([&] { return !view->FrameSize().isEmpty(); }, kWait));
  ASSERT_TRUE(ClickAt(ui->closeBtn, QPoint(8, 8), [&] { return !window->isVisible(); }));
  EXPECT_EQ(Calls("StopCameraPreview").size(), 2u);
  EXPECT_EQ(Calls("clear", "view").size(), 2u);
  EXPECT_EQ(Calls("SelectDevice").size(), 3u);
}

TEST_F(ConfDevicesTest, LevelBarFollowsTheMicrophoneWhileShown) {
  Start(false, kDevices);
  CConfDeviceDetectWindow* window = ShownTestWindow();
  ASSERT_NE(window, nullptr);
  QProgressBar* bar = window->Form()->progressMic;
  QTimer* timer = window->LevelTimer();
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 200);
  int ticks = 0;
  QObject::connect(timer, &QTimer::timeout, [&] { ++ticks; });

  // After each change the bar shows the new level within two periods.
  const struct {
    const char* what;
    std::function<void()> change;
    int expected;
  } steps[] = {
      {"level 1234", [&] { ASSERT_TRUE(quorel_control::RunEvent(client(), R"({"kind":"level","device":"mic2","level":1234})")); }, 1234},
      {"full scale", [&] { ASSERT_TRUE(quorel_control::RunEvent(client(), R"({"kind":"level","device":"mic2","level":32768})")); }, 32768},
      {"muted", [&] { mgr->Mute(STREAM_TRACK_AUDIO, true); }, 0},
      {"unmuted", [&] { mgr->Mute(STREAM_TRACK_AUDIO, false); }, 32768},
      {"level 77", [&] { ASSERT_TRUE(quorel_control::RunEvent(client(), R"({"kind":"level","device":"mic2","level":77})")); }, 77},
  };
  for (const auto& step : steps) {
    step.change();
    ticks = 0;
    ASSERT_TRUE(RunLoopUntil([&] { return bar->value() == step.expected; }, kWait)) << step.what << " " << bar->value();
    EXPECT_LE(ticks, 2) << step.what;
    EXPECT_GE(ticks, 1) << step.what;
  }

  // Hidden: the timer stops and the bar keeps its last value while the
  // level goes on changing (three periods of a timer of the test's own).
  window->hide();
  EXPECT_FALSE(timer->isActive());
  ticks = 0;
  ASSERT_TRUE(quorel_control::RunEvent(client(), R"({"kind":"level","device":"mic2","level":999})"));
  QTimer reference;
  int reference_ticks = 0;
  QObject::connect(&reference, &QTimer::timeout, [&] { ++reference_ticks; });
  reference.start(200);
  ASSERT_TRUE(RunLoopUntil([&] { return reference_ticks >= 3; }, kWait));
  EXPECT_EQ(bar->value(), 77);
  EXPECT_EQ(ticks, 0);
  // Shown again, it follows again.
  window->show();
  EXPECT_TRUE(timer->isActive());
  EXPECT_TRUE(RunLoopUntil([&] { return bar->value() == 999; }, kWait));
}

TEST_F(ConfDevicesTest, SpeakerTestPlaysTheBuiltSoundFile) {
  Start(false, kDevices);
  CConfDeviceDetectWindow* window = ShownTestWindow();
  ASSERT_NE(window, nullptr);
  QPushButton* test = window->Form()->btnTest;
  EXPECT_EQ(test->cursor().shape(), Qt::PointingHandCursor);
  ASSERT_TRUE(ClickAt(test, test->rect().center(), [&] { return Calls("StartPlayingAudioFile").size() == 1; }));
  test->click();  // each click starts the sound again
  ASSERT_EQ(Calls("StartPlayingAudioFile").size(), 2u);
  const std::string path = CConfDeviceDetectWindow::SpeakerTestSoundPath();
  const std::string suffix = "/data/conf_res/speakertest.wav";
  ASSERT_GT(path.size(), suffix.size());
  EXPECT_EQ(path.substr(path.size() - suffix.size()), suffix);
  for (const auto& call : Calls("StartPlayingAudioFile"))
    EXPECT_EQ(call, "path=" + path + ";format=1;loop=1;volume=48000;");
  // The library takes the file: it exists and is a PCM WAV.
  EXPECT_EQ(client()->StartPlayingAudioFile(path.c_str(), FILE_FORMAT_WAV, 1, 48000), 0);
  // 16-bit PCM, 48 kHz, and some sound in it.
  const std::string wav = ReadFile(path);
  ASSERT_GT(wav.size(), 44u + 48000u / 10u * 2u);
  auto u16 = [&](size_t at) { return static_cast<unsigned>(static_cast<uint8_t>(wav[at]) | static_cast<uint8_t>(wav[at + 1]) << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u16(20), 1u);      // PCM
  EXPECT_EQ(u32(24), 48000u);  // sample rate
  EXPECT_EQ(u16(34), 16u);     // bits per sample
  EXPECT_EQ(wav.substr(36, 4), "data");
  int peak = 0;
  for (size_t at = 44; at + 1 < wav.size(); at += 2) peak = std::max(peak, std::abs(static_cast<int16_t>(u16(at))));
  EXPECT_GT(peak, 1000);
}

TEST_F(ConfDevicesTest, TextsExistInBothLocalesAndFitTheirPlaces) {
  Start(false, kDevices);
  CConfDeviceDetectWindow* window = ShownTestWindow();
  ASSERT_NE(window, nullptr);
  Ui::ConfDeviceDetect* ui = window->Form();
  const char* dir = getenv("PELLUM_SOURCE_DIR");
  ASSERT_NE(dir, nullptr);
  // Key -> the widget whose width the text must fit (null: no fixed place).
  const std::map<std::string, QWidget*> places = {
      {"Conf.DeviceDetect", ui->labelTitle},
      {"Conf.LocalDevice", nullptr},
      {"Conf.Action.Camera", ui->labelCamera},
      {"Conf.Action.Speaker", ui->labelSpeaker},
      {"Conf.DeviceDetect.Mic", ui->labelMic},
      {"Conf.DeviceDetect.NoCamera", ui->labelNoCamera},
      {"Conf.DeviceDetect.NoMic", ui->labelNoMic},
      {"Conf.DeviceDetect.NoSpeaker", ui->labelNoSpeaker},
      {"Conf.DeviceDetect.SelectCamera", nullptr},
      {"Conf.DeviceDetect.CameraDesc", ui->labelCameraDesc},
      {"Conf.DeviceDetect.Mirror", ui->checkboxMirror},
      {"Conf.DeviceDetect.MicDesc", ui->labelMicDesc},
      {"Conf.DeviceDetect.Test", ui->btnTest},
      {"Conf.DeviceDetect.SpeakerDesc", ui->labelSpeakerDesc},
      {"Done", ui->okBtn},
      {"HoverTips", nullptr},
  };
  for (const char* locale : {"en-US", "zh-CN"}) {
    const std::string ini = ReadFile(std::string(dir) + "/data/studio/locale/" + locale + ".ini");
    for (const auto& [key, place] : places) {
      const std::string head = "\n" + key + "=\"";
      const size_t at = ini.find(head);
      ASSERT_NE(at, std::string::npos) << locale << " " << key;
      const size_t start = at + head.size();
      const QString text = QString::fromStdString(ini.substr(start, ini.find('"', start) - start));
      EXPECT_FALSE(text.isEmpty()) << locale << " " << key;
      if (!place) continue;
      place->ensurePolished();
      int room = place->width();
      if (place == ui->checkboxMirror) room -= 24;  // the box itself
      EXPECT_LE(place->fontMetrics().horizontalAdvance(text), room) << locale << " " << key;
    }
  }
}

}  // namespace
