// The studio's main window: scene model, outputs, streaming service and the
// live session's state. Thread: UI thread, except RenderMain/DrawBackdrop/
// DrawPreviewBackground (libobs graphics thread; they read PreviewSnapshot
// only) and the output callbacks forwarded by the output handler (libobs
// threads; they only post to the UI loop).
#pragma once

#include <QPointer>
#include <QTimer>

#include <obs.hpp>
#include <util/config-file.h>
#include <util/platform.h>

#include <array>
#include <atomic>
#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OBSMainWindow.h"
#include "base/sequenced_worker_pool.h"
#include "PreviewSnapshot.h"
#include "PreviewHostMainWindowAdapter.h"
#include "PreviewState.h"
#include "hostlink/IpcRecords.h"
#include "StatusBarHost.h"
#include "WidgetsHost.h"

#include <obs-additions.h>

class BasicOutputHandler;
class HostLinkMainWindowAdapter;

class OBSBasicStatusBar;
class QListWidgetItem;
class QProgressBar;
class QCloseEvent;
class Ui_OBSBasic;

enum LiveModeType { LIVE_MODE_CAMERA = 0, LIVE_MODE_SCREEN = 1, LIVE_MODE_PROFESSIONAL = 2, LIVE_MODE_NONE = 3 };

struct LiveMetaInfo {
  std::string cid;
  std::string liveUuid;
  std::string title;
  int isLandscape = 1;
  int recordSeenLevel = 0;
  int status = 0;
  int startByPreview = 0;
  int liveType = -1;
  int64_t orgId = -1;
};

class OBSBasic : public OBSMainWindow, public IWidgetsHost, public IStatusBarHost {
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
  config_t* Config() const { return profileConfig; }
  void OBSInit() override;
  int GetProfilePath(char* path, size_t size, const char* file) const;
  void ChangeLiveMode(int mode) override;
  int GetLiveMode() const override { return currentLiveMode; }

  // Start-up and video/audio configuration.
  bool InitBasicConfig();
  bool InitBasicConfigDefaults();
  int ResetVideo();
  bool ResetAudio();
  void ResetAudioDevice(const char* sourceId, const char* deviceId, const char* deviceDesc, int channel);
  void ResetOutputs();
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
  bool StreamingActive() const;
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
  void ShowTransmissionFailedDialog();
  void ForceExitProcess();
  void StopStreamingNotify();
  void UpdateTitleBar();
  void copyActionsDynamicProperties();
  QObject* CreateFilterEvent();

  // Scene model (what start-up and shutdown need of it).
  void CreateDefaultScene(bool firstStart);
  void ClearSceneData();
  void AddScene(OBSSource source);
  OBSScene GetCurrentScene() const;
  void CloseDialogs();

  // Deferred saving.
  void SaveProject();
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
  void SaveService();
  bool LoadService();
  obs_service_t* GetService();
  void SetService(obs_service_t* service);
  void SetPushUrl(const std::string& url);
  void ReloadServiceFromConfig(std::string json);
  bool LoadProfileJson(const char* fileName, OBSData& settings) const;

  // Streaming and recording control.
  void StartStreaming();
  void StopStreaming();
  void ForceStopStreaming();
  void StartRecording();
  void StopRecording();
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

  // IStatusBarHost.
  void UpdateRealTimeBandwidth(int kbps, int droppedFrames) override;
  void DoFrameDropQmReport(double percentage) override;
  void OnFrameDropCallback(int droppedFrames, double percentage) override;
  int GetCodeRate() const override { return codeRate; }
  bool HasVisibleVideoSource() const override;
  int GetLinkmicKbps() const override { return linkMicKbps; }
  bool GetSendRateInited() const override { return sendRateInited; }
  void SetSessionTimeString(const QString& text) override;
  void UpdateStreamingTime(int seconds) override;
  void SetHoverbarActiveTick(bool active) override;
  void ShowToast(const QString& text) override;
  void ZpUploadLog(const UploadLogItem& item) override;
  bool HasOutputHandler() const override { return outputHandler != nullptr; }
  bool OutputsActive() const override;
  obs_output_t* HandlerStreamOutput() const override;
  double CpuUsage() const override;

  // Test access.
  Ui_OBSBasic* Form() const { return form.get(); }
  int64_t SaveSuspendCount() const { return saveSuspendCount; }
  int SaveCount() const { return saveCount; }
  PreviewSnapshot::Geometry PreviewGeometry() const { return previewSnapshot.ReadGeometry(); }

 public slots:
  void SaveProjectDeferred();
  void on_startStreamBtn_clicked();
  void on_stopStreamBtn_clicked();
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

 signals:
  void StreamingStateChanged(bool active);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void UpdatePreviewScene();
  void UpdateStreamButtons();
  void RunTestActions();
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
  QProgressBar* micLevelBar = nullptr;
  int linkMicKbps = 0;
  bool sendRateInited = false;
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
  QPointer<QWidget> transmissionFailedBox;
  std::unique_ptr<HostLinkMainWindowAdapter> hostLinkAdapter;

  // Scene collections and the prompts they use (answered by test actions).
  bool SceneCollectionExists(const char* name) const;
  bool GetSceneCollectionName(QWidget* parent, std::string& name, std::string& file, const char* oldName);
  void MakeSceneCollectionCurrent(const std::string& name, const std::string& path);
  bool AskForTestableName(const QString& title, const QString& text, std::string& name, const QString& proposal);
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
  void QueryDeleteSelectedSource();
  // Usage events batched for the host (command 510) and the latency averages.
  void QueueUsageEvent(const NtfQMUploadReq& req);
  void DoUpdoadQM();
  void UploadAvProfileNow();
  void ResetAVProfile();
  void AddAvProfileSample(int kind, double milliseconds);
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

  enum { kAvVideoGather = 0, kAvVideoEncode = 1, kAvAudioGather = 2, kAvAudioEncode = 3 };
  struct AvProfileAccumulator {
    double sum = 0;
    int64_t count = 0;
    double average = 0;
    uint64_t lastReport = 0;
  };
  PreviewState previewState;
  std::unique_ptr<PreviewHostMainWindowAdapter> previewHostAdapter;
  std::array<AvProfileAccumulator, 4> avProfileStats{};
  std::vector<NtfQMUploadReq> usageEventBatch;
  QPointer<QTimer> usageUploadTimer;
  std::array<QPointer<QWidget>, 10> projectors;
  bool testVideoHeld = false;
};
