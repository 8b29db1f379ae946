// The live-session set-up of the main window: the constructor-time layout by
// switches, the host link, the periodic audio check, the size, push address
// and first live mode at the end of start-up; the small handlers of the live
// layout (volume button and mixer, help, settings, bring-to-top), the
// countdown before a live is created.
#include "AudioCheckClock.h"
#include "LinkMicMainWindowAdapter.h"
#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>
#include <set>

#include "HostLinkMainWindowAdapter.h"
#include "HoverMixerWidget.h"
#include "HoverTimerWidget.h"
#include "OBSApp.h"
#include "OBSBasicStatusBar.h"
#include "base/bind.h"
#include "base/message_loop.h"
#include "hostlink/IPCClientManager.h"
#include "hostlink/IpcNotifyMgr.h"
#include "hostlink/SorviSdk.h"
#include "hostlink/TCPClientManager.h"
#include "obs/base/switches.h"
#include "obs/base/task_pool.h"
#include "platform.h"
#include "switch-decode.h"
#include "ui_OBSBasic.h"
#include "window-basic-main.h"
#ifdef SORVI_LIVE_BUILD
#include <QMouseEvent>
#include <QSpacerItem>
#include "CPreviewControlsWidget.h"
#include "OBSEventFilter.h"
#endif

// The help button's handler, on_goHelpBtn_clicked, opens this page through QDesktopServices in the
// system browser; in the non-live build the button is hidden for live types 1 and 2 and for a
// large live.
const char* const OBSBasic::kHelpPageUrl = "https://support.pellum.example/sorvi/live-help";

namespace {
// The repeat interval in microseconds: 3000000 µs is 3 s, so runs fall about 3 s, 6 s, 9 s and so
// on after the scheduling time.
constexpr int64_t kAudioCheckIntervalUs = 3000000;

// Makes StartAudioCheckOnce schedule a single repetition per process, however many main windows
// are set up.
std::once_flag g_audioCheckOnce;
// Held from the first main window's set-up until process exit: releasing it
// ends the repetition.
task_pool::RepeatToken* g_audioCheckToken = nullptr;
// Counts how often the once-only body really ran, read through OBSBasic::AudioCheckStarts; after
// any number of InitSorviUI calls it should read 1.
std::atomic<int> g_audioCheckStarts{0};
// When the repetition was scheduled (its runs fall on multiples of the
// interval from here).
std::chrono::steady_clock::time_point g_audioCheckStartTime;

// Worker pool: each run hands the check to the UI thread, where it reaches
// the application's main window while one exists.
std::atomic<int> g_audioCheckTicks{0};

// Runs on a task-pool worker, so it touches no widget: it only counts, stamps the time and posts
// the real check to the UI loop.
void AudioCheckTick() {
  // Counted before the UI loop is looked up, so a run that finds no UI loop still counts as a
  // tick.
  g_audioCheckTicks++;
  // Stamped on the worker, so the recorded time is when the run fired, not when the UI thread got
  // round to it.
  const auto fired = std::chrono::steady_clock::now();
  base::MessageLoop* ui = base::GetUIMessageLoop();
  // With no UI loop the run is dropped; the repetition itself carries on and the next run tries
  // again.
  if (!ui) return;
  ui->PostTask(FROM_HERE, base::Closure([fired] {
                 OBSApp* app = App();
                 // The main window is looked up anew on each run instead of being captured, so a
                 // window gone between runs is never reached; with no OBSBasic main window the run
                 // ends here.
                 auto* window = app ? qobject_cast<OBSBasic*>(app->GetMainWindow()) : nullptr;
                 if (!window) return;
                 // The run is recorded before the check itself, so it is noted even when
                 // AudioCheckerTimeout changes the window's state.
                 window->NoteAudioCheckRun(fired);
                 window->AudioCheckerTimeout();
               }));
}

// Registered with atexit; deleting the token is what ends the repetition, and the pointer is reset
// so later reads see null.
void ReleaseAudioCheckToken() {
  delete g_audioCheckToken;
  g_audioCheckToken = nullptr;
}

// Once per process, from the first main window to exit.
void StartAudioCheckOnce() {
  // call_once runs the body once even when two windows set up at the same time; every later call
  // returns without scheduling.
  std::call_once(g_audioCheckOnce, [] {
    g_audioCheckStarts++;
    // Taken just before scheduling, so with the 3 s interval runs land near this time plus 3 s,
    // plus 6 s, and so on.
    g_audioCheckStartTime = std::chrono::steady_clock::now();
    // The token is kept on the heap for the whole process, not in the window, so closing the first
    // window does not stop the check.
    g_audioCheckToken = new task_pool::RepeatToken(task_pool::PostDelayedTaskEx(
        base::Closure(&AudioCheckTick), base::TimeDelta::FromMicroseconds(kAudioCheckIntervalUs)));
    // Release happens only at process exit, paired with the once-only scheduling above.
    atexit(&ReleaseAudioCheckToken);
  });
}

// Cache of registered input type ids for IsSourceAvailable: made on its first call, freed at exit
// and left null after that.
std::set<std::string>* g_inputTypes = nullptr;
std::once_flag g_inputTypesOnce;
}  // namespace

// Both counters are atomics, so they can be read from any thread while worker runs add to them.
int OBSBasic::AudioCheckStarts() { return g_audioCheckStarts.load(); }
int OBSBasic::AudioCheckTicks() { return g_audioCheckTicks.load(); }
// Returns the scheduling time; before StartAudioCheckOnce has run it is a default-constructed time
// point.
std::chrono::steady_clock::time_point AudioCheckStartTime() { return g_audioCheckStartTime; }

#ifdef SORVI_LIVE_BUILD
namespace {
// Black background for the central widget in the live build; the other build sets white.
const char kLiveCentralStyle[] = "QWidget#centralwidget {\n background-color:#000000; \n}\n";


// Handed to the SDK as its noise-suppression handler; it reaches the current main window through
// the application, so no window pointer is stored, and it does nothing when there is no OBSBasic
// main window.
void AddNoiseSuppressionThroughMainWindow(OBSSource source) {
  OBSApp* app = App();
  auto* window = app ? qobject_cast<OBSBasic*>(app->GetMainWindow()) : nullptr;
  if (window) window->CreateNoiseSuppressionFilter(source);
}
}  // namespace

// The returned filter is parented to its button by the caller and installed on it, so it is
// deleted along with the button.
OBSEventFilter* CreateHoverColourFilter(QPushButton* button);

// The live-only window's set-up: the status strip, the overlay and the
// bottom bar by the command line's switches, the frameless window, the host
// link (with the tests' port hook) and the periodic audio check.
void OBSBasic::InitSorviUI() {
  // Stamped first, so the time marks the start of the set-up, not its end.
  sorviUIInitTime = std::chrono::steady_clock::now();
  basicStatusBar = new OBSBasicStatusBar(this, form->statusWidget, form->network_icon_label, form->network_tips_label);
  InitNewUI();
  form->centralwidget->setStyleSheet(kLiveCentralStyle);

  form->menubar->hide();
  // The menu bar is hidden either way; only without the stand-alone switch are its menus also
  // removed.
  if (!switches::HasSwitch(switches::kStandAlone)) form->menubar->clear();

  form->modeSwitch->hide();
  if (!switches::HasSwitch(switches::kOBSScene)) form->obsSceneControl->hide();
  form->sorviSource->hide();
  form->sceneWidget->hide();

  form->widget_2->hide();
  form->pushbt_main_max_mac->show();
  form->pushbt_main_restore_mac->hide();
  if (QLayout* title = form->titleWidget->layout())
    title->addItem(new QSpacerItem(10, 20, QSizePolicy::Fixed, QSizePolicy::Fixed));
  form->horizontalSpacer_title->changeSize(50, 20, QSizePolicy::Minimum, QSizePolicy::Minimum);
  HideWindowTitle(this);

  // The minimum is set before the resize, so the height stays at 592 px while the width is
  // whatever the form gave.
  setMinimumSize(width(), 592);
  resize(width(), 592);

  form->previewWidget->show();
  for (QWidget* w : std::initializer_list<QWidget*>{form->pushbt_main_restore, form->pauseStreamBtn,
                                                    form->restartStreamBtn, form->stopStreamBtn, form->switchSceneBtn,
                                                    form->pushbt_main_set, form->cameraDevices})
    w->hide();

  // The live type comes from the command line: types 1 and 2 and a large live hide sharing, and
  // type 2 also shows the push-device switch and opens it at the end of set-up.
  const int liveType = switches::LiveType();
  const bool largeLive = switches::HasSwitch(switches::kLargeLive);
  if (liveType == 1 || liveType == 2 || largeLive) {
    form->shareLiveBtn->hide();
    form->labelShareLive->hide();
  }
  CPreviewControlsWidget* overlay = PreviewControls();
  form->labelSwitchPushDevice->setVisible(liveType == 2);
  form->switchPushDeviceBtn->setVisible(liveType == 2);
  // PreviewControls may return null, and then the overlay is left as it is; type 2 hides the tips
  // and refresh elements, every other type hides refresh and push.
  if (overlay) {
    if (liveType == 2) {
      for (int element : {PREVIEW_TIPS, PREVIEW_REFRESH_ICON, PREVIEW_REFRESH_TIPS})
        overlay->SetControlVisible(element, false);
    } else {
      for (int element : {PREVIEW_REFRESH_ICON, PREVIEW_REFRESH_TIPS, PREVIEW_PUSH_ICON, PREVIEW_PUSH_TIPS})
        overlay->SetControlVisible(element, false);
    }
  }

  // Both buttons are hidden yet still get the hover-colour filter, so showing them later needs no
  // further set-up.
  for (QPushButton* button : {form->scanCodeBtn, form->streamAddressBtn}) {
    button->hide();
    auto* filter = CreateHoverColourFilter(button);
    filter->setParent(button);
    button->installEventFilter(filter);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{form->cameraBtn, form->screenShareBtn, form->moreActionBtn,
                                                    form->labelCamera, form->labelShareScreen, form->labelMore})
    w->show();
  form->labelScanCode->hide();
  form->labelStreamAddress->hide();

  form->screenLabel->setStyleSheet(
      "QLabel { background-image: url(:/res/images/mac_bg.png); background-position: center; background-repeat: "
      "no-repeat;color: #ffffff;padding-top: 95px;font-size: 15px;}");
  form->screenLabel->hide();

  // Syncs the maximise and restore buttons with the current window state; changeEvent calls it
  // again on every state change.
  UpdateWindowStateButtons();
  InitNetworkWidget();
  InitHoverMsgWnd();
  // The window owns the adapter, so it lives as long as the window that the host link is given
  // alongside it.
  hostLinkAdapter = std::make_unique<HostLinkMainWindowAdapter>(this);
  SetHostLinkMainWindow(this, hostLinkAdapter.get());
  // The partner's signalling reaches the engine without the UI loop, which may
  // be waiting in the engine for a reply that comes that way.
  IPCClientManager::instance()->SetLinkLivePushReceiver(&OBSBasic::PassLinkLivePush);
  // Connects only when the IPC channel switch has a value; an empty value leaves the IPC client
  // unconnected.
  const std::string channel = switches::GetSwitchValue(switches::kIPCChannel);
  if (!channel.empty()) IPCClientManager::instance()->ConnectPellum(channel);
  if (liveType == 1 || liveType == 2) form->msgBtn->hide();

  if (largeLive) {
    form->msgBtn->hide();
    // With the auto-start switch the start button stays hidden and the large-live texts below
    // apply to both buttons.
    form->startStreamBtn->setVisible(!switches::HasSwitch(switches::kAutoStart));
    form->startStreamBtn->setToolTip(GetString("Sorvi.LargeLiveStartStream"));
    form->startStreamBtn->setText(GetString("Sorvi.LargeLiveStartStream"));
    form->stopStreamBtn->setToolTip(GetString("Sorvi.LargeLiveStopStream"));
    form->stopStreamBtn->setText(GetString("Sorvi.LargeLiveStopStream"));
  }

  if (QLayout* row = form->sorviSource->layout()) {
    row->setSpacing(25);
    row->setContentsMargins(16, 1, 16, 1);
  }
  form->title_label->setStyleSheet("font-size:15px;");
  if (QLayout* bar = form->horizontalCtrlWidget->layout()) {
    bar->setSpacing(22);
    bar->setContentsMargins(20, 0, 20, 0);
  }

  // The layout is parented to voice_btn, so the level bar is drawn inside the button, with a 12 px
  // left margin.
  auto* levelLayout = new QVBoxLayout(form->voice_btn);
  levelLayout->setContentsMargins(12, 1, 1, 1);
  voiceLevelBar = new QProgressBar(form->voice_btn);
  voiceLevelBar->setObjectName("voiceLevelBar");
  voiceLevelBar->setValue(0);
  voiceLevelBar->setOrientation(Qt::Vertical);
  voiceLevelBar->setTextVisible(false);
  voiceLevelBar->setStyleSheet(
      "QProgressBar {border: 0px;background-color: #7AFFFFFF;}QProgressBar::chunk:vertical {background-color: "
      "#37B087;}");
  levelLayout->addWidget(voiceLevelBar);
  voiceLevelBar->hide();
  // The microphone level of the live audio code drives this bar.
  micLevelBar = voiceLevelBar;

  // Only the first main window's call schedules the audio check; later windows share that one
  // repetition.
  StartAudioCheckOnce();

  // As fans the window hides its own start, restart, pause, scene and volume controls and then the
  // whole window; the stop button becomes the stop-link button.
  if (switches::HasSwitch(switches::kAsFans)) {
    for (QWidget* w : std::initializer_list<QWidget*>{form->switchSceneBtn, form->startStreamBtn,
                                                      form->restartStreamBtn, form->pauseStreamBtn})
      w->hide();
    form->stopStreamBtn->setText(GetString("Sorvi.StopLinkBtn"));
    form->shareLiveBtn->hide();
    form->voice_btn->hide();
    hide();
  }
  // A smaller font for the share label when the locale switch is exactly en-US.
  if (switches::GetSwitchValue(switches::kLocale) == "en-US")
    form->labelShareLive->setStyleSheet("font-size:9px;color: #7AFFFFFF;");

  // The bottom bar's buttons (their handlers are not slots: `sorvi`'s form
  // has none of these buttons).
  connect(form->switchPushDeviceBtn, &QPushButton::clicked, this, [this] { on_switchPushDeviceBtn_clicked(); });
  connect(form->scanCodeBtn, &QPushButton::clicked, this, [this] { on_scanCodeBtn_clicked(); });
  connect(form->streamAddressBtn, &QPushButton::clicked, this, [this] { on_streamAddressBtn_clicked(); });
  connect(form->shareBtn, &QPushButton::clicked, this, [this] { on_shareBtn_clicked(); });
  connect(form->cameraBtn, &QPushButton::clicked, this, [this] { on_cameraBtn_clicked(); });
  connect(form->screenShareBtn, &QPushButton::clicked, this, [this] { on_screenShareBtn_clicked(); });
  connect(form->voice_btn, &QPushButton::clicked, this, [this] { on_voice_btn_clicked(); });
  connect(form->network_icon_label, &QPushButton::clicked, this, [this] { on_network_icon_label_clicked(); });
  // Lets the SDK reach CreateNoiseSuppressionFilter through the current main window.
  sorvi_sdk::set_noise_suppression_handler(&AddNoiseSuppressionThroughMainWindow);
  // Needed so mouseMoveEvent fires with no button held, which is what sets the resize cursors at
  // the edges.
  setMouseTracking(true);

  // Runs only after every connection above is made, so the push-device switch opens fully wired
  // for live type 2.
  if (liveType == 2) on_switchPushDeviceBtn_clicked();
}
#else
// The other build's set-up: white background, scene tab bar, both host-link and link-mic adapters,
// and a level bar inside the volume button.
void OBSBasic::InitSorviUI() {
  sorviUIInitTime = std::chrono::steady_clock::now();
  basicStatusBar = new OBSBasicStatusBar(this, form->statusWidget);
  form->centralwidget->setStyleSheet("QWidget#centralwidget {\n background-color:#ffffff; \n}\n");

  form->menubar->hide();
  if (!switches::HasSwitch(switches::kStandAlone)) form->menubar->clear();
  form->modeSwitch->hide();
  if (!switches::HasSwitch(switches::kOBSScene)) form->obsSceneControl->hide();
  // The title strip and window buttons are hidden, so this build has no custom frame.
  for (QWidget* w : {static_cast<QWidget*>(form->pushbt_main_restore), static_cast<QWidget*>(form->titleWidget),
                     static_cast<QWidget*>(form->pushbt_main_close), static_cast<QWidget*>(form->pushbt_main_max),
                     static_cast<QWidget*>(form->pushbt_main_mini)})
    w->hide();
  form->widget_2->setMinimumSize(30, 40);
  form->widget_2->setMaximumSize(30, 60);
  for (QWidget* w : {form->pauseStreamBtn, form->restartStreamBtn, form->stopStreamBtn, form->switchSceneBtn})
    w->hide();
  // Tabs can be closed, moved and double-clicked; the three connects below route these to the
  // scene handlers.
  form->sceneTabBar->setTabsClosable(true);
  form->sceneTabBar->setDrawBase(false);
  form->sceneTabBar->setExpanding(false);
  form->sceneTabBar->setMovable(true);
  form->pushbt_main_set->hide();
  form->sceneTabbarWidget->hide();
  form->cameraDevices->hide();

  const int liveType = switches::LiveType();
  const bool largeLive = switches::HasSwitch(switches::kLargeLive);
  if (liveType == 1 || liveType == 2 || largeLive) form->shareLiveBtn->hide();
  form->screenLabel->setStyleSheet(
      "QLabel { background-image: url(:/res/images/mac_bg.png); background-position: center; background-repeat: "
      "no-repeat;color: #ffffff;padding-top: 95px;font-size: 15px;}");
  form->screenLabel->hide();

  hostLinkAdapter = std::make_unique<HostLinkMainWindowAdapter>(this);
  SetHostLinkMainWindow(this, hostLinkAdapter.get());
  // The partner's signalling reaches the engine without the UI loop, which may
  // be waiting in the engine for a reply that comes that way.
  IPCClientManager::instance()->SetLinkLivePushReceiver(&OBSBasic::PassLinkLivePush);
  // Only this build also registers a link-mic adapter, owned by the window like the host-link one.
  linkMicAdapter = std::make_unique<LinkMicMainWindowAdapter>(this);
  SetLinkMicMainWindow(this, linkMicAdapter.get());
  const std::string channel = switches::GetSwitchValue(switches::kIPCChannel);
  if (!channel.empty()) IPCClientManager::instance()->ConnectPellum(channel);

  connect(form->sceneTabBar, &QTabBar::tabCloseRequested, this, &OBSBasic::CloseTabSceneClicked);
  connect(form->sceneTabBar, &QTabBar::currentChanged, this, &OBSBasic::CurrentTabSceneChanged);
  connect(form->sceneTabBar, &QTabBar::tabBarDoubleClicked, this, &OBSBasic::TabSceneDoubleClick);

  if (switches::HasSwitch(switches::kStandAlone)) form->pushbt_main_set->show();
  if (liveType == 1 || liveType == 2) {
    form->msgBtn->hide();
    form->goHelpBtn->hide();
  }
  if (largeLive) {
    form->msgBtn->hide();
    form->goHelpBtn->hide();
    form->startStreamBtn->setVisible(!switches::HasSwitch(switches::kAutoStart));
    form->startStreamBtn->setToolTip(GetString("Sorvi.LargeLiveStartStream"));
    form->startStreamBtn->setText(GetString("Sorvi.LargeLiveStartStream"));
    form->stopStreamBtn->setToolTip(GetString("Sorvi.LargeLiveStopStream"));
    form->stopStreamBtn->setText(GetString("Sorvi.LargeLiveStopStream"));
  }
  if (QLayout* row = form->sorviSource->layout()) {
    row->setSpacing(25);
    row->setContentsMargins(16, 1, 16, 1);
  }
  form->liveTitle->setStyleSheet("font-size:15px;");

  auto* levelLayout = new QVBoxLayout(form->volCtrlBtn);
  levelLayout->setObjectName("vol_progress_layout");
  // The margins keep the vertical bar inside the volume button: 21 px on each side, 6 px at the
  // top and 29 px at the bottom.
  levelLayout->setContentsMargins(21, 6, 21, 29);
  micLevelBar = new QProgressBar(form->volCtrlBtn);
  micLevelBar->setObjectName("vol_progress");
  micLevelBar->setValue(0);
  micLevelBar->setOrientation(Qt::Vertical);
  micLevelBar->setTextVisible(false);
  micLevelBar->setStyleSheet(
      "QProgressBar {border: 1px solid #00ffffff;border-radius: 5px;background-color: "
      "#ffffff;}QProgressBar::chunk:vertical {background-color: #15BC83;margin-top:0.5px;height:2px;}");
  levelLayout->addWidget(micLevelBar);
  micLevelBar->hide();

  // Only the first main window's call schedules the audio check.
  StartAudioCheckOnce();

  if (switches::HasSwitch(switches::kAsFans)) {
    for (QWidget* w : {form->goHelpBtn, form->switchSceneBtn, form->startStreamBtn, form->restartStreamBtn,
                       form->pauseStreamBtn})
      w->hide();
    form->stopStreamBtn->setText(GetString("Sorvi.StopLinkBtn"));
    form->sceneTabbarWidget->hide();
    form->shareLiveBtn->hide();
    form->volCtrlBtn->hide();
    hide();
  }
}
#endif

// Runs at the end of start-up: it sizes and centres the window, hides selectBlackMagic when no
// decklink-input type is registered, sets the title, push address and first live mode, logs the
// video set-up and then runs the start-up hook.
void OBSBasic::OBSInitFinish() {
  InitWndSize();
  if (!IsSourceAvailable("decklink-input")) form->selectBlackMagic->hide();
#ifdef SORVI_LIVE_BUILD
  {
    // The switch value is decoded first; an empty result leaves the current title.
    const std::string title = DecodeSwitchValue(switches::GetSwitchValue(switches::kTitle));
    if (!title.empty()) SetLiveTitle(title);
  }
#else
  if (switches::HasSwitch(switches::kLargeLive)) {
    const QString title = QString::fromStdString(DecodeSwitchValue(switches::GetSwitchValue(switches::kTitle)));
    if (!title.isEmpty()) {
      // The label's style sheet sets its font size: measure with the polished font.
      form->liveTitle->ensurePolished();
      QFontMetrics metrics(form->liveTitle->font());
      // A title wider than the label's maximum width is cut at the right end with an ellipsis.
      form->liveTitle->setText(metrics.elidedText(title, Qt::ElideRight, form->liveTitle->maximumWidth()));
    }
  }
#endif
  const std::string rtmp = DecodeSwitchValue(switches::GetSwitchValue(switches::kRtmpUrl));
  // An empty decoded address leaves the SDK's push address as it was.
  if (!rtmp.empty()) sorvi_sdk::set_rtmp_url(rtmp);
  // Mode "0" gives camera and "2" professional; any other value, "1" or empty included, gives
  // screen.
  if (switches::HasSwitch(switches::kLiveMode)) {
    const std::string mode = switches::GetSwitchValue(switches::kLiveMode);
    int live = LIVE_MODE_SCREEN;
    if (mode == "0") live = LIVE_MODE_CAMERA;
    if (mode == "2") live = LIVE_MODE_PROFESSIONAL;
    ChangeLiveMode(live);
  }

  struct obs_video_info ovi {};
  obs_get_video_info(&ovi);
  int modules = 0;
  // Counts loaded modules by incrementing the int reached through the void pointer.
  obs_enum_modules([](void* count, obs_module_t*) { ++*static_cast<int*>(count); }, &modules);
  blog(LOG_INFO, "main window ready: %ux%u @ %u/%u fps, %d media module(s)", ovi.base_width, ovi.base_height,
       ovi.fps_num, ovi.fps_den, modules);
  // Runs last, once size, title, push address and live mode are all set.
  RunStartupHook();
}

// Example: on a 1920 px wide screen without a large live, x = (1920 − 800 − 242) / 2 = 439 instead
// of 560; height() is read after the resize, so in the live build the 592 px minimum height is
// what gets centred.
void OBSBasic::InitWndSize() {
  resize(800, 500);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const int offset = switches::HasSwitch(switches::kLargeLive) ? 0 : 242;
  move((screen.width() - width() - offset) / 2, (screen.height() - height()) / 2);
}

// The scene type is left out of the cache, so it never counts as an available source.
bool OBSBasic::IsSourceAvailable(const std::string& id) {
  std::call_once(g_inputTypesOnce, [] {
    g_inputTypes = new std::set<std::string>;
    atexit([] {
      delete g_inputTypes;
      g_inputTypes = nullptr;
    });
  });
  if (!g_inputTypes) return false;
  // Filled on first use; if enumeration gives nothing the set stays empty and the next call
  // enumerates again.
  if (g_inputTypes->empty()) {
    const char* type = nullptr;
    for (size_t i = 0; obs_enum_input_types(i, &type); ++i)
      if (type && strcmp(type, "scene") != 0) g_inputTypes->insert(type);
  }
  return g_inputTypes->count(id) > 0;
}

void OBSBasic::on_pushbt_main_set_clicked() { on_settingsButton_clicked(); }

// The tips are hidden first so they don't overlap the mixer, which appears at the cursor raised by
// half the button height: cursor y 700 with a 40 px button gives 680.
void OBSBasic::on_volCtrlBtn_released() {
  HideMultiMicTips();
  HideNoMicHintTipsInMain();
  InitHoverVolWidget();
  const QPoint cursor = QCursor::pos();
  hoverMixer->ShowAt(cursor.x(), cursor.y() - form->volCtrlBtn->height() / 2);
  hoverMixer->raise();
}

// Unlike the button handler, places the mixer by its top-left corner and leaves any tips as they
// are.
void OBSBasic::ShowHoverVolWidget(int x, int y) {
  InitHoverVolWidget();
  hoverMixer->ShowAt_topleft(x, y);
  hoverMixer->raise();
}

void OBSBasic::OnAudioMixerBtn() { on_advAudioProps_clicked(); }

void OBSBasic::HideMultiMicTips() {
  if (multiMicTips && multiMicTips->isVisible()) multiMicTips->hide();
}

void OBSBasic::HideNoMicHintTipsInMain() {
  if (noMicTips && noMicTips->isVisible()) noMicTips->hide();
}

void OBSBasic::HideStartBtnTips() {
  // Hides whether or not the tips are showing; a null pointer is skipped.
  if (startButtonTips) startButtonTips->hide();
}

bool OBSBasic::IsStartBtnTipsVisible() const { return startButtonTips && startButtonTips->isVisible(); }

void OBSBasic::BringToTop() {
  show();
  raise();
  activateWindow();
  // Clearing Minimized and adding Active restores a minimised window, which show, raise and
  // activateWindow alone leave minimised.
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
}

void OBSBasic::on_goHelpBtn_clicked() { QDesktopServices::openUrl(QUrl(kHelpPageUrl)); }

#ifdef SORVI_LIVE_BUILD
// Keeps the maximise and restore buttons in step with every state change, including ones made by
// the system.
void OBSBasic::changeEvent(QEvent* event) {
  OBSMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) UpdateWindowStateButtons();
}

// The frameless window: a press in the 36-px title strip drags the window,
// a press within 3 px of the left, right or bottom edge resizes it.
void OBSBasic::mousePressEvent(QMouseEvent* event) {
  OBSMainWindow::mousePressEvent(event);
  const QPoint at = event->localPos().toPoint();
  // The zone flags set here stay fixed until release, so a drag keeps its mode even when the
  // cursor leaves the edge.
  dragState.pressed = true;
  dragState.x = at.x();
  dragState.y = at.y();
  dragState.inTitleStrip = at.y() < 36;
  dragState.nearLeft = std::abs(at.x()) < 3;
  // width() − 1 is the last pixel column: with width 800 only x of 797 to 799 counts as the right
  // edge.
  dragState.nearRight = std::abs(at.x() - (width() - 1)) < 3;
  dragState.nearBottom = std::abs(at.y() - (height() - 1)) < 3;
}

void OBSBasic::mouseMoveEvent(QMouseEvent* event) {
  OBSMainWindow::mouseMoveEvent(event);
  const QPoint at = event->localPos().toPoint();
  if (dragState.pressed) {
    if (dragState.inTitleStrip) {
      // Dragging a maximised window only restores it; moving starts with the next move event.
      if (isMaximized()) {
        setWindowState(Qt::WindowNoState);
        return;
      }
      // Keeps the press point under the cursor: the new top-left is the global cursor position
      // minus the press offset.
      move(event->globalPos() - QPoint(dragState.x, dragState.y));
      return;
    }
    QRect frame = geometry();
    // Each edge moves by the cursor's shift since the last event; moving the left edge moves the
    // window origin too, so the local x returns near the press x and is not updated, while right
    // and bottom shifts are.
    if (dragState.nearLeft) frame.setLeft(frame.left() + at.x() - dragState.x);
    if (dragState.nearRight) frame.setRight(frame.right() + at.x() - dragState.x);
    if (dragState.nearBottom) frame.setBottom(frame.bottom() + at.y() - dragState.y);
    setGeometry(frame);
    if (!dragState.nearLeft) dragState.x = at.x();
    dragState.y = at.y();
    return;
  }
  // With no press the flags are refreshed on each move only to pick the cursor shape; the title
  // strip here reaches y 36, one pixel lower than on press.
  dragState.nearLeft = std::abs(at.x()) < 3;
  dragState.nearRight = std::abs(at.x() - (width() - 1)) < 3;
  dragState.nearBottom = std::abs(at.y() - (height() - 1)) < 3;
  dragState.inTitleStrip = at.y() < 37;
  Qt::CursorShape shape = Qt::ArrowCursor;
  // The title strip wins over the edges, so a corner inside the strip shows the arrow.
  if (dragState.inTitleStrip)
    shape = Qt::ArrowCursor;
  else if (dragState.nearLeft)
    shape = dragState.nearBottom ? Qt::SizeBDiagCursor : Qt::SizeHorCursor;
  else if (dragState.nearRight)
    shape = dragState.nearBottom ? Qt::SizeFDiagCursor : Qt::SizeHorCursor;
  else if (dragState.nearBottom)
    shape = Qt::SizeVerCursor;
  setCursor(shape);
}

void OBSBasic::mouseReleaseEvent(QMouseEvent* event) {
  OBSMainWindow::mouseReleaseEvent(event);
  dragState.pressed = false;
}

void OBSBasic::leaveEvent(QEvent* event) {
  OBSMainWindow::leaveEvent(event);
  setCursor(Qt::ArrowCursor);
}

// Tells layouts the window's height follows its width, through heightForWidth below.
bool OBSBasic::hasHeightForWidth() const { return true; }
// Negative for widths below 40 (kept as it is).
int OBSBasic::heightForWidth(int w) const { return (9 * w - 356) / 16; }

// Both forward to the application-wide handlers in the live build.
void OBSBasic::OnApplicationInactive() { OnAppInactive(); }
void OBSBasic::OnApplicationActive() { OnAppActive(); }
#else
void OBSBasic::changeEvent(QEvent*) {}
void OBSBasic::mousePressEvent(QMouseEvent* event) { OBSMainWindow::mousePressEvent(event); }
void OBSBasic::mouseMoveEvent(QMouseEvent* event) { OBSMainWindow::mouseMoveEvent(event); }
void OBSBasic::mouseReleaseEvent(QMouseEvent* event) { OBSMainWindow::mouseReleaseEvent(event); }
void OBSBasic::leaveEvent(QEvent* event) { OBSMainWindow::leaveEvent(event); }
bool OBSBasic::hasHeightForWidth() const { return OBSMainWindow::hasHeightForWidth(); }
int OBSBasic::heightForWidth(int w) const { return OBSMainWindow::heightForWidth(w); }
void OBSBasic::OnApplicationInactive() { OBSMainWindow::OnApplicationInactive(); }
void OBSBasic::OnApplicationActive() { OBSMainWindow::OnApplicationActive(); }
// `sorvi` has no preview overlay.
void OBSBasic::AdjustPreviewControls() {}
#endif
// Leaves every native event to Qt; HitTestDrag never reports a drag area.
bool OBSBasic::nativeEvent(const QByteArray&, void*, long*) { return false; }
bool OBSBasic::HitTestDrag(const QPoint&, long*) { return false; }

// Each run adds one entry, in the order the runs reach the UI thread.
void OBSBasic::NoteAudioCheckRun(std::chrono::steady_clock::time_point fired) { audioCheckRuns.push_back(fired); }

void OBSBasic::ShowLiveHoverWnd() {
  // The countdown is created once, parented to the window, and hidden until placed below.
  if (!liveCountdown) {
    liveCountdown = new HoverTimerWidget(this);
    liveCountdown->SetOBSBasic(this);
    liveCountdown->hide();
  }
  // When the window is hidden or not active the countdown is centred on the primary screen instead
  // of the preview.
  if (!isVisible() || !isActiveWindow()) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    liveCountdown->ShowAt((screen.width() - liveCountdown->width()) / 2,
                          (screen.height() - liveCountdown->height()) / 2);
    return;
  }
  QWidget* area = form->previewWidget;
  QPoint at = area->mapTo(this, QPoint(0, 0));
  at = mapToGlobal(at);
  // If mapping gives the global origin, the position is taken again through the preview's parent.
  if (at == QPoint(0, 0) && area->parentWidget()) at = area->parentWidget()->mapToGlobal(area->pos());
  // Centres the countdown on the preview: a 640 × 360 preview at (100, 50) with a 200 × 100
  // countdown puts it at (320, 180).
  liveCountdown->ShowAt(at.x() + (area->width() - liveCountdown->width()) / 2,
                        at.y() + (area->height() - liveCountdown->height()) / 2);
}

// When the countdown ends it is hidden and the host is asked to create the live with the stored
// meta info; without a notify manager nothing is requested.
void OBSBasic::OnLiveHoverTimeout() {
  if (liveCountdown) liveCountdown->hide();
  if (auto notify = IPCClientManager::instance()->GetNotifyMgr())
    notify->ReqCreateLive(liveMetaInfo.liveType, liveMetaInfo.cid, liveMetaInfo.orgId, liveMetaInfo.title,
                          liveMetaInfo.coverUrl, liveMetaInfo.recordSeenLevel, liveMetaInfo.startByPreview,
                          liveMetaInfo.shareToCids);
}
// Null until ShowLiveHoverWnd has run once.
HoverTimerWidget* OBSBasic::LiveCountdown() const { return liveCountdown.data(); }
