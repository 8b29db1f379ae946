// Session and join: construction, Init, command 100, the connect result and
// report 800, the participant-id file, leaving.
#include <sys/stat.h>

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>

#include <obs/util/base.h>

#include "CConferenceManager.h"
#include "ConfCallbackAdapter.h"
#include "ICommonApp.h"
#include "IPCClientManager.h"
#include "JsonRecord.h"
#include "base/command_line.h"
#include "base/lazy_instance.h"
#include "paths.h"

namespace {

// The callback adapter handed to the SDK client. LazyInstance creates it on the first Pointer()
// call.
base::LazyInstance<ConfCallbackAdapter> g_callback_adapter = LAZY_INSTANCE_INITIALIZER;

// Guards the layout factory, which SetLayoutFactory may replace while ContainerFor copies it.
std::mutex g_factory_mutex;
CConferenceManager::LayoutFactory& Factory() {
  static CConferenceManager::LayoutFactory factory;
  return factory;
}

// Returns an empty value when there is no current command line. HasSwitch returns false in that
// case.
std::string SwitchValue(const char* name) {
  auto* cl = CommandLine::ForCurrentProcess();
  return cl ? cl->GetSwitchValueASCII(name) : std::string();
}

bool HasSwitch(const char* name) {
  auto* cl = CommandLine::ForCurrentProcess();
  return cl && cl->HasSwitch(name);
}

// mkdir -p
bool MakeDirs(const std::string& path) {
  // Creates each prefix at every '/' and then the full path, so "a/b/c" creates a, a/b and a/b/c,
  // and an existing directory is accepted. A leading '/' gives an empty prefix, which is skipped.
  // The final stat confirms that the path really is a directory.
  if (path.empty()) return false;
  std::string partial;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (!partial.empty() && mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    if (i < path.size()) partial.push_back(path[i]);
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Returns the key itself when there is no app or no string for it, so callers always get printable
// text.
std::string ConfText(const char* key) {
  ICommonApp* app = CommonApp();
  if (!app) return key;
  const char* text = app->GetString(key);
  return text ? text : key;
}

// Created on first use and never deleted by this code.
CConferenceManager* CConferenceManager::instance() {
  static CConferenceManager* manager = new CConferenceManager();
  return manager;
}

void CConferenceManager::SetLayoutFactory(LayoutFactory factory) {
  std::lock_guard<std::mutex> lock(g_factory_mutex);
  Factory() = std::move(factory);
}

// Turns a conference id into a single path component. Letters, digits, '.', '_' and '-' are kept,
// every other byte becomes '_', and the output is capped at 128 characters. So "a/b c" becomes
// "a_b_c", and an empty result, "." or ".." becomes "_".
std::string CConferenceManager::SafeFolderName(const std::string& conference_id) {
  std::string out;
  for (unsigned char c : conference_id) {
    if (out.size() >= 128) break;
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    out.push_back(ok ? static_cast<char>(c) : '_');
  }
  if (out.empty() || out == "." || out == "..") out = "_";
  return out;
}

// Creates the SDK client with the shared adapter and picks a log folder. That folder is
// brisko/logs/<safe id>/<time> when a conference-id switch is present, else brisko/logs. Logging
// starts only if the config path resolves.
CConferenceManager::CConferenceManager() {
  GetConfClient(g_callback_adapter.Pointer(), &conf_sdk_);

  const std::string id = SwitchValue("conference-id");
  if (!id.empty()) {
    char folder[512];
    std::snprintf(folder, sizeof(folder), "brisko/logs/%s/%s", SafeFolderName(id).c_str(),
                  GetCurrentDateTime().c_str());
    log_folder_ = folder;
  } else {
    log_folder_ = "brisko/logs";
  }
  char path[512];
  if (GetConfigPath(path, sizeof(path), log_folder_.c_str()) > 0) {
    MakeDirs(path);
    InitLogEngine(path);
  }
}

// Fields are not zero-padded, so 9:05:07 is written as 957.
std::string CConferenceManager::GetCurrentDateTime() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  std::snprintf(text, sizeof(text), "%d-%d-%d_%d%d%d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

// Keeps one container per mode and creates it on first request through the factory; the
// share-screen container gets no parent widget. The factory is copied under the lock and called
// outside it. Without a factory, nullptr is returned and creation is tried again on the next call.
IConfViewContainer* CConferenceManager::ContainerFor(ConfViewMode mode) {
  IConfViewContainer** slot = mode == kConfViewGrid      ? &grid_container_
                              : mode == kConfViewSpeaker ? &speaker_container_
                                                         : &share_screen_views_;
  if (!*slot) {
    LayoutFactory factory;
    {
      std::lock_guard<std::mutex> lock(g_factory_mutex);
      factory = Factory();
    }
    if (factory) *slot = factory(mode, mode == kConfViewShareScreen ? nullptr : view_parent_);
  }
  return *slot;
}

// Stores the windows, reads the switches and starts in speaker mode. A later OnIpcConfJoin
// replaces the conference id read here.
void CConferenceManager::Init(IConfMainWindow* main_window, QWidget* view_parent,
                              IConfMembersWindow* members_window) {
  conf_main_window_ = main_window;
  view_parent_ = view_parent;
  conf_members_window_ = members_window;
  is_caller_ = HasSwitch("as-caller");
  mute_all_ = HasSwitch("mute-all");
  conference_id_ = SwitchValue("conference-id");
  ChangeConfViewMode(kConfViewSpeaker, "");
}

// Id, token and self id are all required. The local user is added as joined before the SDK join,
// so it heads joined_uids_ and, in speaker mode, becomes the big speaker when no big speaker is
// set yet.
void CConferenceManager::OnIpcConfJoin(const std::string& payload) {
  // The log handler masks the join token in every line.
  blog(LOG_INFO, "OnIpcConfJoin:%s", payload.c_str());
  ConfJoinInfo info;
  JsonStrToClass(payload, &info);
  if (info.conference_id.empty() || info.token.empty() || info.self_id.empty()) {
    blog(LOG_WARNING, "conference_id_ or token_ is empty");
    return;
  }
  conference_id_ = info.conference_id;
  self_uid_ = info.self_id;
  device_id_ = info.device_id;
  ConfMemberProfile self;
  self.user_id = self_uid_;
  AddJoinedMember(self_uid_, self);
  Join(info.token.c_str());
}

void CConferenceManager::OnIpcStartPublish(const std::string&) {}

void CConferenceManager::Join(const char* token) {
  if (!conf_sdk_) {
    blog(LOG_WARNING, "CConferenceManager::Join , conf_sdk_ is empty");
    return;
  }
  conf_sdk_->Join(token);
}

// Reports success with 800 before the container and SDK are checked. It then stores each stream
// that has a uid and an id, subscribes the mixed "mcu" audio through its own call, and subscribes
// every other remote stream. Finally it publishes and writes the participant-id file.
void CConferenceManager::OnConnectMcsSuccess(const std::string& json) {
  is_joined_ = true;
  ReqJoinResult(true, "");
  if (!view_container_) {
    blog(LOG_WARNING, "CConferenceManager::OnConnectMcsSuccess view_container_ is null");
    return;
  }
  if (!conf_sdk_) {
    blog(LOG_WARNING, "CConferenceManager::OnConnectMcsSuccess conf_sdk_ is null");
    return;
  }
  blog(LOG_INFO, "%s", json.c_str());
  std::vector<ConfStreamInfo> list;
  ReadConfStreamList(json.c_str(), &list);
  for (const auto& entry : list) {
    if (entry.uid.empty() || entry.id.empty()) {
      blog(LOG_WARNING, "OnJoinSuccess, uid or id is empty");
      continue;
    }
    streams_[entry.uid] = entry;
    if (entry.uid == "mcu") {
      conf_sdk_->SubscribeMcuAudio(entry.id.c_str());
    } else if (entry.uid != self_uid_) {
      SubscribeStream(entry.uid);
    }
  }
  // Type 2 is the same publish type that ShareScreen uses when not sharing.
  conf_sdk_->Publish(2);
  SaveParticipantId2LogFile();
}

void CConferenceManager::OnConnectMcsError(int code, const std::string& msg) {
  blog(LOG_WARNING, "CConferenceManager::OnConnectMcsError, code=%d, %s", code, msg.c_str());
  ReqJoinResult(false, msg);
}

// The participant id is empty when no SDK client exists.
void CConferenceManager::ReqJoinResult(bool success, const std::string& reason) {
  ConfJoinResult result;
  result.conference_id = conference_id_;
  result.user_id = self_uid_;
  result.is_successed = success;
  result.error_reason = reason;
  result.is_caller = is_caller_;
  result.participant_id = GetSelfParticipantId();
  std::string text;
  ClassToJsonStr(&text, result, false);
  IPCClientManager::instance()->PostMsg(800, text);
}

// Overwrites participantID.txt in the log folder. Returns false when there is no id or path, or
// when opening, writing or closing fails.
bool CConferenceManager::SaveParticipantId2LogFile() {
  const std::string pid = GetSelfParticipantId();
  if (log_folder_.empty() || pid.empty()) return false;
  char path[512];
  if (GetConfigPath(path, sizeof(path), log_folder_.c_str()) <= 0) return false;
  MakeDirs(path);
  const std::string file = std::string(path) + "/participantID.txt";
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) {
    blog(LOG_WARNING, "SaveParticipantId2LogFile, cannot open %s", file.c_str());
    return false;
  }
  const bool written = std::fwrite(pid.data(), 1, pid.size(), f) == pid.size();
  // fclose is checked as well, since buffered data is flushed there and can fail.
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    blog(LOG_WARNING, "SaveParticipantId2LogFile, cannot write %s", file.c_str());
    return false;
  }
  return true;
}

void CConferenceManager::Leave() {
  // Cleared even when no SDK client exists.
  is_joined_ = false;
  if (!conf_sdk_) {
    blog(LOG_WARNING, "CConferenceManager::Leave, conf_sdk_ is empty");
    return;
  }
  conf_sdk_->Leave();
}

void CConferenceManager::ReqHungup() {
  blog(LOG_INFO, "ReqHungup");
  if (conf_main_window_) conf_main_window_->close();
}

void CConferenceManager::SetMembersBtnChecked(bool checked) {
  if (conf_main_window_) conf_main_window_->SetMembersBtnChecked(checked);
}

void CConferenceManager::SetScreenShareBtnChecked(bool checked) {
  if (conf_main_window_) conf_main_window_->SetScreenShareBtnChecked(checked);
}

void CConferenceManager::ShowDeviceDetectWindow(bool show) {
  if (conf_main_window_) conf_main_window_->ShowDeviceDetectWindow(show);
}

// The member is cleared before DelConfClient, so later calls see no client instead of the one
// being released.
void CConferenceManager::ReleaseClient() {
  if (!conf_sdk_) return;
  IConfClient* client = conf_sdk_;
  conf_sdk_ = nullptr;
  DelConfClient(client);
}
