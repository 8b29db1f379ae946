#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include "OBSApp.h"
#include "ui_OBSBasic.h"
#include "window-basic-main-outputs.h"
#include "window-basic-main.h"
#include <QFocusEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include "HoverRemoteWidget.h"
#include "OBSQTDisplay.h"
#include "KivoMgr.h"
#include "OBSBasicStatusBar.h"
#include "RemoteWindowGeometry.h"
#include "base/bind.h"
#include "base/message_loop.h"
#include "obs/base/switches.h"
#include "platform.h"
#include <QApplication>
#include <QDialog>
#include <QCursor>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <thread>
#include "FloatingWindows.h"
#include "HoverMixerWidget.h"
#include "MainWindowAudioHost.h"
#include "MuteCheckBox.h"
#include "PerformanceManager.h"
#include "VolControl.h"
#include "VolControlCustom.h"
#include "hostlink/SorviQMReporter.h"
#include <QAction>
#include <util/platform.h>
#include "NamedConfigFolder.h"
#include "paths.h"
#include <QMessageBox>
#include "NameDialog.h"
#include <QSignalBlocker>
#include <vector>
#include "ListHelpers.h"
#include "ObsMetaTypes.h"
#include "SceneSignalContainer.h"
#include "SourceListWidget.h"
#include "VisibilityCheckBox.h"
#include "VisibilityItemDelegate.h"
#include "VisibilityItemWidget.h"
#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QListWidget>
#include "OBSBasicFilters.h"
#include "OBSBasicInteraction.h"
#include "OBSBasicProperties.h"
#include "ModalTestAnswers.h"
#include "properties-view.hpp"
#include <QDesktopServices>
#include <QUrl>
#include "ProgramOutputProbe.h"
#include "TestActionSequence.h"
#include "scene_audio_actions.h"
#include "LiveTestActions.h"
#include "WindowFormTestActions.h"
#include <cstdlib>
#include <util/profiler.hpp>
#include "SecretMask.h"
#include "LinkMicCountingSink.h"
#include "LinkMicEngineProbe.h"
#include "KivoController.h"
#include "KivoMgr.h"
#include "OwnerOnlyFile.h"
#include "StreamUrl.h"

// ---- from streaming
// ---- Test hook -------------------------------------------------------------------

namespace {
std::shared_ptr<LinkMicEngineProbe> TestLinkMicEngine();

}  // namespace

// SORVI_TEST_ACTIONS: "action,action,..." run one after another on the UI
// loop after start-up, each once the one before it has taken effect (see
// TestActionSequence for the step forms).
void OBSBasic::RunTestActions() {
  const char* plan = getenv("SORVI_TEST_ACTIONS");
  if (!plan || !*plan) return;
  // Messages and questions are logged (and answered) instead of shown while
  // a test drives the window.
  testDialogs = true;
  TestActionSequence::Hooks hooks;
  hooks.run = [this](const QString& action) { return RunTestAction(action); };
  hooks.busy = [this] {
    // A started program probe has seen frames before the step after it.
    constexpr size_t kProbeFrames = 3;
    return streamChanging || recordChanging || transitionRunning ||
           (programProbe && programProbe->Running() && programProbe->SampleCount() < kProbeFrames);
  };
  hooks.frameTime = [] { return obs_get_video() ? obs_get_video_frame_time() : uint64_t(0); };
  hooks.sceneAudioPending = sorvi_test_scene_audio_actions_pending;
  // The program output as the started probe sees it after its mark (a scene
  // switch sets one):
  //   until-program-transitioned  the output transition has ended and a frame
  //                               rendered after its end has come
  //   until-program-frames:N      N frames have come (the program's own
  //                               period, for a check that nothing changed)
  hooks.conditions["program-transitioned"] = [this](const QString&) {
    return programProbe && programProbe->Running() && programProbe->TransitionShownSinceMark();
  };
  hooks.conditions["program-frames"] = [this](const QString& arg) {
    return programProbe && programProbe->Running() && programProbe->FramesSinceMark() >= size_t(arg.toInt());
  };
  //   until-linkmic-frames:N      the link-mic probe engine has been handed N
  //                               pictures since it was last cleared (a count
  //                               a busy machine cannot step over, as it can
  //                               the probe's every-25th log line)
  hooks.conditions["linkmic-frames"] = [](const QString& arg) {
    return TestLinkMicEngine()->VideoFrames() >= static_cast<unsigned long long>(arg.toLongLong());
  };
  AddWindowFormTestConditions(this, hooks);
  testActions = new TestActionSequence(QString::fromUtf8(plan), std::move(hooks), this);
  testActions->Start();
}

bool OBSBasic::RunTestAction(const QString& action) {
  if (action == "stream-start")
    StartStreaming();
  else if (action == "stream-stop")
    StopStreaming();
  else if (action == "record-start")
    StartRecording();
  else if (action == "record-stop")
    StopRecording();
  else if (action == "linkmic-start") {
    // The link-mic output alone (the anchor's whole start is "linkmic-anchor-start").
    if (outputHandler) outputHandler->StartLinkMicStreaming();
  } else if (action == "linkmic-stop") {
    if (outputHandler) outputHandler->StopLinkMicStreaming();
  } else if (action == "linkmic-anchor-start")
    StartLinkMic();
  else if (action == "linkmic-anchor-stop") {
    StopLinkMic();
    blog(LOG_INFO, "linkmic anchor stopped: paused=%d", livePaused ? 1 : 0);
  }
  else if (action == "reset-outputs")
    ResetOutputs();
  else if (action == "linkmic-state")
    blog(LOG_INFO, "link-mic output active: %d, video frames: %llu, audio frames: %llu",
         outputHandler && outputHandler->LinkMicActive() ? 1 : 0,
         static_cast<unsigned long long>(BasicOutputHandler::LinkMicVideoFrames()),
         static_cast<unsigned long long>(BasicOutputHandler::LinkMicAudioFrames()));
  else if (action == "save-twice") {
    SaveProject();
    SaveProject();
  } else if (action == "close")
    close();
  else if (RunLiveTestAction(this, action) || RunWindowFormTestAction(this, action)) {
  }
  else if (RunStreamingTestAction(action) || RunStartupTestAction(action)) {
  } else
    return RunSceneCollectionTestAction(action);
  return true;
}

// Streaming test actions: "simple-outputs" (use the simple-mode handler),
// "force-stop", "record-confirm-no", "close-when-idle", "output-state" (logs
// the flags and the live controls), "media-source:<file>" (a looping media
// source in the current scene), "frame-stats" (the stream's frame counters),
// "service-text-bad|unknown-type|no-type", "service-state", "linkmic-sink"
// (a counting link-mic receiver), "linkmic-sink-counts" (logs its counts),
// "linkmic-engine" (the bridge drives the probe engine), "linkmic-engine-clear",
// "linkmic-engine-report" (logs what reached it), "linkmic-role:N" (0 anchor,
// 1 guest).
namespace {

// Pictures the remote guest's window draws after it was raised before a
// screen grab may look at it (the first may have been drawn before the raise).
constexpr uint64_t kDrawsAfterRaise = 3;

// The live state line of the studio form (sorvi-live's form has none).
QString StatusLabelText(Ui_OBSBasic* form) {
#ifdef SORVI_LIVE_BUILD
  (void)form;
  return QString();
#else
  return form->streamingStatusLabel->text();
#endif
}

// The colour the live state label is drawn with at the left end of its
// middle line (its background, left of the text), as "#rrggbb".
QString StatusLabelBackground(Ui_OBSBasic* form) {
#ifdef SORVI_LIVE_BUILD
  (void)form;
  return QString();
#else
  QLabel* label = form->streamingStatusLabel;
  label->ensurePolished();
  const QImage drawn = label->grab().toImage();
  if (drawn.isNull()) return QString("none");
  return QColor(drawn.pixel(1, drawn.height() / 2)).name();
#endif
}

// Process-wide: delivery tasks may still run while the window goes.
std::shared_ptr<LinkMicEngineProbe> TestLinkMicEngine() {
  static auto* probe = new std::shared_ptr<LinkMicEngineProbe>(std::make_shared<LinkMicEngineProbe>());
  return *probe;
}

// "remote-feed": a thread named "render" hands the bridge 1024x768 pictures
// of blue, as the engine's rendering thread does, until the process ends
// (through the main window's close and destruction); it logs "remote feed:
// N frames" every 25. Its holder goes at exit before the controller does.
class RemoteFeed {
 public:
  RemoteFeed() : picture_(1024 * 768 * 3 / 2, 41) {
    std::fill(picture_.begin() + 1024 * 768, picture_.begin() + 1024 * 768 * 5 / 4, 240);
    std::fill(picture_.begin() + 1024 * 768 * 5 / 4, picture_.end(), 110);
    thread_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "render");
      const uint8_t* planes[3] = {picture_.data(), picture_.data() + 1024 * 768, picture_.data() + 1024 * 768 * 5 / 4};
      for (unsigned long long n = 1; !stop_; n++) {
        KivoController::sharedInstance()->onRecvRemoteVideoData(1, 1024, 768, planes, uint32_t(picture_.size()), 0);
        if (n % 25 == 0) blog(LOG_INFO, "remote feed: %llu frames", n);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // about the pace of a call
      }
    });
  }
  ~RemoteFeed() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::vector<uint8_t> picture_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void StartRemoteFeed() {
  KivoController::sharedInstance();  // made before the feed, so it goes after it
  static RemoteFeed feed;
}

LinkMicCountingSink& TestLinkMicSink() {
  static LinkMicCountingSink sink;
  return sink;
}
}  // namespace

bool OBSBasic::RunStreamingTestAction(const QString& action) {
  if (action == "simple-outputs") {
    if (outputHandler && (outputHandler->Active() || outputHandler->LinkMicActive())) {
      blog(LOG_WARNING, "outputs are active; the handler stays");
      return true;
    }
    outputHandler.reset();
    outputHandler.reset(CreateSimpleOutputHandler(this));
    blog(LOG_INFO, "simple output handler in use");
  } else if (action == "force-stop") {
    ForceStopStreaming();
  } else if (action == "close-when-idle") {
    // Closes once no output runs (checked every 100 ms).
    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [this, poll] {
      if (outputHandler && (outputHandler->Active() || outputHandler->StreamingActive() ||
                            outputHandler->RecordingActive() || outputHandler->LinkMicActive()))
        return;
      poll->stop();
      poll->deleteLater();
      close();
    });
    poll->start(100);
  } else if (action.startsWith("media-source:")) {
    // A looping local media file as a source of the current scene.
    OBSScene scene = GetCurrentScene();
    if (!scene)
      obs_enum_scenes(
          [](void* param, obs_source_t* source) {
            *static_cast<OBSScene*>(param) = obs_scene_from_source(source);
            return false;
          },
          &scene);
    OBSDataAutoRelease settings = obs_data_create();
    obs_data_set_bool(settings, "is_local_file", true);
    obs_data_set_string(settings, "local_file", action.section(':', 1).toUtf8().constData());
    obs_data_set_bool(settings, "looping", true);
    OBSSourceAutoRelease source = obs_source_create("ffmpeg_source", "media", settings, nullptr);
    if (scene && source) {
      obs_scene_add(scene, source);
      UpdateSceneSelection(OBSSource(obs_scene_get_source(scene)));
      UpdatePreviewScene();
      // The program shows the scene when nothing else was put on it.
      OBSSourceAutoRelease program = obs_get_output_source(0);
      if (!program) obs_set_output_source(0, obs_scene_get_source(scene));
    }
    blog(LOG_INFO, "media source %s", scene && source ? "added" : "not added");
  } else if (action == "frame-stats") {
    obs_output_t* output = outputHandler ? outputHandler->streamOutput.Get() : nullptr;
    blog(LOG_INFO, "frame stats: total=%u dropped=%u lagged=%u skipped=%u drawn=%u",
         obs_additions_get_total_frames(output), obs_get_total_dropped_frames(output),
         obs_get_total_lagged_frames(output), obs_get_total_skipped_frames(output), obs_get_total_drawn_frames(output));
  } else if (action.startsWith("service-text-")) {
    // Service texts the host link could hand over: "not JSON", an unknown
    // type, or settings without a type.
    const QString kind = action.mid(int(strlen("service-text-")));
    if (kind == "bad")
      ReloadServiceFromConfig("{\"settings\": {");
    else if (kind == "unknown-type")
      ReloadServiceFromConfig(R"({"type":"no_such_service","settings":{"upload_url":"rtmp://127.0.0.1/app/unknownKey"}})");
    else if (kind == "no-type")
      ReloadServiceFromConfig(R"({"settings":{"upload_url":"rtmp://127.0.0.1:1/app/noTypeKey"}})");
  } else if (action == "service-state") {
    const bool held = streamService != nullptr;
    obs_service_t* service = GetService();
    OBSDataAutoRelease settings = obs_service_get_settings(service);
    blog(LOG_INFO, "service state: held=%d type=%s name='%s' url='%s'", held ? 1 : 0, obs_service_get_type(service),
         obs_service_get_name(service) ? obs_service_get_name(service) : "",
         RedactStreamUrl(obs_data_get_string(settings, "upload_url")).c_str());
  } else if (action == "linkmic-sink") {
    SetLinkMicFrameSink(&TestLinkMicSink());
  } else if (action == "linkmic-engine") {
    // The bridge's engine is the probe; the frames go the product's way.
    KivoController::sharedInstance()->setEngineForTesting(TestLinkMicEngine());
  } else if (action.startsWith("linkmic-event:")) {
    // An event of the library, on a thread named as the library's:
    // join, leave, lost, left (the guest left), stats:<kb/s>.
    const QString what = action.mid(int(strlen("linkmic-event:")));
    bool fired = false;
    if (what == "join")
      fired = TestLinkMicEngine()->Fire("event", [](kivo::KivoEngineDelegate& d) { d.onJoinChannelSuccess("probe-channel", 1); });
    else if (what == "leave")
      fired = TestLinkMicEngine()->Fire("event", [](kivo::KivoEngineDelegate& d) { d.onLeaveChannel(""); });
    else if (what == "lost")
      fired = TestLinkMicEngine()->Fire("event", [](kivo::KivoEngineDelegate& d) { d.onConnectionLost(); });
    else if (what == "left")
      fired = TestLinkMicEngine()->Fire("event", [](kivo::KivoEngineDelegate& d) { d.onUserLeftChannel("g", 0, ""); });
    else if (what.startsWith("stats:")) {
      kivo::KIVOEngineKitStatsInfo stats;
      stats.txKBitRate = uint16_t(what.mid(6).toUInt());
      fired = TestLinkMicEngine()->Fire("statistics", [stats](kivo::KivoEngineDelegate& d) { d.onKivoStats(stats); });
    }
    blog(LOG_INFO, "linkmic event %s fired: %d", what.toUtf8().constData(), fired ? 1 : 0);
  } else if (action == "linkmic-engine-clear") {
    TestLinkMicEngine()->Clear();
  } else if (action == "linkmic-engine-report") {
    TestLinkMicEngine()->Report();
  } else if (action.startsWith("linkmic-role:")) {
    KivoMgr::instance()->SetRole(action.mid(int(strlen("linkmic-role:"))).toInt() == 1 ? KivoMgr::Guest
                                                                                       : KivoMgr::Anchor);
  } else if (action.startsWith("camera:")) {
    // The camera the camera mode will take (by its visible name), as if picked
    // before: "camera:Fake Camera 1".
    currentCameraId = action.mid(int(strlen("camera:"))).toStdString();
    blog(LOG_INFO, "camera chosen: %s", currentCameraId.c_str());
  } else if (action == "remote-window-rect") {
    // Where the remote guest's picture is on the screen, and what the window
    // drew so far.
    HoverRemoteWidget* remote = remoteWindow.data();
    QWidget* shown = remote ? static_cast<QWidget*>(remote->Display()) : nullptr;
    if (shown && shown->isVisible()) {
      const QPoint origin = shown->mapToGlobal(QPoint(0, 0));
      blog(LOG_INFO, "remote window rect: %d %d %d %d (drawn %llu, last width %u)", origin.x(), origin.y(),
           shown->width(), shown->height(), static_cast<unsigned long long>(remote->DrawnCount()),
           remote->LastDrawnWidth());
    } else {
      blog(LOG_INFO, "remote window rect: none");
    }
  } else if (action == "remote-window-raise") {
    // Puts the remote guest's window above every other window of the screen
    // (the partner studio's windows share it in a test), then logs once the
    // window has drawn pictures after the raise, so a screen grab sees them.
    HoverRemoteWidget* remote = remoteWindow.data();
    if (!remote || !remote->isVisible()) {
      blog(LOG_INFO, "remote window drawn after raise: none");
      return true;
    }
    remote->raise();
    const uint64_t raisedAt = remote->DrawnCount();
    QPointer<HoverRemoteWidget> watched(remote);
    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [watched, raisedAt, poll] {
      if (watched && watched->DrawnCount() < raisedAt + kDrawsAfterRaise) return;
      poll->stop();
      poll->deleteLater();
      if (watched)
        blog(LOG_INFO, "remote window drawn after raise: %llu",
             static_cast<unsigned long long>(watched->DrawnCount() - raisedAt));
      else
        blog(LOG_INFO, "remote window drawn after raise: none");
    });
    poll->start(20);
  } else if (action == "remote-window") {
    ShowLinkliveWnd();
    blog(LOG_INFO, "remote window source: %d", GetRemoteSource() ? 1 : 0);
  } else if (action == "remote-feed") {
    StartRemoteFeed();
  } else if (action == "remote-settings") {
    OBSDataAutoRelease settings = GetRemoteSource() ? obs_source_get_settings(GetRemoteSource()) : nullptr;
    blog(LOG_INFO, "remote settings: %lldx%lld", settings ? (long long)obs_data_get_int(settings, "width") : -1LL,
         settings ? (long long)obs_data_get_int(settings, "height") : -1LL);
  } else if (action == "linkmic-sink-counts") {
    LinkMicCountingSink& sink = TestLinkMicSink();
    blog(LOG_INFO, "link-mic sink: video %llu frames of %dx%d, audio %llu frames",
         static_cast<unsigned long long>(sink.videoFrames.load()), sink.width_.load(), sink.height_.load(),
         static_cast<unsigned long long>(sink.audioFrames.load()));
  } else if (action == "record-confirm-no") {
    outputTestConfirm = false;
  } else if (action == "output-state") {
    LogOutputState("output state");
  } else {
    return false;
  }
  return true;
}



// ---- from hotkeys
// Test action "hotkey-bind:OBSBasic.Transition|OBS_KEY_F4": gives a main
// window hotkey that one binding, as the settings window does, and saves.
bool OBSBasic::RunHotkeyTestAction(const QString& action) {
  if (action.section(':', 0, 0) != "hotkey-bind") return false;
  const QStringList args = action.section(':', 1).split('|');
  const std::string name = args.value(0).toStdString();
  OBSDataArrayAutoRelease bindings = obs_data_array_create();
  OBSDataAutoRelease binding = obs_data_create();
  obs_data_set_string(binding, "key", args.value(1).toUtf8().constData());
  obs_data_array_push_back(bindings, binding);
  const std::pair<obs_hotkey_id, const char*> singles[] = {
      {forceStopHotkey, "OBSBasic.ForceStopStreaming"},
      {togglePreviewProgramHotkey, "OBSBasic.TogglePreviewProgram"},
      {transitionHotkey, "OBSBasic.Transition"}};
  for (const auto& [id, hotkeyName] : singles)
    if (name == hotkeyName) obs_hotkey_load(id, bindings);
  SaveHotkeys();
  return true;
}

// ---- from linkmic
bool OBSBasic::RunLinkMicTestAction(const QString& action) {
  const QString verb = action.section(':', 0, 0);
  const QStringList args = action.section(':', 1).split('|');
  auto logButtons = [this](const char* when) {
    auto state = [](QPushButton* b) {
      return QString("%1%2").arg(b->isVisibleTo(b->parentWidget()) ? "shown" : "hidden").arg(b->isEnabled() ? "" : "/disabled");
    };
    blog(LOG_INFO, "linkmic %s: start=%s stop=%s pause=%s restart=%s joined=%d recoverable=%d bg=%s label=%s", when,
         state(form->startStreamBtn).toUtf8().constData(), state(form->stopStreamBtn).toUtf8().constData(),
         state(form->pauseStreamBtn).toUtf8().constData(), state(form->restartStreamBtn).toUtf8().constData(),
         channelJoined ? 1 : 0, liveRecoverable ? 1 : 0, StatusLabelBackground(form.get()).toUtf8().constData(),
         StatusLabelText(form.get()).toUtf8().constData());
  };
  // The window's flag and the scene libobs's program transition is fading to.
  auto logTransition = [this] {
    OBSSourceAutoRelease transition = obs_get_output_source(0);
    OBSSourceAutoRelease destination =
        transition ? obs_transition_get_source(transition, OBS_TRANSITION_SOURCE_B) : nullptr;
    blog(LOG_INFO, "transition running: %d destination=%s", transitionRunning ? 1 : 0,
         destination ? obs_source_get_name(destination) : "none");
  };
  if (verb == "linkmic-signal") {
    const QString what = args.value(0);
    if (what == "start")
      LinkMicStart();
    else if (what == "stop")
      LinkMicStop();
    else if (what == "pause") {
      livePaused = true;
      LinkMicPause();
    } else if (what == "restart") {
      on_restartStreamBtn_clicked();
    } else if (what == "unpause") {
      livePaused = false;  // a paused live asks before the window closes
    }
    logButtons(what.toUtf8().constData());
  } else if (verb == "linkmic-buttons") {
    logButtons(args.value(0).toUtf8().constData());
  } else if (verb == "remote-show") {
    ShowLinkliveWnd();
  } else if (verb == "remote-close") {
    KivoMgr::instance()->StopRemoteView();
  } else if (verb == "window-geometry") {
    // "window-geometry:x|y|w|h"
    setGeometry(args.value(0).toInt(), args.value(1).toInt(), args.value(2).toInt(), args.value(3).toInt());
  } else if (verb == "preview-width") {
    // Pins the preview's width so the placement threshold can be met exactly.
    form->previewWidget->setFixedWidth(args.value(0).toInt());
  } else if (verb == "remote-move") {
    if (remoteWindow) remoteWindow->move(args.value(0).toInt(), args.value(1).toInt());
  } else if (verb == "remote-adjust" || verb == "remote-dump") {
    QCoreApplication::sendPostedEvents();
    if (verb == "remote-adjust") AdjustRemoteWindow(args.value(0) == "1");
    QWidget* reference = form->previewWidget;
    const QPoint topLeft = reference->mapToGlobal(QPoint(0, 0));
    const QRect remote = remoteWindow ? remoteWindow->geometry() : QRect();
    blog(LOG_INFO, "remote: reference=%d,%d,%d,%d remote=%d,%d,%d,%d valid=%d visible=%d top=%d", topLeft.x(),
         topLeft.y(), reference->width(), reference->height(), remote.x(), remote.y(), remote.width(),
         remote.height(), remoteWindow && remoteWindow->IsVaild() ? 1 : 0,
         remoteWindow && remoteWindow->isVisible() ? 1 : 0, remoteWindow && remoteWindow->IsTopWindow() ? 1 : 0);
  } else if (verb == "desync") {
    // The log handler turns this line into the main window's desync notice.
    blog(LOG_WARNING, "Max audio buffering reached!");
  } else if (verb == "desync-in-transition") {
    // "desync-in-transition:<scene>": a 10-s fade to the scene starts, and the
    // window gets the desync notice while it runs; the fade's state before
    // and after the notice.
    form->transitionDuration->setValue(10000);
    for (int i = 0; i < form->scenes->count(); i++)
      if (form->scenes->item(i)->text() == args.value(0)) form->scenes->setCurrentRow(i);
    logTransition();
    NotifyAudioDesyncError();
    logTransition();
  } else if (verb == "channel-error") {
    OnChannelError();
    blog(LOG_INFO, "ipc channel broken: %d", ipcChannelBroken ? 1 : 0);
  } else {
    return false;
  }
  return true;
}

// ---- from mixer
bool OBSBasic::RunMixerTestAction(const QString& action) {
  const QString verb = action.section(':', 0, 0);
  const QStringList args = action.section(':', 1).split('|');
  auto sourceByName = [](const QString& name) {
    OBSSourceAutoRelease source = obs_get_source_by_name(name.toUtf8().constData());
    return OBSSource(source.Get());
  };
  if (verb == "mixer-program") {
    // Puts a scene on the program channel, as a transition to it would.
    OBSSource scene = sourceByName(args.value(0));
    obs_set_output_source(0, scene);
  } else if (verb == "mixer-dump") {
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    QStringList rows, compact, layoutRows, hoverRows;
    for (VolControl* row : volumeRows) rows << row->GetName() + (row->MuteBox()->isChecked() ? "(muted)" : "");
    for (auto& entry : compactVolumeControls) compact << entry.second->GetName();
    QLayout* layout = form->volumeWidgets->layout();
    for (int i = 0; i < layout->count(); i++)
      if (auto* row = qobject_cast<VolControl*>(layout->itemAt(i)->widget())) layoutRows << row->GetName();
    if (hoverMixer) {
      QLayout* list = hoverMixer->ListLayout();
      for (int i = 0; i < list->count(); i++)
        if (auto* c = qobject_cast<VolControlCustom*>(list->itemAt(i)->widget())) hoverRows << c->GetName();
    }
    compact.sort();
    hoverRows.sort();
    blog(LOG_INFO, "mixer: audio heard=%d", audioHeard ? 1 : 0);
    blog(LOG_INFO, "mixer: rows=[%s] compact=[%s] layout=[%s] hover=[%s]", rows.join(",").toUtf8().constData(),
         compact.join(",").toUtf8().constData(), layoutRows.join(",").toUtf8().constData(),
         hoverRows.join(",").toUtf8().constData());
  } else if (verb == "mixer-menu") {
    // Opens the row's menu as its configuration button does; the menu's loop
    // runs until a later "mixer-menu-pick" (or "mixer-menu-close").
    for (VolControl* row : volumeRows) {
      if (row->GetName() != args.value(0) || !row->ConfigButton()) continue;
      QMetaObject::invokeMethod(row->ConfigButton(), "click", Qt::QueuedConnection);
      break;
    }
  } else if (verb == "mixer-menu-pick" || verb == "mixer-menu-close") {
    if (!volControlMenu) {
      blog(LOG_INFO, "mixer: no menu open");
      return true;
    }
    const QList<QAction*> actions = volControlMenu->actions();
    QStringList texts;
    for (QAction* a : actions) texts << a->text();
    blog(LOG_INFO, "mixer: menu=[%s]", texts.join(",").toUtf8().constData());
    const int index = args.value(0).toInt();
    if (verb == "mixer-menu-pick" && index >= 0 && index < actions.size()) actions[index]->trigger();
    volControlMenu->close();
  } else if (verb == "mixer-clear") {
    ClearVolumeControls();
  } else if (verb == "mixer-compact") {
    OBSSource scene = sourceByName(args.value(0));
    UpdateCustomVolCtrlSources(OBSScene(obs_scene_from_source(scene)));
  } else if (verb == "mixer-mute") {
    OBSSource source = sourceByName(args.value(0));
    if (source) obs_source_set_muted(source, args.value(1) == "1");
  } else if (verb == "source-rename") {
    OBSSource source = sourceByName(args.value(0));
    const std::string newName = args.value(1).toStdString();
    // libobs raises the rename signal on the calling thread: a worker here.
    if (source) std::thread([source, newName] { obs_source_set_name(source, newName.c_str()); }).join();
  } else if (verb == "perf-start") {
    StartPerformanceTick();
  } else if (verb == "perf-stop") {
    StopPerformanceTick();
  } else if (verb == "perf-notice") {
    // Shows the modal notice and closes it from inside its own loop.
    QTimer::singleShot(300, this, [] {
      QWidget* modal = QApplication::activeModalWidget();
      auto* dialog = qobject_cast<QDialog*>(modal);
      blog(LOG_INFO, "perf notice: modal=%s height=%d", modal ? modal->metaObject()->className() : "none",
           modal ? modal->height() : 0);
      if (dialog) dialog->accept();
    });
    ShowPerformaceNotEnoughWnd();
    blog(LOG_INFO, "perf notice closed");
  } else {
    return RunLinkMicTestAction(action);
  }
  return true;
}

// ---- from profiles
// Test actions: "prof-new:A|B", "prof-dup:…", "prof-rename:…", "prof-remove",
// "prof-switch:Name", "prof-dump", "key-press:OBS_KEY_F9" (a press and release
// through libobs), "key-press-worker:OBS_KEY_F9" (the same from a worker thread).
bool OBSBasic::RunProfileTestAction(const QString& action) {
  const QString verb = action.section(':', 0, 0);
  if (verb == "key-press" || verb == "key-press-worker") {
    obs_key_combination_t combo = {0, obs_key_from_name(action.section(':', 1).toUtf8().constData())};
    auto press = [combo] {
      obs_hotkey_inject_event(combo, true);
      obs_hotkey_inject_event(combo, false);
    };
    // From a worker, libobs calls the routing function off the UI thread.
    if (verb == "key-press-worker")
      std::thread(press).join();
    else
      press();
    return true;
  }
  if (RunHotkeyTestAction(action)) return true;
  if (!verb.startsWith("prof-")) return RunSceneModelTestAction(action);
  return RunNamedConfigTestAction(
      action, Profiles(), form->profileMenu,
      {{"prof-new", [this] { on_actionNewProfile_triggered(); }},
       {"prof-dup", [this] { on_actionDupProfile_triggered(); }},
       {"prof-rename", [this] { on_actionRenameProfile_triggered(); }},
       {"prof-remove", [this] { on_actionRemoveProfile_triggered(); }},
       {"prof-dump",
        [this] { DumpConfigMenu("profiles", form->profileMenu, form->actionRemoveProfile, "file_name"); }}});
}

// ---- from scene-collections
// Test actions: "coll-new:A|B" answers the name prompt with A, then B when A
// is refused; "coll-dup:…", "coll-rename:…", "coll-remove", "coll-switch:Name".
bool OBSBasic::RunSceneCollectionTestAction(const QString& action) {
  if (!action.startsWith("coll-")) return RunProfileTestAction(action);
  return RunNamedConfigTestAction(action, Collections(), form->sceneCollectionMenu,
                                  {{"coll-new", [this] { on_actionNewSceneCollection_triggered(); }},
                                   {"coll-dup", [this] { on_actionDupSceneCollection_triggered(); }},
                                   {"coll-rename", [this] { on_actionRenameSceneCollection_triggered(); }},
                                   {"coll-remove", [this] { on_actionRemoveSceneCollection_triggered(); }},
                                   {"coll-dump", [this] {
                                      DumpConfigMenu("collections", form->sceneCollectionMenu,
                                                     form->actionRemoveSceneCollection, "fileName");
                                    }}});
}

// ---- from scene-collections
// The verb's handler runs with the prompts answered from the argument
// ("A|B": A first, B when A is refused); "<prefix>-switch:Name" triggers the
// menu entry of that name.
bool OBSBasic::RunNamedConfigTestAction(const QString& action, const NamedConfigFolder& folder, QMenu* menu,
                                        const std::map<QString, std::function<void()>>& handlers) {
  const QString verb = action.section(':', 0, 0);
  const QString arg = action.section(':', 1);
  testConfirmAnswer = true;
  testNameAnswers.clear();
  for (const QString& answer : arg.split('|')) testNameAnswers.push_back(answer.toStdString());
  auto handler = handlers.find(verb);
  if (handler != handlers.end()) {
    handler->second();
  } else if (verb.endsWith("-switch")) {
    if (QAction* chosen = folder.ActionNamed(menu, arg.toStdString())) chosen->trigger();
  }
  testNameAnswers.clear();
  return true;
}

// ---- from scene-model
// Test actions for the scene model:
//   scene-add:Name, scene-select:Name, scene-rename:Old|New, scene-dup:Name[|Other],
//   scene-remove (the current scene), item-add:Scene|Source|type[|colour] (added from a
//   worker thread; the colour of a colour source as 0xAABBGGRR), item-remove:Scene|Source, item-top:Scene|Source, item-hide:Scene|Source
//   (from a worker), item-vis-click:Source, item-drop-top:Source,
//   source-rename:Old|New, tab-move:From|To, tab-select:Text, channel-source:1|Name|type, model-dump.
bool OBSBasic::RunSceneModelTestAction(const QString& action) {
  const QString verb = action.section(':', 0, 0);
  const QStringList args = action.section(':', 1).split('|');
  auto sceneByName = [](const QString& name) {
    OBSSourceAutoRelease source = obs_get_source_by_name(name.toUtf8().constData());
    return OBSScene(obs_scene_from_source(source));
  };
  testConfirmAnswer = true;
  if (verb == "scene-add") {
    OBSSceneAutoRelease scene = obs_scene_create(args.value(0).toUtf8().constData());
    AddScene(OBSSource(obs_scene_get_source(scene)));
  } else if (verb == "scene-select") {
    OBSScene scene = sceneByName(args.value(0));
    if (scene) UpdateSceneSelection(OBSSource(obs_scene_get_source(scene)));
  } else if (verb == "scene-rename") {
    OBSScene scene = sceneByName(args.value(0));
    if (scene) obs_source_set_name(obs_scene_get_source(scene), args.value(1).toUtf8().constData());
  } else if (verb == "scene-dup") {
    testNameAnswers.clear();
    for (const QString& answer : args) testNameAnswers.push_back(answer.toStdString());
    DuplicateSelectedScene();
    testNameAnswers.clear();
  } else if (verb == "scene-hotkey") {
    // Binds the scene's select hotkey to F8 and presses it through libobs.
    OBSScene scene = sceneByName(args.value(0));
    struct Find {
      obs_source_t* source;
      obs_hotkey_id id;
    } find{scene ? obs_scene_get_source(scene) : nullptr, OBS_INVALID_HOTKEY_ID};
    obs_enum_hotkeys(
        [](void* param, obs_hotkey_id id, obs_hotkey_t* key) {
          auto* f = static_cast<Find*>(param);
          if (obs_hotkey_get_registerer_type(key) != OBS_HOTKEY_REGISTERER_SOURCE) return true;
          OBSSourceAutoRelease owner = obs_weak_source_get_source(
              static_cast<obs_weak_source_t*>(obs_hotkey_get_registerer(key)));
          if (owner == f->source && strcmp(obs_hotkey_get_name(key), "OBSBasic.SelectScene") == 0) f->id = id;
          return true;
        },
        &find);
    if (find.id != OBS_INVALID_HOTKEY_ID) {
      obs_key_combination_t combo = {0, OBS_KEY_F8};
      OBSDataArrayAutoRelease bindings = obs_data_array_create();
      OBSDataAutoRelease binding = obs_data_create();
      obs_data_set_string(binding, "key", "OBS_KEY_F8");
      obs_data_array_push_back(bindings, binding);
      obs_hotkey_load(find.id, bindings);
      obs_hotkey_inject_event(combo, true);
      obs_hotkey_inject_event(combo, false);
    }
  } else if (verb == "scene-remove") {
    RemoveSelectedScene();
  } else if (verb == "tab-move") {
    // As the user drags a tab: from index to index (sorvi-live has no tabs).
#ifndef SORVI_LIVE_BUILD
    form->sceneTabBar->moveTab(args.value(0).toInt(), args.value(1).toInt());
#endif
  } else if (verb == "tab-select") {
    // As the user picks a tab: the tab showing that text becomes current.
#ifndef SORVI_LIVE_BUILD
    for (int i = 0; i < form->sceneTabBar->count(); i++)
      if (form->sceneTabBar->tabText(i) == args.value(0)) form->sceneTabBar->setCurrentIndex(i);
#endif
  } else if (verb == "channel-source") {
    // channel-source:1|Name|type: an audio device source on a global output channel.
    OBSSourceAutoRelease source = obs_source_create(args.value(2).toUtf8().constData(),
                                                    args.value(1).toUtf8().constData(), nullptr, nullptr);
    if (source) obs_set_output_source(args.value(0).toUInt(), source);
  } else if (verb == "source-rename") {
    OBSSourceAutoRelease source = obs_get_source_by_name(args.value(0).toUtf8().constData());
    if (source) obs_source_set_name(source, args.value(1).toUtf8().constData());
  } else if (verb == "item-hide") {
    // libobs raises "item_visible" on the calling thread: a worker here.
    OBSScene scene = sceneByName(args.value(0));
    const std::string sourceName = args.value(1).toStdString();
    std::thread([scene, sourceName] {
      obs_sceneitem_t* item = scene ? obs_scene_find_source(scene, sourceName.c_str()) : nullptr;
      if (item) obs_sceneitem_set_visible(item, false);
    }).join();
  } else if (verb == "item-vis-click") {
    // A click on the row's check box, as the user does it.
    for (int i = 0; i < form->sources->count(); i++) {
      auto* widget = qobject_cast<VisibilityItemWidget*>(form->sources->itemWidget(form->sources->item(i)));
      if (widget && widget->NameLabel()->text() == args.value(0)) widget->CheckBox()->click();
    }
  } else if (verb == "item-drop-top") {
    // What an accepted drop leaves: the row moved to the top, then the order written.
    for (int i = 0; i < form->sources->count(); i++) {
      if (form->sources->item(i)->text() != args.value(0)) continue;
      QListWidgetItem* row = TakeListItem(form->sources, i);
      form->sources->insertItem(0, row);
      SetupVisibilityItem(form->sources, row, SceneRowItem(row).Get());
      form->sources->WriteOrderToScene();
      break;
    }
  } else if (verb == "item-add" || verb == "item-remove" || verb == "item-top") {
    OBSScene scene = sceneByName(args.value(0));
    const std::string sourceName = args.value(1).toStdString();
    const std::string type = args.value(2, "color_source").toStdString();
    // A colour source may take its colour (0xAABBGGRR) as a fourth argument.
    const bool coloured = args.size() > 3;
    const long long colour = args.value(3).toLongLong(nullptr, 0);
    // libobs raises the item signals on the calling thread: a worker here.
    std::thread([scene, sourceName, type, verb, coloured, colour] {
      if (!scene) return;
      if (verb == "item-add") {
        OBSDataAutoRelease settings = obs_data_create();
        if (coloured) obs_data_set_int(settings, "color", colour);
        OBSSourceAutoRelease source = obs_get_source_by_name(sourceName.c_str());
        if (!source) source = obs_source_create(type.c_str(), sourceName.c_str(), settings, nullptr);
        if (source) obs_scene_add(scene, source);
        return;
      }
      obs_sceneitem_t* item = obs_scene_find_source(scene, sourceName.c_str());
      if (!item) return;
      if (verb == "item-remove")
        obs_sceneitem_remove(item);
      else
        obs_sceneitem_set_order(item, OBS_ORDER_MOVE_TOP);
    }).join();
  } else if (verb == "model-dump") {
    // Timers due together run in one pass: deliver what libobs threads posted first.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    QStringList rows, tabs, sources, libobsItems, filters;
    for (int i = 0; i < form->scenes->count(); i++) rows << form->scenes->item(i)->text();
    QString currentTab;
#ifndef SORVI_LIVE_BUILD
    for (int i = 0; i < form->sceneTabBar->count(); i++) tabs << form->sceneTabBar->tabText(i);
    currentTab = form->sceneTabBar->tabText(form->sceneTabBar->currentIndex());
#endif
    QStringList visibility;
    for (int i = 0; i < form->sources->count(); i++) {
      QListWidgetItem* row = form->sources->item(i);
      sources << row->text();
      auto* widget = qobject_cast<VisibilityItemWidget*>(form->sources->itemWidget(row));
      visibility << (widget ? QString("%1:%2:%3")
                                  .arg(widget->NameLabel()->text())
                                  .arg(widget->CheckBox()->isChecked() ? 1 : 0)
                                  .arg(obs_sceneitem_visible(SceneRowItem(row)) ? 1 : 0)
                            : QString("no-widget"));
    }
    OBSScene current = GetCurrentScene();
    if (current) {
      obs_scene_enum_items(
          current,
          [](obs_scene_t*, obs_sceneitem_t* item, void* param) {
            static_cast<QStringList*>(param)->prepend(
                QString::fromUtf8(obs_source_get_name(obs_sceneitem_get_source(item))));
            return true;
          },
          &libobsItems);
    }
    QStringList scenesInLibobs;
    obs_enum_scenes(
        [](void* param, obs_source_t* source) {
          static_cast<QStringList*>(param)->append(QString::fromUtf8(obs_source_get_name(source)));
          return true;
        },
        &scenesInLibobs);
    scenesInLibobs.sort();
    obs_enum_sources(
        [](void* param, obs_source_t* source) {
          int count = 0;
          obs_source_enum_filters(
              source,
              [](obs_source_t*, obs_source_t* filter, void* p) {
                if (strcmp(obs_source_get_id(filter), "noise_suppress_filter") == 0) ++*static_cast<int*>(p);
              },
              &count);
          if (count) static_cast<QStringList*>(param)->append(QString("%1=%2").arg(obs_source_get_name(source)).arg(count));
          return true;
        },
        &filters);
    blog(LOG_INFO, "model: rows=[%s] tabs=[%s] current-tab=[%s] current=[%s] sources=[%s] libobs-items=[%s] libobs-scenes=[%s] noise=[%s] vis=[%s] selected=[%s]",
         rows.join(",").toUtf8().constData(), tabs.join(",").toUtf8().constData(),
         currentTab.toUtf8().constData(),
         current ? obs_source_get_name(obs_scene_get_source(current)) : "",
         sources.join(",").toUtf8().constData(), libobsItems.join(",").toUtf8().constData(),
         scenesInLibobs.join(",").toUtf8().constData(), filters.join(",").toUtf8().constData(),
         visibility.join(",").toUtf8().constData(),
         GetCurrentSceneItem() ? obs_source_get_name(obs_sceneitem_get_source(GetCurrentSceneItem())) : "");
  } else {
    return RunSourceWindowTestAction(action) || RunMixerTestAction(action) || RunTransitionTestAction(action) ||
           RunLookTestAction(action);
  }
  return true;
}

// ---- from source-windows
// Test actions: "open-properties:Source", "open-properties-new:Source" (as
// for a just-created source), "open-filters:Source",
// "open-interaction:Source", "filter-add:Source|Filter" (a noise filter,
// added from a worker thread), "source-windows-dump".
bool OBSBasic::RunSourceWindowTestAction(const QString& action) {
  const QString verb = action.section(':', 0, 0);
  const QStringList args = action.section(':', 1).split('|');
  OBSSourceAutoRelease source = obs_get_source_by_name(args.value(0).toUtf8().constData());
  if (verb == "open-properties" || verb == "open-properties-new") {
    if (source) CreatePropertiesWindow(source, verb == "open-properties-new");
  } else if (verb == "open-filters") {
    if (source) CreateFiltersWindow(source);
  } else if (verb == "open-interaction") {
    if (source) CreateInteractionWindow(source);
  } else if (verb == "filter-add") {
    OBSSource target(source.Get());
    const std::string name = args.value(1, "noise").toStdString();
    std::thread([target, name] {
      OBSSourceAutoRelease filter = obs_source_create("noise_suppress_filter", name.c_str(), nullptr, nullptr);
      if (target && filter) obs_source_filter_add(target, filter);
    }).join();
  } else if (verb == "properties-button") {
    if (propertiesWindow) {
      QDialogButtonBox* box = propertiesWindow->ButtonBox();
      QAbstractButton* button =
          box->button(args.value(0) == "cancel" ? QDialogButtonBox::Cancel : QDialogButtonBox::Ok);
      if (button) button->click();
    }
  } else if (verb == "properties-path") {
    QPushButton* browse = nullptr;
    if (propertiesWindow && propertiesWindow->View())
      for (QPushButton* button : propertiesWindow->View()->findChildren<QPushButton*>())
        if (!browse && button->text() == GetString("Browse")) browse = button;
    if (browse) {
      ModalTestAnswers answers(QStringList(action.section(':', 1)));
      browse->click();
    }
  } else if (verb == "source-windows-dump") {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    int dialogs = 0;
    for (QDialog* dialog : findChildren<QDialog*>())
      if (dialog->isVisible()) dialogs++;
    // The filters window has no parent widget.
    if (filtersWindow && filtersWindow->isVisible() && filtersWindow->parent() != this) dialogs++;
    if (propertiesWindow)
      blog(LOG_INFO, "properties window: title=[%s] modal=%d rows=[%s]",
           propertiesWindow->windowTitle().toUtf8().constData(), propertiesWindow->isModal() ? 1 : 0,
           propertiesWindow->Rows().join(";").toUtf8().constData());
    if (filtersWindow) {
      QStringList rows;
      QListWidget* list = filtersWindow->FilterList();
      for (int i = 0; i < list->count(); i++) {
        auto* widget = qobject_cast<VisibilityItemWidget*>(list->itemWidget(list->item(i)));
        rows << QString("%1:%2")
                    .arg(widget ? widget->NameLabel()->text() : list->item(i)->text())
                    .arg(widget && widget->CheckBox()->isChecked() ? 1 : 0);
      }
      blog(LOG_INFO, "filters window: title=[%s] modal=%d rows=[%s]", filtersWindow->windowTitle().toUtf8().constData(),
           filtersWindow->isModal() ? 1 : 0, rows.join(",").toUtf8().constData());
    }
    if (interactionWindow)
      blog(LOG_INFO, "interaction window: title=[%s] modal=%d drawn=%s",
           interactionWindow->windowTitle().toUtf8().constData(), interactionWindow->isModal() ? 1 : 0,
           interactionWindow->FramesDrawn() > 0 ? "yes" : "no");
    blog(LOG_INFO, "source windows: properties=%d filters=%d interaction=%d visible-dialogs=%d",
         propertiesWindow ? 1 : 0, filtersWindow ? 1 : 0, interactionWindow ? 1 : 0, dialogs);
  } else {
    return false;
  }
  return true;
}
