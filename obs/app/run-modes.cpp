/*
 * Starts the studio in one of its run modes and tears it down again. StudioMain prepares the
 * command line, the UI message loop and the current directory. It then dispatches on the type
 * switch ("live" when absent) to LiveMain, ToolsMain, DumpReportMain or, outside the live-only
 * build, ConferenceMain. The live, tools and conference modes share one shape: ignore SIGPIPE,
 * remember the default log handler, set up curl, create the application and translator, open the
 * daily log, run the event loop, release everything and close the log. LiveMain also brackets
 * start-up with the profiler and saves its data on exit.
 */
#include "run-modes.h"

#include <curl/curl.h>
#include <signal.h>

#include <QMessageBox>

#include <cstring>
#include <memory>
#include <string>

#include <util/bmem.h>
#include <util/platform.h>
#include <util/profiler.h>

#ifndef SORVI_LIVE_BUILD
#include "CConferenceManager.h"
#include "ConferenceApp.h"
#endif
#include "HostLinkReceivers.h"
#include "IpcNotifyMgr.h"
#include "DailyLogStream.h"
#include "IStartupReporter.h"
#include "OBSApp.h"
#include "OBSTranslator.h"
#include "UnixQuitSignals.h"
#include "base/at_exit.h"
#include "base/base64.h"
#include "base/command_line.h"
#include "base/file_util.h"
#include "base/message_loop.h"
#include "base/path_service.h"
#include "crash-handler.h"
#include "log-handler.h"
#include "obs/base/switches.h"
#include "paths.h"
#include "platform.h"
#include "profile-upgrade.h"
#include "startup-dialogs.h"
#include "switch-decode.h"

namespace {

const char* const run_program_init = "run_program_init";
#ifdef SORVI_LIVE_BUILD
const char* const kLiveOnlyVersion = "1.0.0-live (linux)";
#endif

// Captures the libobs log handler in place now, before anything installs another, and passes it to
// SetDefaultLogHandler.
void RememberDefaultLogHandler() {
  log_handler_t handler = nullptr;
  void* param = nullptr;
  base_get_log_handler(&handler, &param);
  SetDefaultLogHandler(handler, param);
}

// Both paths are relative to the current directory, which StudioMain sets to the executable's
// folder first.
void AddQtLibraryPaths() {
  QCoreApplication::addLibraryPath(".");
  QCoreApplication::addLibraryPath("./QtDeps/plugins");
}

// The run mode's daily log stream. Threads the run mode does not end (the
// worker pools, a call library's rendering thread) may have picked up the log
// handler just before it was removed and reach the stream after the run mode
// has returned, so the stream is never destroyed (only closed).
DailyLogStream& RunModeLogStream() {
  static DailyLogStream* const stream = new DailyLogStream;
  return *stream;
}

void CloseDailyLog(DailyLogStream& log) {
  // The handler is removed before the file closes, so new log lines no longer reach the stream
  // being closed.
  base_set_log_handler(nullptr, nullptr);
  CrashHandlerSetLogFd(-1);
  // Worker threads may still be inside the handler with this stream.
  CloseDailyLogFile(log);
}

void SaveProfilerData(const profiler_snapshot_t* snap) {
  std::string log = GetCurrentLogName();
  // The profiler file takes the log name up to its last dot: "a.b.txt" gives
  // "brisko/profiler_data/a.b.csv.gz". A name without a dot saves nothing and logs no warning.
  auto dot = log.rfind('.');
  if (log.empty() || dot == std::string::npos) return;
  std::string name = "brisko/profiler_data/" + log.substr(0, dot) + ".csv.gz";
  std::string path = GetConfigPathString(name.c_str());
  if (path.empty() || !profiler_snapshot_dump_csv_gz(snap, path.c_str()))
    blog(LOG_WARNING, "Could not save profiler data to '%s'", path.c_str());
}

}  // namespace

bool DetectPortableMode(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--portable") == 0 || std::strcmp(argv[i], "-p") == 0) return true;
  }
  // Markers are resolved against the current directory, so after StudioMain they are looked for in
  // the parent of the executable's folder.
  for (const char* marker : {"../portable_mode", "../obs_portable_mode", "../portable_mode.txt",
                             "../obs_portable_mode.txt"}) {
    if (os_file_exists(marker)) return true;
  }
  return false;
}

int LiveMain(int argc, char** argv) {
  // Without the standalone or large-live switch or an IPC channel to a host, live mode does not
  // start and returns -1.
  if (!switches::HasSwitch(switches::kStandAlone) && !switches::HasSwitch(switches::kLargeLive) &&
      switches::GetSwitchValue(switches::kIPCChannel).empty())
    return -1;
  if (switches::HasSwitch(switches::kAsFans)) switches::AppendSwitch(switches::kLiveMode, "2");

  signal(SIGPIPE, SIG_IGN);
  RememberDefaultLogHandler();
  SetPortableMode(DetectPortableMode(argc, argv));
  UpgradeProfileSettings();

  DailyLogStream& logFile = RunModeLogStream();
  curl_global_init(CURL_GLOBAL_ALL);
  profiler_name_store_t* store = profiler_name_store_create();
  profiler_start();
  // The root is registered and started with this pointer; the snapshot filter below matches roots
  // by the same pointer.
  profile_register_root(run_program_init, 0);
  profile_start(run_program_init);
  // Tracks whether profile_end ran for the root, so the cleanup ends it exactly once whether
  // start-up succeeded, failed or threw.
  bool initEnded = false;

  AddQtLibraryPaths();

  int ret = -1;
  std::unique_ptr<OBSApp> program;
  std::unique_ptr<OBSTranslator> translator;
  try {
    program = std::make_unique<OBSApp>(argc, argv, store);
    UnixQuitSignals quitSignals;
    program->AppInit();
    translator = std::make_unique<OBSTranslator>();
    OpenDailyLogFile(logFile);
    DeleteOldLogs("brisko/profiler_data", false);
    program->installTranslator(translator.get());

    bool started = true;
    if (!switches::HasSwitch(switches::kLiveMode)) {
      // Without the live-mode switch the selector is shown and start-up still counts as started,
      // so exec runs.
      program->ShowLiveModeSelector(false);
    } else if (!program->OBSInit()) {
      // The host relies on 0 here; the failure is still an error in the log.
      blog(LOG_ERROR, "Failed to start libobs");
      started = false;
      ret = 0;
    }

    if (started) {
      profile_end(run_program_init);
      initEnded = true;
      profiler_snapshot_t* snap = profile_snapshot_create();
      profiler_snapshot_filter_roots(
          snap,
          [](void* data, const char* name, bool* remove) {
            *remove = name != static_cast<const char*>(data);  // the registered name, by identity
            return true;
          },
          const_cast<char*>(run_program_init));
      profiler_print(snap);
      profile_snapshot_free(snap);

      // The launch and screen-resolution reports are sent only in live mode outside large live;
      // the crash commit below runs on every successful start.
      if (switches::HasSwitch(switches::kLiveMode) && !switches::HasSwitch(switches::kLargeLive)) {
        StartupReporter().CommitSorviLaunchConsume();
        StartupReporter().CommitScreenResolution();
      }
      StartupReporter().CommitCrash(false, "");
      ret = program->exec();
    }
  } catch (const char* error) {
    blog(LOG_ERROR, "%s", error);
    // A video start-up failure gets the localized notice, and any other error shows the raw text.
    // When the constructor threw, program is null, so no box is shown, only the log line.
    if (std::strstr(error, "Failed to initialize video") && program) {
      ShowStartupCritical(nullptr, QString::fromUtf8(program->GetString("Sorvi.ErrorNotice")),
                          QString::fromUtf8(program->GetString("Sorvi.VideoInitFailed")));
    } else if (program) {
      ShowStartupErrorBox(nullptr, "%s", error);
    }
    ret = -1;
  }

  // The translator, installed in the application, is released before it; both are gone before the
  // profiler stops and the final snapshot is taken.
  translator.reset();
  program.reset();
  if (!initEnded) profile_end(run_program_init);
  profiler_stop();
  profiler_snapshot_t* snap = profile_snapshot_create();
  profiler_print(snap);
  profiler_print_time_between_calls(snap);
  SaveProfilerData(snap);
  profile_snapshot_free(snap);
  profiler_free();
  profiler_name_store_free(store);
  // The leak count is logged before the daily log closes, so it lands in the file.
  blog(LOG_INFO, "Number of memory leaks: %ld", bnum_allocs());
  CloseDailyLog(logFile);
  return ret;
}

int ToolsMain(int argc, char** argv) {
  // Tools mode only exports MP4; without that switch it returns 0 at once. Source and target
  // arrive percent-encoded.
  if (!switches::HasSwitch(switches::kExportMp4)) return 0;
  const std::string source = DecodeSwitchValue(switches::GetSwitchValue(switches::kExportMp4Src));
  const std::string target = DecodeSwitchValue(switches::GetSwitchValue(switches::kExportMp4Target));

  signal(SIGPIPE, SIG_IGN);
  RememberDefaultLogHandler();
  curl_global_init(CURL_GLOBAL_ALL);
  profiler_name_store_t* store = profiler_name_store_create();
  AddQtLibraryPaths();

  DailyLogStream& logFile = RunModeLogStream();
  int ret = 0;
  std::unique_ptr<OBSApp> program;
  std::unique_ptr<OBSTranslator> translator;
  try {
    program = std::make_unique<OBSApp>(argc, argv, store);
    UnixQuitSignals quitSignals;
    program->AppInit();
    translator = std::make_unique<OBSTranslator>();
    program->installTranslator(translator.get());
    OpenDailyLogFile(logFile);
    program->ShowMP4Wnd(source, target);
    ret = program->exec();
  } catch (const char*) {
    ret = 0;
  }
  // Unlike LiveMain, the log closes before the translator and application are destroyed.
  CloseDailyLog(logFile);
  translator.reset();
  program.reset();
  profiler_name_store_free(store);
  return ret;
}

int DumpReportMain(int, char**) {
  std::string info;
  // The crash info arrives base64-encoded on the command line; the decoded text is committed as a
  // crash report.
  base::Base64Decode(switches::GetSwitchValue(switches::kCrashInfo), &info);
  StartupReporter().CommitCrash(true, info);
  return 0;
}

#ifndef SORVI_LIVE_BUILD
int ConferenceMain(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  RememberDefaultLogHandler();
  curl_global_init(CURL_GLOBAL_ALL);
  AddQtLibraryPaths();

  DailyLogStream& logFile = RunModeLogStream();
  int ret = 0;
  // Created outside the try, so a throw from its constructor is not caught here.
  auto program = std::make_unique<ConferenceApp>(argc, argv);
  std::unique_ptr<OBSTranslator> translator;
  CConferenceManager* conference = nullptr;
  try {
    UnixQuitSignals quitSignals;
    program->AppInit();
    translator = std::make_unique<OBSTranslator>();
    program->installTranslator(translator.get());
    OpenDailyLogFile(logFile);
    DeleteOldLogs("brisko/profiler_data", false);
    // The conference session hears host commands 100-106 from here on.
    conference = CConferenceManager::instance();
    SetHostConference(conference);
    InstallConfMainWindowFactory();
    program->ShowConferenceWindow();
    ret = program->exec();
  } catch (const char* error) {
    blog(LOG_INFO, "exception:%s", error);
    blog(LOG_INFO, "app end");
    ret = 0;
  }
  // The library may call back until its client is released: release it while
  // the application object, the UI loop and the at-exit handling still exist.
  if (conference) {
    SetHostConference(nullptr);
    conference->ReleaseClient();
  }
  CloseDailyLog(logFile);
  translator.reset();
  program.reset();
  return ret;
}

#endif  // SORVI_LIVE_BUILD

int StudioMain(int argc, char** argv) {
  DisableDarkMode();
  base::AtExitManager atExit;
  CommandLine::Init(argc, argv);
  base::InitUIMessageLoop();

  if (!switches::HasSwitch(switches::kType)) switches::AppendSwitch(switches::kType, "live");
  const std::string type = switches::GetSwitchValue(switches::kType);

  base::FilePath exe;
  if (PathService::Get(base::FILE_EXE, &exe)) file_util::SetCurrentDirectory(exe.DirName());

#ifdef SORVI_LIVE_BUILD
  // The live-only program has no conference session: host notifications
  // 100-106 are nobody's here, and "conference" is an unknown run mode.
  IpcNotifyMgr::SetConferenceCommandsClaimed(false);
  OBSApp::SetLiveOnlyProgram(kLiveOnlyVersion);
#endif
  if (type == "live") return LiveMain(argc, argv);
  if (type == "tools") return ToolsMain(argc, argv);
  if (type == "dump_report") return DumpReportMain(argc, argv);
#ifndef SORVI_LIVE_BUILD
  if (type == "conference") return ConferenceMain(argc, argv);
#endif
  // Unknown types, including "conference" in the live-only build, return 0 without starting
  // anything.
  return 0;
}
