// The studio's main window: scene model, outputs, streaming service and the
// live session's state. Thread: UI thread, except RenderMain/DrawBackdrop/
// DrawPreviewBackground (libobs graphics thread; they read PreviewSnapshot
// only) and the output callbacks forwarded by the output handler (libobs
// threads; they only post to the UI loop).
#pragma once

#include <QAbstractItemDelegate>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <obs.hpp>
#include <util/config-file.h>
#include <util/platform.h>

#include <chrono>
#include <vector>

#include <array>
#include <atomic>
#include <functional>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "HoverMsgWidget.h"
#include "LiveCommentPanelHost.h"
#include "OBSMainWindow.h"
#include "base/sequenced_worker_pool.h"
#include "HoverMixerWidget.h"
#include "HoverRemoteWidget.h"
#include "MainWindowAudioHost.h"
#include "PerformanceCheck.h"
#include "PreviewSnapshot.h"
#include "QuickTransition.h"
#include "PreviewHostMainWindowAdapter.h"
#include "PreviewState.h"
#include "hostlink/IpcRecords.h"
#include "StatusBarHost.h"
#include "WidgetsHost.h"
#include "ISettingsHost.h"
#include "ISourceDialogsHost.h"
#include "AvProfile.h"
#include "LinkMicFrameSink.h"
#include "LiveSceneWidget.h"
#include <QLabel>
#include "UsageBatch.h"

#include <obs-additions.h>

class BasicOutputHandler;
class OBSBasicFilters;
class OBSBasicInteraction;
class OBSBasicProperties;
class HostLinkMainWindowAdapter;
class LinkMicMainWindowAdapter;
class QMenu;
class NamedConfigFolder;

class OBSBasicStatusBar;
class TestActionSequence;
class QAction;
class QListWidgetItem;
class QMenu;
class QProgressBar;
class QCloseEvent;
class Ui_OBSBasic;
class HoverTimerWidget;
class HoverNetworkWidget;
class HoverBarWidget;
class ErrorNotifyDialog;
class QMoveEvent;
class HoverToastWidget;
class CPreviewControlsWidget;
class HoverTipsExWidget;
class QWidgetAction;
class QLabel;
class QMouseEvent;
class HoverTipsWidget;
class QMenu;
class VolControl;
class VolControlCustom;
// Transitions and menu/list actions.
class OBSProjector;
class ProgramOutputProbe;
class QListWidget;
class QMenu;
class QResizeEvent;
class TransformWindowHost;

enum LiveModeType { LIVE_MODE_CAMERA = 0, LIVE_MODE_SCREEN = 1, LIVE_MODE_PROFESSIONAL = 2, LIVE_MODE_NONE = 3 };

// The current live as the host describes it (notifications 0 and 3, and the
// fields notification 1 updates).
struct LiveMetaInfo {
  std::string cid;
  std::string user;
  std::string title;
  std::string coverUrl;
  int isLandscape = 1;
  int recordSeenLevel = 0;
  std::string did;
  std::string uid;
  std::string token;
  std::string liveUuid;
  std::string liveUrl;
  std::string inputStreamUrl;
  std::string playUrl;
  std::string H5PlayUrl;
  int status = 0;
  int liveType = -1;
  int64_t orgId = -1;
  int startByPreview = 0;
  std::vector<std::string> shareToCids;
};

class QListWidgetItem;
// The scene item a row of the sources list stands for (null for none).
OBSSceneItem SceneRowItem(QListWidgetItem* row);

class SourceViewer;
class LiveSceneWidget;
class QLabel;
class OBSBasic : public OBSMainWindow,
                 public IWidgetsHost,
                 public IStatusBarHost,
                 public ISettingsHost,
                 public ISourceDialogsHost,
                 public LinkMicPanelHost,
                 public LiveCommentPanelHost {
  Q_OBJECT
  friend class BasicOutputHandler;

 public:
  explicit OBSBasic(QWidget* parent = nullptr);
  ~OBSBasic() override;
  OBSBasic(const OBSBasic&) = delete;
  OBSBasic& operator=(const OBSBasic&) = delete;

  static OBSBasic* Get();
  // Called by the destructor: Get() is null from then on.
  static void ForgetInstance(OBSBasic* window);
  static bool IsDestorying() { return s_bDestorying; }

  // OBSMainWindow.
  config_t* Config() const override { return profileConfig; }
  void OBSInit() override;
  int GetProfilePath(char* path, size_t size, const char* file) const;
  void ChangeLiveMode(int mode) override;
  int GetLiveMode() const override { return currentLiveMode; }

  // Start-up and video/audio configuration.
  bool InitBasicConfig();
  bool InitBasicConfigDefaults();
  int ResetVideo() override;
  bool ResetAudio();
  // The reset for an audio desync notice, and whether a notice is the echo of
  // the last such reset (then nothing is reset or restarted for it).
  void ResetAudioForDesync();
  bool DesyncResetEcho() const;
  void ResetAudioDevice(const char* sourceId, const char* deviceId, const char* deviceDesc, int channel) override;
  void ResetOutputs() override;
  std::string ProfileFilePath(const char* file) const override;
  void ChangeFPS(int fps);
  void ChangeTo1080p();
  void ChangeTo720p();
  void GetFPSCommon(uint32_t& num, uint32_t& den) const;
  void GetConfigFPS(uint32_t& num, uint32_t& den) const;
  void InitOBSCallbacks();
  void InitPrimitives();
  void ResizePreview(uint32_t cx, uint32_t cy);
  static void RenderMain(void* data, uint32_t cx, uint32_t cy);
  void DrawBackdrop(float cx, float cy);
  bool StreamingActive() const override;
  bool LinkMicActive() const;
  void SetJoinChannelSuccess(bool joined) { channelJoined = joined; }
  static bool LowDelayChoice(int cores, int threads, double mhz);
  // The service text for the log: stream keys and passwords replaced.
  static std::string RedactServiceText(const std::string& json);

  // Live session interface (smallest forms; the live session fills them in).
  void InitLivePushConfig();
  void InitSorviUI();
  void InitHoverVolWidget();
  void OBSInitFinish();
  void DrawPreviewBackground();
  void SetLowDelayConfig(bool lowDelay);
  QString SceneName2DisplayName(const QString& sceneName) const;
  void AdjustTabbarView();
  void SetTabStreamingStatus(const QString& sceneName);
  void SaveStreamingRate(int kbps);
  bool IsYesByQMessageBox(QWidget* parent, const QString& text, const QString& title);
  void SetRtmpSuccessBefore() { rtmpSucceededBefore = true; }
  bool RtmpSucceededBefore() const { return rtmpSucceededBefore; }
  void ShowTransmissionFailedDialog();
  // Tests: the push-failure notice while it is open.
  ErrorNotifyDialog* TransmissionFailedNotice() const;
  void ForceExitProcess();
  void StopStreamingNotify();

  // Live session: the host's notifications (UI thread).
  void InitLiveMetaInfo(const std::string& payload);
  void SetLiveCreateSuccess(const std::string& payload);
  void SetLiveCreateFailed();
  void SetLiveRecoveryInfo(const std::string& payload);
  void SetLiveStopSuccess(const std::string& payload = std::string());
  void SetLiveStopFailed(const std::string& payload);
  // Live comments through host requests 816 (list), 817 (post) and 818
  // (delete). Completions reach the window only through the application's
  // guarded main-window pointer.
  void GetLiveComment(std::function<void(const std::vector<SetGotNewConvMsgData>&)> callback);
  void InitPublicLiveComment();
  void ReceiveComments(const std::vector<SetGotNewConvMsgData>& msgs);
  void ReceiveComment(const SetGotNewConvMsgData& msg);
  void SendLiveComment(const std::string& content) override;
  void DeleteLiveComment(const std::vector<int64_t>& ids);
  std::string CurrentLiveUuid() const override { return liveMetaInfo.liveUuid; }
  HoverMsgWidget* CommentPanel() const override { return hoverMessages; }
  void HandleStartAndShareNtf(bool answer, const std::vector<std::string>& cids);
  void InitLinkMicInfo(const std::string& payload);
  void SetLinkMicInfo(const std::string& cid, const std::string& liveUuid, const std::string& title);
  void HandleLinkMicError(const std::string& scene, const std::string& code, const std::string& errMsg);
  void HandleShareLiveCountChange(int count);
  int ShareLiveCount() const { return shareLiveCount; }
  HoverToastWidget* Toast() const;
  // The link-mic guest's start (notification 15) and stop; see
  // window-basic-main-linkmic.cpp.
  void StartLinkMicAsFans();
  void StopLinkMicAsFans(bool byClose);
  // True only in a guest process (switch as-fans) once the anchor's call has
  // reached it. SetFansCallInited posts itself to the UI loop when called on
  // another thread.
  bool IsFansCallInited() const;
  void SetFansCallInited();
  void ResetFansCallInitedForTesting() { fansCallInited = false; }
  // Host notifications 12 (the partner's signalling) and 13 (the applicant list).
  void SetLinkLivePush(const std::string& payload);
  // Notification 12's payload to the engine (decoded; nothing when it does not
  // decode). Any thread: the host link calls it on its signalling worker.
  static void PassLinkLivePush(const std::string& payload);
  void SetReqLinkMic(const std::string& payload);
  LiveMetaInfo GetLiveMetaInfo() const { return liveMetaInfo; }
  void RestorePullToPush();
  void RestartStreamingWhenStopped(int attempt);
  // How often and how long a restart polls for its output's stop (60 s).
  static constexpr int kOutputStopPollMs = 50;
  static constexpr int kOutputStopPolls = 1200;
  // How long ending the studio waits for outputs told to stop (they bound
  // their own ending at 10 s after the stop).
  static constexpr int kOutputEndWaitMs = 15000;
  // How long after a desync reset a desync line counts as its echo (a test
  // time scale shortens it). The fresh output reaches its buffering limit
  // within its first second of audio, when at all.
  static constexpr int kDesyncEchoMs = 10000;
  // A one-button notice (plain text) with the locale title and button.
  void ShowLiveNotice(const QString& text, const char* titleKey, const char* buttonKey);
  // Tests: the start-and-share question while it is open.
  QWidget* StartShareDialog() const { return startShareDialog.data(); }
  bool LiveCreateConfirmed() const { return liveCreateConfirmed; }
  bool LivePaused() const { return livePaused; }
  void UpdateTitleBar();
  void copyActionsDynamicProperties();
  QObject* CreateFilterEvent();
  // Calls into this window: it goes first when the window is destroyed, not
  // with the window's children after the window part is gone.
  QPointer<QObject> windowEventFilter;

  // Scene model (what start-up and shutdown need of it).
  void CreateDefaultScene(bool firstStart);
  void ClearSceneData();
  void AddScene(OBSSource source);
  OBSScene GetCurrentScene() const override;
  void CloseDialogs();

  // Deferred saving.
  void SaveProject() override;
  void SaveProjectNow();
  void Save(const char* file);

  // Scene collections.
  void RefreshSceneCollections();
  void Load(const char* file);
  bool AddSceneCollection(bool createNew);
  bool RunSceneCollectionTestAction(const QString& action);

  // Scene model.
  void InitSceneModel();
  void AttachSceneModel(QListWidgetItem* row, obs_scene_t* scene);
  void InsertSceneItem(obs_sceneitem_t* item);
  void UpdateSources(OBSScene scene);
  void UpdateSceneSelection(OBSSource source);
  void ReorderSceneItem(obs_sceneitem_t* item, size_t index);
  bool QueryRemoveSource(obs_source_t* source);
  bool RunSceneModelTestAction(const QString& action);
  static void SceneSourceRemoved(void* data, calldata_t* params);
  static void SceneSourceRenamed(void* data, calldata_t* params);
  static void SceneItemAdded(void* data, calldata_t* params);
  static void SceneItemRemoved(void* data, calldata_t* params);
  static void SceneItemSelected(void* data, calldata_t* params);
  static void SceneItemDeselected(void* data, calldata_t* params);
  static void SceneReordered(void* data, calldata_t* params);

  // Profiles.
  void RefreshProfiles();
  bool AddProfile(bool createNew, const char* titleKey, const char* textKey, const char* proposal = nullptr);
  void DeleteProfile(const char* name, const char* folder);
  void ResetProfileData();
  bool RunProfileTestAction(const QString& action);

  // Hotkeys.
  void InitHotkeys();
  void CreateHotkeys();
  void ClearHotkeys();
  static void HotkeyTriggered(void* data, obs_hotkey_id id, bool pressed);

  // Streaming service.
  bool InitService();
  void SaveService() override;
  bool LoadService();
  obs_service_t* GetService() override;
  void SetService(obs_service_t* service) override;
  // ISettingsHost: the application's side.
  config_t* SettingsGlobalConfig() const override;
  std::string CurrentLocale() const override;
  std::string CurrentTheme() const override;
  bool ApplyTheme(const std::string& name) override;
  const char* InputAudioSource() const override;
  const char* OutputAudioSource() const override;
  void SetPushUrl(const std::string& url);
  void ReloadServiceFromConfig(std::string json);
  bool LoadProfileJson(const char* fileName, OBSData& settings) const;

  // Streaming and recording control.
  void StartStreaming();
  void StopStreaming();
  void ForceStopStreaming();
  void StartRecording();
  void StopRecording();
  // The anchor's link-mic start and stop (window-basic-main-linkmic.cpp).
  void StartLinkMic();
  void StopLinkMic();
  bool IsStartedOnceBefore() const { return liveStartedOnce; }
  BasicOutputHandler* OutputHandler() const { return outputHandler.get(); }
  // Output handler callbacks, posted to the UI thread.
  void StreamDelayStarting(int seconds);
  void StreamDelayStopping(int seconds);
  void StreamingStart();
  void StreamingStop(int code, QString lastError);
  void RecordingStart();
  void RecordingStop(int code);
  void OnRtmpConnectCallback(int result);

  // IWidgetsHost.
  QString GetString(const char* key) const override;
  QObject* CreateShortcutFilter() const override;
  std::optional<int> MainWindowSampleRate() const override;
  bool HasSwitch(const char* name) const override;
  void HoldSleepInhibition() override;
  void ReleaseSleepInhibition() override;

  // IStatusBarHost.
  void UpdateRealTimeBandwidth(int kbps, int droppedFrames) override;
  void DoFrameDropQmReport(double percentage) override;
  void OnFrameDropCallback(int droppedFrames, double percentage) override;
  int GetCodeRate() const override { return codeRate; }
  bool HasVisibleVideoSource() const override;
  // Any thread (the status bar reads them; the engine's reports write them on the UI thread).
  int GetLinkmicKbps() const override { return linkMicKbps.load(); }
  bool GetSendRateInited() const override { return sendRateInited.load(); }
  void SetLinkmicKbps(int kbps) { linkMicKbps.store(kbps); }
  void SetSendRateInited(bool inited) { sendRateInited.store(inited); }
  void SetSessionTimeString(const QString& text) override;
  void UpdateStreamingTime(int seconds) override;
  void SetHoverbarActiveTick(bool active) override;
  void ShowToast(const QString& text) override;
  void ZpUploadLog(const UploadLogItem& item) override;
  bool HasOutputHandler() const override { return outputHandler != nullptr; }
  // Live-only status strip: relays the verdict to the network pop-up.
  void UpdateNetworkWidget(int state, int kbps) override;
  bool IsPublicLive() const override;
  bool OutputsActive() const override;
  obs_output_t* HandlerStreamOutput() const override;
  double CpuUsage() const override;

  // Test access.
  Ui_OBSBasic* Form() const { return form.get(); }
  int64_t SaveSuspendCount() const { return saveSuspendCount; }
  int SaveCount() const { return saveCount; }
  PreviewSnapshot::Geometry PreviewGeometry() const { return previewSnapshot.ReadGeometry(); }

  // Hotkeys: bindings written back to the profile.
  void SaveHotkeys();
  bool RunHotkeyTestAction(const QString& action);
  // Scene model: the current scene's source and the source list's items.
  OBSSource GetCurrentSceneSource() const;
  OBSSceneItem GetSceneItem(QListWidgetItem* row) const;
  QListWidgetItem* GetTopSelectedSourceItem() const;
  OBSSceneItem GetCurrentSceneItem() const;
  // Scene model: per-source windows (one of each kind at most).
  void CreatePropertiesWindow(obs_source_t* source, bool isNewSource);
  void CreateFiltersWindow(obs_source_t* source);
  void CreateInteractionWindow(obs_source_t* source);
  bool RunSourceWindowTestAction(const QString& action);
  // ISourceDialogsHost (with SaveProject, GetCurrentScene and AdjustRemoteWindow).
  void RemoveSceneItemFromSource(const QString& name) override;
  void RemarkSelCamera(obs_source_t* source) override;
  config_t* SourceDialogsGlobalConfig() const override;
  // The remembered camera, by its visible device name ("device_name").
  std::string currentCameraId;

 public slots:
  void SaveProjectDeferred();
  void on_startStreamBtn_clicked();
  void on_pauseStreamBtn_clicked();
  void on_stopStreamBtn_clicked();
  void on_switchSceneBtn_clicked();
  void on_streamButton_clicked();
  void on_recordButton_clicked();
  void EnablePreviewDisplay(bool enable);
  void ChangeSceneCollection();
  void on_actionNewSceneCollection_triggered();
  void on_actionDupSceneCollection_triggered();
  void on_actionRenameSceneCollection_triggered();
  void on_actionRemoveSceneCollection_triggered();
  void ChangeProfile();
  void on_actionNewProfile_triggered();
  void on_actionDupProfile_triggered();
  void on_actionRenameProfile_triggered();
  void on_actionRemoveProfile_triggered();
  void ProcessHotkey(obs_hotkey_id id, bool pressed);
  void RemoveScene(OBSSource source);
  void AddSceneItem(OBSSceneItem item);
  void RemoveSceneItem(OBSSceneItem item);
  void RenameSources(QString newName, QString prevName);
  void SelectSceneItem(OBSScene scene, OBSSceneItem item, bool select);
  void ReorderSources(OBSScene scene);
  void DuplicateSelectedScene();
  void RemoveSelectedScene();

  // ---- Live set-up of the main window, countdown and toast -------------------
 public:
  void InitWndSize();
  // True when libobs offers an input source type with this id ("scene" never).
  static bool IsSourceAvailable(const std::string& id);
  void ShowHoverVolWidget(int x, int y);
  void OnAudioMixerBtn();
  void HideMultiMicTips();
  void HideNoMicHintTipsInMain();
  void HideStartBtnTips();
  bool IsStartBtnTipsVisible() const;
  void BringToTop();
  void HideShareAndStartGuide(bool closed) override;
  // The periodic audio check (every 3 s on the first main window's clock).
  void AudioCheckerTimeout();
  void ShowLiveHoverWnd();
  void OnLiveHoverTimeout();
  // Tests: the countdown's view of a main window being torn down.
  static void SetDestoryingForTesting(bool destroying) { s_bDestorying = destroying; }
  // Tests: when each audio check that reached this window fired on the
  // worker pool, and the start of the window's set-up.
  void NoteAudioCheckRun(std::chrono::steady_clock::time_point fired);
  const std::vector<std::chrono::steady_clock::time_point>& AudioCheckRuns() const { return audioCheckRuns; }
  std::chrono::steady_clock::time_point SorviUIInitTime() const { return sorviUIInitTime; }
  static int AudioCheckStarts();
  // Tests: audio-check runs fired on the worker pool, with or without a window.
  static int AudioCheckTicks();
  int ShareGuideCloseCount() const { return shareGuideCloseCount; }
  HoverTimerWidget* LiveCountdown() const;
  // The help page the help button opens.
  static const char* const kHelpPageUrl;

 public slots:
  void on_volCtrlBtn_released();
  void on_goHelpBtn_clicked();
  void on_pushbt_main_set_clicked();

 protected:
  void changeEvent(QEvent* event) override;
  bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;
  bool HitTestDrag(const QPoint& point, long* result);

 private:
  QPointer<HoverTimerWidget> liveCountdown;
  QPointer<HoverToastWidget> toastWidget;
  std::vector<std::chrono::steady_clock::time_point> audioCheckRuns;
  std::chrono::steady_clock::time_point sorviUIInitTime;
  int shareGuideCloseCount = 0;

 signals:
  void StreamingStateChanged(bool active);

 public:
  // Code loaded into the program (the tests' driver) may ask to be called once
  // the live set-up is done. One hook; nullptr removes it.
  using StartupHook = void (*)(OBSBasic* main);
  static void SetStartupHook(StartupHook hook);
  // The tests' driver shortens the 5-second performance tick (10 ms to 5 s;
  // another value is refused with a log line).
  static bool SetPerformanceTickForTesting(int ms);
  // The Run*TestAction members are defined by the tests' driver, not by the
  // program, which never calls them.
  void RunTestActions();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void UpdatePreviewScene();
  void UpdateStreamButtons();
  void RunStartupHook();
  bool RunTestAction(const QString& action);
  static void SourceRemoved(void* data, calldata_t* params);
  static void SourceActivated(void* data, calldata_t* params);
  static void SourceDeactivated(void* data, calldata_t* params);
  static void SourceRenamed(void* data, calldata_t* params);

  static bool s_bDestorying;

  std::vector<std::shared_ptr<OBSSignal>> globalSignalHandlers;
  OBSBasicStatusBar* basicStatusBar = nullptr;
  bool initialized = false;
  int64_t saveSuspendCount = 1;
  bool projectDirty = false;
  bool previewShown = true;
  QPointer<QTimer> cpuTimer;
  os_cpu_usage_info_t* processCpuUsage = nullptr;
  os_sys_cpu_usage_info_t* systemCpuUsage = nullptr;
  OBSService streamService;
  std::unique_ptr<BasicOutputHandler> outputHandler;
  gs_vertbuffer_t* boxOutline = nullptr;
  gs_vertbuffer_t* handleSquare = nullptr;
  int previewX = 0, previewY = 0;
  int previewCX = 0, previewCY = 0;
  float previewScale = 0.0f;
  PreviewSnapshot previewSnapshot;
  std::atomic<int> drawnWidth{0};
  std::atomic<int> drawnHeight{0};
  config_t* profileConfig = nullptr;
  OBSSource streamedSceneSource;
  int defaultSceneNumber = 1;
  bool livePaused = false;
  bool liveRestarting = false;
  bool liveStartedOnce = false;
  std::map<QString, QString> sceneTabTexts;
  LiveMetaInfo liveMetaInfo;
  int currentLiveMode = LIVE_MODE_NONE;
  bool liveModeFirstSwitch = true;
  int codeRate = 1500;
  std::deque<int> sendKbpsSamples;
  std::deque<int> droppedFrameSamples;
  bool audioDesyncRestart = false;
  bool audioDesyncSeen = false;
  // Successful audio resets so far, the count right after the last reset
  // made for a desync notice (-1: none) and when that reset was made. libobs
  // logs the desync line once per audio output; a line from the output that
  // a desync reset made, within kDesyncEchoMs of it, is that reset's own echo
  // and is not answered by another reset. A later line is a desync of its own.
  long long audioResets = 0;
  long long desyncResetAt = -1;
  std::chrono::steady_clock::time_point desyncResetTime;
  QProgressBar* micLevelBar = nullptr;
  std::atomic<int> linkMicKbps{0};
  std::atomic<bool> sendRateInited{false};
  bool channelJoined = false;
  std::atomic<bool> rtmpSucceededBefore{false};
  scoped_refptr<base::SequencedWorkerPool> deliverPool;
  bool editPropertiesMode = false;
  bool sceneDuplicationMode = true;
  bool swapScenesMode = true;
  bool previewProgramMode = false;
  std::unique_ptr<Ui_OBSBasic> form;
  QPointer<QTimer> performanceTimer;
  bool guestRole = false;
  int saveCount = 0;
  QString pushUrl;
  // The push-failure notice while it is open.
  QPointer<ErrorNotifyDialog> errorNotifyDialog;
  std::unique_ptr<HostLinkMainWindowAdapter> hostLinkAdapter;

  // Scene collections and the prompts they use (answered by test actions).
  bool AskForConfigName(const NamedConfigFolder& folder, const QString& title, const QString& text,
                        const QString& proposal, std::string& name);
  bool ConfirmConfigRemoval(const std::string& name);
  void DumpConfigMenu(const char* label, QMenu* menu, QAction* removeAction, const char* property);
  bool RunNamedConfigTestAction(const QString& action, const NamedConfigFolder& folder, QMenu* menu,
                                const std::map<QString, std::function<void()>>& handlers);
  bool GetSceneCollectionName(QWidget* parent, std::string& name, std::string& file, const char* oldName);
  void MakeSceneCollectionCurrent(const std::string& name, const std::string& path);
  bool AskForTestableName(const QString& title, const QString& text, std::string& name, const QString& proposal);
  // Asks until the name is non-empty and not `taken` (each refusal gets its
  // box). False on cancel.
  static bool SourceNameTaken(const std::string& name) {
    OBSSourceAutoRelease existing = obs_get_source_by_name(name.c_str());
    return existing != nullptr;
  }
  bool AskForUnusedName(const QString& title, const QString& text, const QString& proposal, std::string& name,
                        const std::function<bool(const std::string&)>& taken);
  void ShowTestableInformation(const char* titleKey, const char* textKey);
  bool AskTestableQuestion(const QString& title, const QString& text);
  std::deque<std::string> testNameAnswers;
  bool testDialogs = false;
  bool testConfirmAnswer = true;
  void UseProfileConfig(config_t* config);
  obs_hotkey_pair_id streamHotkeys = OBS_INVALID_HOTKEY_PAIR_ID;
  obs_hotkey_pair_id recordHotkeys = OBS_INVALID_HOTKEY_PAIR_ID;
  obs_hotkey_id forceStopHotkey = OBS_INVALID_HOTKEY_ID;
  obs_hotkey_id togglePreviewProgramHotkey = OBS_INVALID_HOTKEY_ID;
  obs_hotkey_id transitionHotkey = OBS_INVALID_HOTKEY_ID;
  std::vector<std::shared_ptr<OBSSignal>> sceneModelSignals;
  bool sceneSwitching = false;
  bool listSelectionPush = false;

  // Scene model: the tab made for a scene (tabs can be moved).
  int SceneTabIndex(obs_source_t* sceneSource) const;
  // Scene model: per-source windows; empty once their window is deleted.
  QPointer<OBSBasicProperties> propertiesWindow;
  QPointer<OBSBasicFilters> filtersWindow;
  QPointer<OBSBasicInteraction> interactionWindow;

  // ---- Audio mixer, performance check, link-mic and remote-window state ----
 public:
  void AddAudioSourceToCustomVolControl(OBSSource source);
  void UpdateCustomVolCtrlSources(OBSScene scene);
  void ClearVolumeControls();
  void ClearCustomVolumeControls();
  // Mixer rows and compact controls named prevName take newName.
  void RenameVolumeControls(const QString& newName, const QString& prevName);
  std::string GetCurrentSceneName() const;
  void UpdateAudioStatus();
  bool AudioHeard() const { return audioHeard; }
  void AudioVolumeCallback(const std::string& sourceName, int level);
  const std::vector<VolControl*>& VolumeRows() const { return volumeRows; }
  const std::map<OBSSource, VolControlCustom*>& CompactVolumeControls() const { return compactVolumeControls; }
  HoverMixerWidget* HoverMixer() const { return hoverMixer.get(); }
  bool RunMixerTestAction(const QString& action);
  bool RunLinkMicTestAction(const QString& action);

  void StartPerformanceTick();
  void StopPerformanceTick();
  void ShowPerformaceNotEnoughWnd();

  void NotifyAudioDesyncError() override;
  void NotifyLinkmicMaxDelay() override;
  void AdjustRemoteWindow(bool force) override;
  void SetRemoteWindowNotTop() override;
  void OnChannelError();
  bool IpcChannelBroken() const { return ipcChannelBroken; }
  double GetSysCpuUsage() const { return 0.0; }
  void HoverRestart();
  void ShowLinkliveWnd();
  void CloseLinkliveWnd();
  HoverRemoteWidget* RemoteWindow() const { return remoteWindow.data(); }
  // Any thread.
  bool GetSwitchRemoteLayout() const { return remoteLayoutOn.load(); }
  // Also hands the graphics thread its guarded copy of the layout; in screen
  // mode it shows the preview for true and the picture for false.
  void SwitchRemoteLayout(bool on);
  // The remote window's source (UI thread; the library's threads use the
  // source KivoMgr publishes).
  obs_source_t* GetRemoteSource() const;
  obs_source_t* GetRemoteSouce() const { return GetRemoteSource(); }
  // The scene the preview draws, referenced (any thread).
  OBSSource GetPreviewSource() const { return previewSnapshot.ReadScene(); }
  bool IsShareScreenModeGuideVisiable() const;
  // Share button, guides (window-basic-main-share.cpp).
  void ClickShareLive();
  void ShowShareAndStartGuide();
  void ShowStartBtnTips();
  HoverTipsWidget* ShareStartGuide() const;
  HoverTipsWidget* StartButtonTips() const;
  // The screen mode's hover bar (window-basic-main-hoverbar.cpp): created on
  // first use and kept until the process ends.
  HoverBarWidget* EnsureHoverBar();
  HoverBarWidget* HoverBar() const;
  void RefreshHoverBarStatus();
  void RefreshHoverBarWhenStopped(int attempt);
  void HoverStartLive();
  void HoverStopLive();
  void HideNoMicHintTips();
  // The start-button, microphone and share-and-start tips, where shown.
  void HideLiveTips();

 public slots:
  void ActivateAudioSource(OBSSource source);
  void DeactivateAudioSource(OBSSource source);
  void VolControlContextMenu();
  void GetAudioSourceFilters();
  void GetAudioSourceProperties();
  void DoCheckPerformance();
  void LinkMicStart();
  void LinkMicStop();
  void LinkMicPause();
  void on_restartStreamBtn_clicked();
  void on_shareLiveBtn_released();
  void on_switchModeBtn_clicked();

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void InstallMixerTrack();
  void RestartLinkMicWhenStopped(int attempt);
  // The end of LinkMicStop and LinkMicPause: the status bar, the call's
  // output, the status text and the hover bar.
  void LinkMicOutputEnded();
  void ShowVolControlMenu(QWidget* control);
  std::vector<VolControl*> volumeRows;
  std::map<OBSSource, VolControlCustom*> compactVolumeControls;
  std::unique_ptr<HoverMixerWidget> hoverMixer;
  std::unique_ptr<MainWindowAudioHost> audioHost;
  QPointer<QMenu> volControlMenu;
  std::string micSourceName;
  bool audioHeard = false;
  std::unique_ptr<PerformanceCheck::FrameRateSource> performanceRates;
  std::unique_ptr<PerformanceCheck> performanceCheck;
  bool liveRecoverable = false;
  bool ipcChannelBroken = false;
  // Notification 1 arrived in this run (never cleared).
  bool liveCreateConfirmed = false;
  int shareLiveCount = 0;
  bool fansCallInited = false;
  // The guest's stop has run (its close asks nothing more).
  bool guestLinkMicStopped = false;
  QPointer<QWidget> startShareDialog;
  // Shows the live title, elided to the label's width; an empty title is not shown.
  void ShowLiveTitle(const std::string& title);
  std::atomic<bool> remoteLayoutOn{false};
  QPointer<HoverRemoteWidget> remoteWindow;
  QPointer<QWidget> startButtonTips, multiMicTips, noMicTips, shareStartGuide;
  QPointer<HoverBarWidget> hoverBar;

  // ---- Live comments and counters (host notifications 8, 9, 10) ---------------
 public:
  void SetGotNewConvMsg(const std::string& payload);
  void SetLikesCount(const std::string& payload);
  void SetViewsCount(const std::string& payload);
  // Creates and places the comment panel, hidden (once per window).
  void InitHoverMsgWnd();
  void ShowHoverMsgWnd();
  void UpdateMsgPanelStatus();
  bool IsMsgPanelVisible() const;
  void ClickMsgPanel();
  HoverMsgWidget* HoverMessages() const { return hoverMessages; }

 public slots:
  // Hides the panel (its close button calls this) and restyles the buttons.
  void HideHoverMsgWnd();
  void on_msgBtn_clicked();

 private:
  // Restyles msgBtn: the panel open, closed, or a comment came in while closed.
  enum class MsgButtonState { Open, Closed, NewComment };
  void SetMsgButtonState(MsgButtonState state);
  QPointer<HoverMsgWidget> hoverMessages;

  // ---- Link-mic panels: applicant list, call card, avatars ---------------------
 public:
  LinkMicStatus GetLinkMicStatus() const override;
  std::string GetRemoteUserId() const override;
  void StartLinkMicCall(const std::string& userId, const std::string& avatarUrl, const std::string& nick) override;
  void StopLinkMicCall(bool notifyPeer) override;
  std::string GetAvatarUrlCache(const std::string& url) const override;
  void SetAvatarUrlCache(const std::string& url, const std::string& bytes) override;
  void UpdateReqlinkAvatar(const std::string& openId, const std::string& bytes) override;
  void KivoCall(const std::string& openId, const std::string& avatarUrl, const std::string& nick) override;
  void ReqBILogKey(const std::string& gmKey) override;
  bool AskYesNo(const QString& text, const QString& title) override;
  // Forwards a call state to the remote window and the comment panel (when created).
  void UpdateHoverMsgWndStatus(LinkMicStatus status, int countdown);
  void UpdateCalleeInfo(const std::string& userId, const std::string& nick, const std::string& avatarUrl);
  // The dialled guest's avatar on the remote window (the default one on reset).
  void UpdateCalleeAvatar(const std::string& bytes);
  void ResetCalleeAvatar();
  // Toast "Sorvi.ToastLinkMicRejectByPeer".
  void ShowRejectByPeer();
  // Toast "Sorvi.ToastLinkMicCancelbyFans".
  void ShowFansEndCallNotify();
  void RemoveReqLinkApply(const std::string& openId);

 private:
  std::map<std::string, std::string> avatarUrlCache;
  std::unique_ptr<LinkMicMainWindowAdapter> linkMicAdapter;
  // ---- Transitions, studio mode, menu and list actions -------------------------
 public:
  enum class MoveDir { Up = 0, Down = 1, Left = 2, Right = 3 };
  void InitDefaultTransitions();
  void CreateDefaultQuickTransitions();
  void SetTransition(obs_source_t* transition);
  OBSSource GetCurrentTransition() const;
  obs_source_t* FindTransition(const char* name) const;
  void TransitionToScene(obs_source_t* scene, bool force = false);
  void TransitionToScene(obs_scene_t* scene, bool force = false);
  void SetCurrentScene(obs_source_t* scene, bool force = false);
  obs_data_array_t* SaveTransitions() const;
  obs_data_array_t* SaveQuickTransitions() const;
  void ClearQuickTransitions();
  void SetPreviewProgramMode(bool enabled);
  const std::vector<QuickTransition>& QuickTransitions() const { return quickTransitions; }
  void InitMenuActions();
  void GetFPSInteger(uint32_t& num, uint32_t& den) const;
  void GetFPSFraction(uint32_t& num, uint32_t& den) const;
  void GetFPSNanoseconds(uint32_t& num, uint32_t& den) const;
  // False when the index is refused (above 9, negative or no such monitor).
  bool OpenProjector(obs_source_t* source, int monitor);
  QMenu* CreateAddSourcePopupMenu();
  void AddSourcePopupMenu(const QPoint& pos);
  void AddSource(const char* type);
  void CreateSourcePopupMenu(QListWidgetItem* item, bool preview);
  // The menus themselves (owned by the caller; none when nothing is offered).
  QMenu* BuildSceneContextMenu(QListWidgetItem* row);
  QMenu* BuildSourcePopupMenu(QListWidgetItem* item);
  static void RenameListItem(OBSBasic* parent, QListWidget* list, obs_source_t* source, const std::string& name);
  void Nudge(int distance, MoveDir direction);
  void ChangeSceneIndex(bool relative, int offset, int invalidIndex);
  void QueryDeleteSelectedSource();
  bool RunTransitionTestAction(const QString& action);
  // What a user sees: windows, texts, labels, a picture of the window.
  bool RunLookTestAction(const QString& action);

 public slots:
  void SetCurrentScene(obs_scene_t* scene, bool force = false);
  void TransitionStopped();
  void TransitionClicked();
  void TriggerQuickTransition(int id);
  void AddTransition();
  void RenameTransition();
  void on_transitions_currentIndexChanged(int index);
  void on_transitionAdd_clicked();
  void on_transitionRemove_clicked();
  void on_transitionProps_clicked();
  void on_modeSwitch_clicked();
  void on_scenes_currentItemChanged(QListWidgetItem* current, QListWidgetItem* prev);
  void on_scenes_customContextMenuRequested(const QPoint& pos);
  void on_actionAddScene_triggered();
  void on_actionRemoveScene_triggered();
  void on_actionSceneUp_triggered();
  void on_actionSceneDown_triggered();
  void MoveSceneToTop();
  void MoveSceneToBottom();
  void EditSceneName();
  void SceneNameEdited(QWidget* editor, QAbstractItemDelegate::EndEditHint endHint);
  void on_sources_itemSelectionChanged();
  void on_sources_customContextMenuRequested(const QPoint& pos);
  void on_sources_itemDoubleClicked(QListWidgetItem* item);
  void on_preview_customContextMenuRequested(const QPoint& pos);
  void on_actionAddSource_triggered();
  void AddSourceFromAction();
  void on_actionRemoveSource_triggered();
  void on_actionInteract_triggered();
  void on_actionSourceProperties_triggered();
  void on_actionSourceUp_triggered();
  void on_actionMoveUp_triggered();
  void on_actionSourceDown_triggered();
  void on_actionMoveDown_triggered();
  void on_actionMoveToTop_triggered();
  void on_actionMoveToBottom_triggered();
  void EditSceneItemName();
  void SceneItemNameEdited(QWidget* editor, QAbstractItemDelegate::EndEditHint endHint);
  void OpenFilters();
  void OpenSceneFilters();
  void on_actionEditTransform_triggered();
  void on_actionResetTransform_triggered();
  void on_actionRotate90CW_triggered();
  void on_actionRotate90CCW_triggered();
  void on_actionRotate180_triggered();
  void on_actionFlipHorizontal_triggered();
  void on_actionFlipVertical_triggered();
  void on_actionFitToScreen_triggered();
  void on_actionStretchToScreen_triggered();
  void on_actionCenterToScreen_triggered();
  void NudgeUp();
  void NudgeDown();
  void NudgeLeft();
  void NudgeRight();
  void OpenSceneProjector();
  void OpenSourceProjector();
  void OpenPreviewProjector();
  void on_action_Settings_triggered();
  void on_settingsButton_clicked();
  void on_actionAdvAudioProperties_triggered();
  void on_advAudioProps_clicked();
  void on_advAudioProps_destroyed();
  void on_actionShow_Recordings_triggered();
  void on_actionRemux_triggered();
  void on_actionShowLogs_triggered();
  void on_actionViewCurrentLog_triggered();
  void on_actionShowSettingsFolder_triggered();
  void on_actionShowProfileFolder_triggered();
  void on_actionAlwaysOnTop_triggered();
  void ToggleAlwaysOnTop();
  void TogglePreview();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  static void TransitionVideoStopped(void* data, calldata_t* params);
  OBSSource CreateTransition(const char* id, const char* name);
  bool AskTransitionName(std::string& name, const QString& proposal, obs_source_t* renamed);
  void ApplyToSelectedItems(bool (*change)(obs_scene_t*, obs_sceneitem_t*, void*), void* param);
  void SetSelectedItemsOrder(obs_order_movement movement);
  void OpenFolder(const QString& path);
  QString RecordingFolder() const;
  int SenderMonitor() const;

  obs_source_t* fadeTransition = nullptr;
  std::vector<QuickTransition> quickTransitions;
  QPointer<QWidget> programOptions;
  QPointer<QWidget> program;
  OBSWeakSource lastSceneRef;
  OBSWeakSource swapSceneRef;
  OBSWeakSource lastProgramSceneRef;
  int32_t quickTransitionIdCounter = 1;
  int32_t programX = 0, programY = 0, programCX = 0, programCY = 0;
  float programScale = 0.0f;
  // Each transition's "transition_video_stop" connection, dropped before the
  // transition itself so no connection outlives its signal handler.
  std::vector<std::pair<obs_source_t*, std::shared_ptr<OBSSignal>>> transitionSignals;
  void DropTransitionSignals(obs_source_t* transition);
  QPointer<QWidget> transformWindow;
  QPointer<QWidget> advAudioWindow;
  QPointer<OBSProjector> projectors[10];
  std::shared_ptr<TransformWindowHost> transformHost;
  std::shared_ptr<ProgramOutputProbe> programProbe;
  // ---- Streaming, recording and output callbacks ----
 public:
  // The output handler's bad recording folder message.
  void ShowOutputBadPath();
  // Media-library callbacks of the stream and link-mic outputs; they run on
  // libobs threads, only while the output handler's callback gate is open.
  void OnLinkMicVideoCapture(void* frame, int width, int height, unsigned long long timestamp);
  void OnLinkMicAudioCapture(void* samples, int frames, int bytesPerFrame, int channels, int sampleRate,
                             unsigned long long timestamp);
  void OnVideoCaptureCallback(unsigned long long timestamp);
  void OnAudioCaptureCallback(unsigned long long timestamp);
  void OnVideoEncodeCallback(unsigned long long duration);
  void OnAudioEncodeCallback(unsigned long long duration);
  void OnFrameLagCallback(int code, double value);
  // The receiver of the mixed picture and sound (the link-mic facade unless a
  // test sets another).
  void SetLinkMicFrameSink(LinkMicFrameSink* sink) { linkMicSink = sink; }
  bool RunStreamingTestAction(const QString& action);

 private:
  void ApplyProfileMenuLock();
  void ApplyProfileMenuUnlock();
  void ReplaceStreamDelayMenu(bool delayActive);
  // Information box (or, under test actions, a log line naming its keys).
  void ShowOutputMessage(const char* titleKey, const QString& text, const char* textKey);
  bool AskOutputQuestion(const char* titleKey, const char* textKey);
  void OpenRecordingsFolder();
  void LogOutputState(const char* prefix);
  std::atomic<LinkMicFrameSink*> linkMicSink{LinkMicFacadeSink()};
  // The four latency blocks of the outputs' timing figures.
  AvProfile avProfile;
  QPointer<QMenu> streamDelayMenu;
  bool outputTestConfirm = true;
  // ---- Main window integration: preview host, remote layout, close-time
  // ---- uploads, checked video changes, start-up test actions.
 public:
  // Thread-safe copies of what the preview shows (any thread).
  OBSSource PreviewSceneSnapshot() const { return previewSnapshot.ReadScene(); }
  PreviewState& GetPreviewState() { return previewState; }
  // The preview shows the link-mic partner's picture instead of the scene:
  // what the link-mic state hands the graphics thread (remote layout switch
  // and the partner's source).
  void SetPreviewRemoteLayout(bool on, OBSSource source);
  // Usage events batched for the host (command 510) and the latency averages.
  void QueueUsageEvent(const NtfQMUploadReq& req);
  void DoUpdoadQM();
  // The close path's flush: waits for the send, bounded by the host link.
  void DoUpdoadQMOnClose();
  void UploadAvProfileNow();
  void ResetAVProfile();
  bool RunStartupTestAction(const QString& action);

 public slots:
  // The scene tab bar of the live user interface (smallest forms).
  void CurrentTabSceneChanged(int index);
  void CloseTabSceneClicked(int index);
  void TabSceneDoubleClick(int index);

 private:
  OBSSource SceneOfTab(int index) const;
  // The screen the window is on decides the preview's device pixels.
  void ConnectScreenChanged();
  bool screenChangedConnected = false;
  void InstallPreviewHost();
  void UninstallPreviewHost();
  // Applies a change of basic.ini's video keys; when libobs refuses the reset
  // the keys get their old values back, so they describe the running video.
  bool ApplyVideoChange(const char* what, const std::vector<std::pair<const char*, const char*>>& keys,
                        const std::function<void()>& change);

  PreviewState previewState;
  std::unique_ptr<PreviewHostMainWindowAdapter> previewHostAdapter;
  UsageBatch usageBatch{this, [this] { DoUpdoadQM(); }};
  bool testVideoHeld = false;
  QPointer<TestActionSequence> testActions;
  // An output was asked to start or stop and its start or stop callback has
  // not come yet.
  bool streamChanging = false;
  bool recordChanging = false;
  // The output transition was started and has not yet reported its end.
  bool transitionRunning = false;

  // ---- Live scene: source buttons and placement, scene tabs, beauty switch,
  // ---- pull-to-push and the microphone status.
 public:
  // Adds one source of type `id` to the current scene (see the source buttons).
  void AddSourceWithProperty(const std::string& id, bool openProperties);
  // A camera source (new reference or null); `count` gets the cameras found.
  obs_source_t* CreateCameraSourceWithDeviceCount(int& count);
  bool HasSourceInCurrentScene(const std::string& id) const;
  void CenterAlignFirstVisibleItem(obs_source_t* added);
  int GetSourceAddPosIndex();
  // The name a new source of type `id` gets: display name, "_" and the Unix
  // time in seconds; "_2", "_3", ... appended while that name is taken.
  static std::string TimeStampedSourceName(const char* id);
  // The name of the reused single-device source of type `id`.
  static std::string FixedSourceName(const char* id);
  void SetBeautifyFilter(bool on);
  void UpdateBeautifyStatus();
  bool BeautifyOn() const { return beautifyOn; }
  void SetBeautifyOn(bool on) { beautifyOn = on; }
  bool BeautifyDefaulted() const { return beautifyDefaulted; }
  void SetBeautifyDefaulted(bool done) { beautifyDefaulted = done; }
  void CheckIfPullToPush();
  bool PullRestorePending() const { return pullRestore; }
  const std::string& PulledInputUrl() const { return pulledInputUrl; }
  // Removes every video item of the current scene; audio items stay.
  void ClearVisualSourceInCurrentScene();
  void ModifyTabbarCloseTips();
  void CurrentTabSceneUpdateControls();
  int SceneNameCounter() const { return defaultSceneNumber; }
  // Microphone queries over the source list (walked from its last row).
  bool HasInputAudioActive() const;
  bool HasInputAudioActiveEx() const;
  bool SetInputAudioActive(bool active);
  int GetInputAudioCount() const;
  void ShowMultiMicTips();
  void ShowNoMicHintTipsInMain();
  bool IsMultiMicTipsVisible() const;
  bool IsNoMicTipsVisibleinMain() const;
  const std::string& CurrentMicName() const { return micSourceName; }
  QWidget* MultiMicTipsWidget() const { return multiMicTips.data(); }
  QWidget* NoMicTipsWidget() const { return noMicTips.data(); }

  struct AudioActivity {
    bool active = false;
    int64_t lastActiveTick = 0;
    int level = 0;
  };
  const std::map<std::string, AudioActivity>& AudioActivities() const { return audioActivity; }

 public slots:
  void on_selectBlackMagic_clicked();
  void on_selectCamera_clicked();
  void on_selectLocalVideo_clicked();
  void on_selectPic_clicked();
  void on_selectWindow_clicked();
  void on_selectMonitor_clicked();
  void on_beautifyBtn_clicked();
  void on_tabAddSceneBtn_clicked();

 private:
  // Placement counter of each scene name (0..4).
  std::map<std::string, int> sourceAddPositions;
  bool pullRestore = false;
  std::string pulledInputUrl;
  bool beautifyOn = false;
  bool beautifyDefaulted = false;
  std::map<std::string, AudioActivity> audioActivity;
 // ---- The live-only window's additions (sorvi-live) -----------------------------
 // Declared in both programs so the class is the same; the parts that need the
 // live-only form are built into sorvi-live only.
 public:
  enum NetWorkStatus { NETWORK_GOOD = 0, NETWORK_POOR = 1, NETWORK_BROKEN = 2 };
  // The live title in the title bar: 40 code points at most, else the first
  // 37 and "..."; shown as plain text.
  void SetLiveTitle(const std::string& title);
  // The one-time tip when the anchor first switches scenes on air.
  void FirstSwitchSenceTip();
  // Dialogs that must stay above the floating preview overlay while they run.
  void AddTopLevelControl(QWidget* widget);
  void RemoveTopLevelControl(QWidget* widget);
  bool HaveTopLevelControls() const;
  void ProcessTopLevelControls();
  size_t TopLevelControlCount() const { return topLevelControls.size(); }
  void SetPreviewAllowModify(bool allow);
  // Mirrors the selected items; their bounding boxes keep the top-left corner.
  void RoateCurrentSoure(bool horizontal, bool vertical);
  void FitSourceToScreen();
  // Fits the selected items into half the canvas, centred on the canvas.
  void on_actionOriginalSize_triggered();
  void UpdateNetworkWidget(NetWorkStatus state, int kbps);
  HoverNetworkWidget* NetworkWidget() const;
  // Creates the network pop-up (hidden, no parent) when it does not exist.
  void InitNetworkWidget();
  // Shows pushbt_main_max_mac or pushbt_main_restore_mac by the window state.
  void UpdateWindowStateButtons();

 private:
  // Guarded: a registered dialog destroyed without RemoveTopLevelControl
  // (the host ending the studio during its modal run) leaves an empty entry.
  std::map<QWidget*, QPointer<QWidget>> topLevelControls;
  QPointer<HoverNetworkWidget> networkWidget;
  // ---- Live modes, camera selection and bitrate adaptation ----------------------
 public:
  // The number of the current mode (LiveModeType; 3 before the first switch).
  int GetCurLiveMode() const { return currentLiveMode; }
  void ShowPreviewImageLabel(bool show);
  void ShowHoverBar();
  void HideHoverBar();
  // Camera set-up of the current scene; `report` asks for the no-camera box.
  void SetupDefaultCameraSource(bool report);
  // Refreshes cameraList from the current scene's camera and keeps one poll
  // running while the camera mode runs.
  void ReloadCameraDevices();
  bool HasCameraView() const;
  // Opens the floating camera viewer; false when no camera exists.
  bool ShowCameraView();
  void CloseCameraView();
  SourceViewer* CameraViewer() const;
  const std::vector<std::string>& CameraIds() const { return cameraIds; }
  // Descriptions of the current camera read by the device poll (tests).
  int CameraListReads() const { return cameraListReads; }
  void ResetBitrate(int kbps);
  bool BitrateLowered() const { return bitrateLowered; }
  size_t BandwidthSampleCount() const { return sendKbpsSamples.size(); }

 public slots:
  void CameraSelChanged(int index);

 private:
  void SwitchToCameraMode(int oldMode);
  void SwitchToScreenMode(int oldMode);
  void SwitchToProfessionalMode(int oldMode);
  void ShowFirstModeTips();
  void ShowLaterModeTips();
  void ClearCameraList();
  void ApplyCameraPreset(obs_source_t* source, const std::string& presetName);
  std::vector<std::string> cameraIds;
  // Each entry into the camera mode starts a new poll generation; a posted
  // poll of an older generation does nothing, so one poll runs at a time.
  uint64_t cameraPollGeneration = 0;
  int cameraListReads = 0;
  QPointer<SourceViewer> cameraViewer;
  // Raising the bitrate is held (inverted by every step down).
  bool bitrateLowered = false;

  // ---- sorvi-live: live set-up, preview overlay, bottom bar, frame, guide -------
  // Declared in both programs; defined in sorvi-live's sources only (the
  // button handlers are connected by InitSorviUI, not by name, so `sorvi`'s
  // form never looks for them).
 public:
  void InitNewUI();
  void on_switchPushDeviceBtn_clicked();
  void on_scanCodeBtn_clicked();
  void on_streamAddressBtn_clicked();
  void on_shareBtn_clicked();
  void ShowSuccessToast(const QString& text);
  bool PushFromThisComputer() const { return pushFromThisComputer; }
  CPreviewControlsWidget* PreviewControls() const;
  QWidget* PreviewControlsWindow() const { return previewControls.data(); }
  QProgressBar* VoiceLevelBar() const { return voiceLevelBar; }
  HoverToastWidget* SuccessToast() const;
  // Places the overlay over the preview and makes it top-most.
  void AdjustPreviewControls() override;
  // The application went inactive: the floating windows leave the top level.
  void OnAppInactive();
  void OnAppActive();
  void on_cameraBtn_clicked();
  void on_screenShareBtn_clicked();
  bool HasRemainingCameras();
  void UpdateCameraBtnStatus();
  int GetInputVideoCount();
  void InitMoreActionMenu();
  QWidgetAction* AddMoreMenuItem(QMenu* menu, QChar glyph, const QString& text, bool isMultiScene);
  void on_add_video_action();
  void on_add_image_action();
  void on_voice_btn_clicked();
  void on_network_icon_label_clicked();
  void CreateNoiseSuppressionFilter(OBSSource source);
  void ToggleShowMsgPanel();
  QMenu* MoreActionMenu() const;
  QLabel* MultiSceneMenuLabel() const { return multiSceneMenuLabel; }
  void ShowNewUserGuide();
  HoverTipsExWidget* GuideTips() const;
  struct DragState {
    int x = 0;
    int y = 0;
    bool pressed = false;
    bool nearLeft = false;
    bool nearRight = false;
    bool nearBottom = false;
    bool inTitleStrip = false;
  };
  const DragState& WindowDragState() const { return dragState; }
  bool hasHeightForWidth() const override;
  int heightForWidth(int w) const override;
  void OnApplicationInactive() override;
  void OnApplicationActive() override;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void ShowGuideStep(int step);
  void ShowGuideLastStep();
  HoverTipsExWidget* EnsureGuideTips();
  void ForwardOverlayMouse(QEvent* event);
  bool pushFromThisComputer = true;
  // The overlay (a CPreviewControlsWidget), null until InitNewUI.
  QPointer<QWidget> previewControls;
  QProgressBar* voiceLevelBar = nullptr;
  QPointer<HoverToastWidget> successToast;
  QPointer<QMenu> moreActionMenu;
  QPointer<QLabel> multiSceneMenuLabel;
  QPointer<HoverTipsExWidget> guideTips;
  DragState dragState;

  // ---- sorvi-live: scene list, external push source, the properties
  // ---- window's scene refresh (declared in both programs; built into
  // ---- sorvi-live only, window-basic-main-live-push.cpp and
  // ---- window-basic-main-live-scenes.cpp)
 public:
  // Scene list: a tile chosen, a tile closed, the scene put on air.
  void CurrentSceneChanged(QString displayName);
  void SwitchScene();
  void CloseSceneClicked(QString displayName);
  LiveSceneWidget* SceneList() const { return liveSceneWidget.data(); }
  bool MultiSceneMode() const { return multiSceneMode; }
  void SetMultiSceneMenuLabel(QLabel* label) { multiSceneMenuLabel = label; }
  // External push: the media source that plays what another device pushes,
  // and its watchdog of two 5-s timers.
  void PrepareExternalPush();
  void PrepareInternalPush();
  // Any thread (libobs's): only hands the report to the UI loop.
  static void FFmpegAvFrameCallback(int kind, bool flag);
  void StartMonitorExternalPush();
  void StartMonitorRefresh();
  void StopMonitorExternalPush();
  void StopMonitorRefresh();
  bool ExternalPushMonitorRunning() const;
  bool RefreshMonitorRunning() const;
  bool ExternalStreamReceived() const { return externalStreamReceived; }
  // Removes one visual item other than `keep` (from the last row); false
  // when there is none.
  bool ClearVisualSourceExcept(OBSSource keep) override;
  // The source dialogs' way to UpdateScenePreview: queued, and nothing while
  // this window is being torn down.
  void QueueScenePreviewUpdate() override;
  // Tests: when UpdateScenePreview ran and reached the tiles.
  int ScenePreviewUpdates() const { return int(scenePreviewRuns.size()); }
  const std::vector<std::chrono::steady_clock::time_point>& ScenePreviewRuns() const { return scenePreviewRuns; }
  // The push-device state and the preview overlay's elements as this code
  // asks for them. The live set-up owns the switch and the overlay; until
  // they are here, these keep the state (and log each change).
  void SetPushFromThisComputerState(bool thisComputer) { pushFromThisComputer = thisComputer; }
  int OverlayControlState(int control) const;

  // The more menu's multi-scene entry (connected by pointer: no widget of
  // either form carries its name).
  void on_multi_scene_action();
  // The add-scene row's button and icon: slots by name in the live-only
  // form only (sorvi's form has neither).
#ifdef SORVI_LIVE_BUILD
 public slots:
#endif
  void on_add_scene_btn_clicked();
  void on_add_scene_icon_clicked();

 public slots:
  void UpdateScenePreview();
  void ExternalPushStreamCallback(int kind, bool flag);
  void DoCheckExternalPush();
  void DoCheckRefresh();

 private:
  void EnsureLiveSceneWidget();
  // The scene model's hooks into the scene column (by scene name).
  void SceneListAdded(const QString& sceneName);
  void SceneListRemoved(const QString& sceneName);
  void SceneListCurrent(const QString& sceneName);
  void SceneListStreaming(const QString& sceneName);
  void SetOverlayControlVisible(int control, bool visible);
  void OverlayUpdateSource(obs_source_t* source);
  void OverlayEnableBeautify(bool enable);
  QPointer<LiveSceneWidget> liveSceneWidget;
  bool multiSceneMode = false;
  bool externalStreamReceived = false;
  QPointer<QTimer> externalPushTimer;
  QPointer<QTimer> refreshTimer;
  std::vector<std::chrono::steady_clock::time_point> scenePreviewRuns;
  // -1 never asked, 0 hidden, 1 shown (PreviewControl 0..6).
  std::array<int, 7> overlayControls{{-1, -1, -1, -1, -1, -1, -1}};
};
