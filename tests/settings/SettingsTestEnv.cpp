/*
 * Sets up the process-wide libobs test environment and implements the Host double that the
 * settings window tests drive. A global gtest environment starts libobs with a capturing log
 * handler and loads the plug-ins unless SETTINGS_TEST_NO_PLUGINS is set. It also opens the en-US
 * locale lookup that both LocaleHost and the Qt translator read, and TearDown undoes these steps
 * in reverse before shutting libobs down. Each Host points HOME and the working directory at its
 * own temporary tree and opens basic.ini and global.ini with the studio's defaults. It answers
 * host calls over real libobs and counts them for the tests to check. The free helpers pump the Qt
 * loop and search the captured log.
 */
#include "SettingsTestEnv.h"

#include <gtest/gtest.h>
#include <obs-module.h>
#include <util/base.h>
#include <util/text-lookup.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTranslator>
#include <QX11Info>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "ObsTestStartup.h"
#include "OwnerOnlyFile.h"
#include "WidgetsHost.h"

namespace settings_test {
namespace {

// Shared by LocaleHost and LocaleTranslator; it is null before SetUp and after TearDown, and both
// then fall back as if the key had no text.
lookup_t* g_lookup = nullptr;
// The handler, Log() and ClearLog() all take this lock, so a reader gets a whole snapshot even
// while lines are being appended.
std::mutex g_logMutex;
std::vector<std::string> g_log;

// Formats into a fixed 8192-byte buffer, so vsnprintf truncates longer messages; the line is
// stored first and then echoed to stderr outside the lock.
void LogHandler(int level, const char* format, va_list args, void*) {
  char line[8192];
  va_list copy;
  va_copy(copy, args);
  std::vsnprintf(line, sizeof(line), format, copy);
  va_end(copy);
  {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.emplace_back(line);
  }
  std::fprintf(stderr, "[obs %d] %s\n", level, line);
}

class LocaleHost : public IWidgetsHost {
 public:
  // Falls back to the key itself, so an unknown key such as "Foo.Bar" comes back as "Foo.Bar"
  // rather than as an empty string.
  QString GetString(const char* key) const override {
    const char* text = nullptr;
    if (g_lookup && text_lookup_getstr(g_lookup, key, &text)) return QString::fromUtf8(text);
    return QString::fromUtf8(key);
  }
  QObject* CreateShortcutFilter() const override { return nullptr; }
  // Reports 48000 while SetUp starts the core at 44100, so the two rates disagree.
  std::optional<int> MainWindowSampleRate() const override { return 48000; }
};

// Form texts as locale keys, as the studio's translator does.
class LocaleTranslator : public QTranslator {
 public:
  // Claiming not to be empty keeps Qt consulting this translator for every form text.
  bool isEmpty() const override { return false; }
  QString translate(const char*, const char* sourceText, const char*, int) const override {
    const char* out = nullptr;
    // An empty QString tells Qt there is no translation, so the form keeps its source text.
    if (!g_lookup || !sourceText || !text_lookup_getstr(g_lookup, sourceText, &out)) return QString();
    return QString::fromUtf8(out);
  }
};

LocaleHost g_host;
LocaleTranslator* g_translator = nullptr;

// Returns an empty string when PELLUM_SOURCE_DIR is unset, and the paths built from it then start
// at the filesystem root.
std::string SourceDir() {
  const char* source = std::getenv("PELLUM_SOURCE_DIR");
  return source ? source : "";
}

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Installed before startup so that libobs's own start-up messages also reach g_log.
    base_set_log_handler(LogHandler, nullptr);
    pellum::test::ObsTestVideo video;
    video.width = 1280;
    video.height = 720;
    video.audio = true;
    // Not the 48 kHz the Audio page can choose, so a saved choice shows as
    // not yet in effect.
    video.audio_rate = 44100;
    // StartObsCore reports failure as a non-empty message, and the assertion stops the rest of
    // SetUp.
    ASSERT_EQ("", pellum::test::StartObsCore(QX11Info::display(), video));
    // SETTINGS_TEST_NO_PLUGINS: a process in which no AAC encoder (and no
    // service type) exists.
    if (!std::getenv("SETTINGS_TEST_NO_PLUGINS")) {
      ASSERT_EQ("", pellum::test::LoadSorviPlugins());
    }

    const std::string ini = SourceDir() + "/data/studio/locale/en-US.ini";
    g_lookup = text_lookup_create(ini.c_str());
    ASSERT_NE(g_lookup, nullptr) << ini;
    SetWidgetsHost(&g_host);
    // The translator is installed only once the lookup exists, so its first translate call can
    // already find texts.
    g_translator = new LocaleTranslator;
    QCoreApplication::installTranslator(g_translator);
  }
  void TearDown() override {
    // The translator is removed before it is deleted, so Qt never holds a dangling pointer to it.
    QCoreApplication::removeTranslator(g_translator);
    delete g_translator;
    SetWidgetsHost(nullptr);
    text_lookup_destroy(g_lookup);
    g_lookup = nullptr;
    // Clearing every output channel releases the audio sources that ResetAudioDevice set, before
    // obs_shutdown runs.
    for (uint32_t i = 0; i < MAX_CHANNELS; ++i) obs_set_output_source(i, nullptr);
    obs_shutdown();
  }
};

// Registration happens during static initialisation; gtest takes ownership of the environment and
// runs it around all tests.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new Environment);

// The target is removed first because QFile::copy does not overwrite an existing file.
void CopyFile(const QString& from, const QString& to) {
  QFile::remove(to);
  ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString() << " -> " << to.toStdString();
}

}  // namespace

QString Locale(const char* key) { return g_host.GetString(key); }

// The condition is checked before the clock, so a condition that is already true returns true even
// with a zero timeout. Each pass waits at most 10 ms for events, so a false result comes shortly
// after the timeout has elapsed.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeout.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Posted events are delivered first, then one pass handles whatever those events queued in turn.
void DrainEvents() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

// Returns a copy, so callers may iterate it without holding the lock.
std::vector<std::string> Log() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  return g_log;
}

void ClearLog() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_log.clear();
}

// Searches one snapshot taken at entry. For example, with the lines "a", "xb" and "b",
// FindLog("b") returns 1, and FindLog("b", 2) returns 2.
int FindLog(const std::string& text, int from) {
  const std::vector<std::string> lines = Log();
  for (int i = from; i < static_cast<int>(lines.size()); ++i)
    if (lines[i].find(text) != std::string::npos) return i;
  return -1;
}

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  // An unreadable file and an empty file both give an empty array.
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  return file.readAll();
}

Host::Host() : Host(Options()) {}

Host::Host(const Options& options) {
  // The temporary tree is built as the studio expects it: bin as the working directory,
  // data/studio beside it, and a HOME holding the profile "Test".
  EXPECT_TRUE(dir.isValid());
  const QString root = dir.path();
  QDir().mkpath(root + "/bin");
  QDir().mkpath(root + "/data/studio/themes");
  QDir().mkpath(root + "/data/studio/locale");
  QDir().mkpath(root + "/home/.config/brisko/basic/profiles/Test");
  QDir().mkpath(root + "/home/.config/brisko/themes");
  const QString source = QString::fromStdString(SourceDir()) + "/data/studio";
  if (options.localeIni) CopyFile(source + "/locale.ini", root + "/data/studio/locale.ini");
  CopyFile(source + "/themes/Default.qss", root + "/data/studio/themes/Default.qss");

  oldHome = qgetenv("HOME");
  qputenv("HOME", (root + "/home").toUtf8());
  // Unsetting XDG_CONFIG_HOME makes configuration lookups resolve under the new HOME.
  qunsetenv("XDG_CONFIG_HOME");
  oldCwd = QDir::currentPath();
  QDir::setCurrent(root + "/bin");

  profileFolder = root + "/home/.config/brisko/basic/profiles/Test";
  basicPath = profileFolder + "/basic.ini";
  globalPath = root + "/home/.config/brisko/global.ini";

  // CONFIG_OPEN_ALWAYS creates the file if it is missing; defaults stay in memory and reach disk
  // only through SaveConfigs. ProfileDir is set, not defaulted, so that it names the folder
  // created above.
  config_open(&global, globalPath.toUtf8().constData(), CONFIG_OPEN_ALWAYS);
  config_set_default_string(global, "General", "Language", "zh-CN");
  config_set_default_bool(global, "Video", "DisableOSXVSync", true);
  config_set_default_bool(global, "Video", "ResetOSXVSyncOnExit", true);
  config_set_string(global, "Basic", "ProfileDir", "Test");

  config_open(&basic, basicPath.toUtf8().constData(), CONFIG_OPEN_ALWAYS);
  config_set_default_string(basic, "Output", "Mode", "Advanced");
  config_set_default_uint(basic, "Video", "BaseCX", 1280);
  config_set_default_uint(basic, "Video", "BaseCY", 720);
  config_set_default_uint(basic, "Video", "OutputCX", 1280);
  config_set_default_uint(basic, "Video", "OutputCY", 720);
  // FPSType 1 makes ResetVideo use FPSInt, so the effective default is 25 fps even though
  // FPSCommon says 30.
  config_set_default_uint(basic, "Video", "FPSType", 1);
  config_set_default_string(basic, "Video", "FPSCommon", "30");
  config_set_default_uint(basic, "Video", "FPSInt", 25);
  config_set_default_uint(basic, "Video", "FPSNum", 30);
  config_set_default_uint(basic, "Video", "FPSDen", 1);
  config_set_default_string(basic, "Video", "ScaleType", "bicubic");
  config_set_default_string(basic, "Video", "ColorFormat", "NV12");
  config_set_default_string(basic, "Video", "ColorSpace", "601");
  config_set_default_string(basic, "Video", "ColorRange", "Partial");
  config_set_default_bool(basic, "Output", "DelayEnable", false);
  config_set_default_uint(basic, "Output", "DelaySec", 20);
  config_set_default_bool(basic, "Output", "DelayPreserve", true);
  config_set_default_bool(basic, "Output", "Reconnect", true);
  config_set_default_uint(basic, "Output", "RetryDelay", 5);
  config_set_default_uint(basic, "Output", "MaxRetries", 2);
  // The main window's Output defaults.
  const QByteArray videos = (root + "/home/Videos").toUtf8();
  config_set_default_string(basic, "SimpleOutput", "FilePath", videos.constData());
  config_set_default_string(basic, "SimpleOutput", "RecFormat", "flv");
  config_set_default_uint(basic, "SimpleOutput", "VBitrate", 2000);
  config_set_default_uint(basic, "SimpleOutput", "ABitrate", 160);
  config_set_default_bool(basic, "SimpleOutput", "UseAdvanced", false);
  config_set_default_string(basic, "SimpleOutput", "Preset", "veryfast");
  config_set_default_string(basic, "SimpleOutput", "RecQuality", "Stream");
  config_set_default_string(basic, "SimpleOutput", "RecEncoder", "x264");
  config_set_default_bool(basic, "AdvOut", "ApplyServiceSettings", true);
  config_set_default_uint(basic, "AdvOut", "TrackIndex", 1);
  config_set_default_string(basic, "AdvOut", "Encoder", "obs_x264");
  config_set_default_string(basic, "AdvOut", "RecType", "Standard");
  config_set_default_string(basic, "AdvOut", "RecFilePath", videos.constData());
  config_set_default_string(basic, "AdvOut", "RecFormat", "mp4");
  config_set_default_uint(basic, "AdvOut", "RecTracks", 1);
  config_set_default_string(basic, "AdvOut", "RecEncoder", "none");
  config_set_default_bool(basic, "AdvOut", "FFOutputToFile", true);
  config_set_default_string(basic, "AdvOut", "FFFilePath", videos.constData());
  config_set_default_string(basic, "AdvOut", "FFExtension", "mp4");
  config_set_default_uint(basic, "AdvOut", "FFVBitrate", 2500);
  config_set_default_uint(basic, "AdvOut", "FFABitrate", 160);
  config_set_default_uint(basic, "AdvOut", "FFAudioTrack", 1);
  for (const char* key : {"Track1Bitrate", "Track2Bitrate", "Track3Bitrate", "Track4Bitrate"})
    config_set_default_uint(basic, "AdvOut", key, 128);
  resize(400, 300);
}

Host::~Host() {
  // The configs are closed without saving; tests that need files on disk call SaveConfigs first.
  config_close(basic);
  config_close(global);
  QDir::setCurrent(oldCwd);
  qputenv("HOME", oldHome);
}

void Host::SaveConfigs() {
  config_save(basic);
  config_save(global);
}

int Host::ResetVideo() {
  // Counted before any work, so a refused reset still counts.
  ++resets;
  obs_video_info ovi = {};
  ovi.graphics_module = "libobs-opengl";
  ovi.base_width = static_cast<uint32_t>(config_get_uint(basic, "Video", "BaseCX"));
  ovi.base_height = static_cast<uint32_t>(config_get_uint(basic, "Video", "BaseCY"));
  ovi.output_width = static_cast<uint32_t>(config_get_uint(basic, "Video", "OutputCX"));
  ovi.output_height = static_cast<uint32_t>(config_get_uint(basic, "Video", "OutputCY"));
  switch (config_get_uint(basic, "Video", "FPSType")) {
    case 1:
      ovi.fps_num = static_cast<uint32_t>(config_get_uint(basic, "Video", "FPSInt"));
      ovi.fps_den = 1;
      break;
    case 2:
      ovi.fps_num = static_cast<uint32_t>(config_get_uint(basic, "Video", "FPSNum"));
      ovi.fps_den = static_cast<uint32_t>(config_get_uint(basic, "Video", "FPSDen"));
      break;
    default:
      // Common rates are rounded to the nearest integer, so "29.97" gives 29.97 + 0.5 = 30.47,
      // which truncates to 30.
      ovi.fps_num = static_cast<uint32_t>(std::atof(config_get_string(basic, "Video", "FPSCommon")) + 0.5);
      ovi.fps_den = 1;
  }
  const std::string format = config_get_string(basic, "Video", "ColorFormat");
  // Any format other than I420 or I444 maps to NV12, and any colour space other than "709" maps to
  // 601.
  ovi.output_format = format == "I420" ? VIDEO_FORMAT_I420 : format == "I444" ? VIDEO_FORMAT_I444 : VIDEO_FORMAT_NV12;
  ovi.colorspace = std::string(config_get_string(basic, "Video", "ColorSpace")) == "709" ? VIDEO_CS_709 : VIDEO_CS_601;
  ovi.range = std::string(config_get_string(basic, "Video", "ColorRange")) == "Full" ? VIDEO_RANGE_FULL
                                                                                     : VIDEO_RANGE_PARTIAL;
  ovi.adapter = 0;
  ovi.gpu_conversion = true;
  // Fixed at bicubic; the ScaleType setting is not read.
  ovi.scale_type = OBS_SCALE_BICUBIC;
  // Kept in lastResetResult so tests can inspect a refused reset after the call.
  lastResetResult = obs_reset_video(&ovi);
  if (lastResetResult != OBS_VIDEO_SUCCESS) blog(LOG_WARNING, "test host: video reset refused (%d)", lastResetResult);
  return lastResetResult;
}

obs_service_t* Host::GetService() {
  if (!service) {
    // The hook runs whenever no service is held, which is once unless creation yields null.
    if (beforeFirstService) beforeFirstService();
    service = obs_service_create(serviceType.c_str(), "default_service", nullptr, nullptr);
    // Assigning to the OBSService member added its own reference, so dropping the creation
    // reference leaves the member as the only owner.
    obs_service_release(service);
  }
  return service;
}

void Host::SetService(obs_service_t* newService) {
  // A null argument is ignored and the current service is kept.
  if (newService) service = newService;
}

std::string Host::ProfileFilePath(const char* file) const {
  // Returns an empty path when noProfilePath is set or file is null.
  if (noProfilePath || !file) return std::string();
  return (profileFolder + "/" + QString::fromUtf8(file)).toStdString();
}

void Host::SaveService() {
  OBSDataAutoRelease data = obs_data_create();
  OBSDataAutoRelease settings = obs_service_get_settings(service);
  obs_data_set_string(data, "type", obs_service_get_type(service));
  obs_data_set_obj(data, "settings", settings);
  // The file holds the service type and its settings as JSON; it goes through a tmp file with a
  // bak copy, and a failure is only logged.
  if (!WriteOwnerOnlyFileSafe(ServiceJson().toUtf8().constData(), obs_data_get_json(data), "tmp", "bak"))
    blog(LOG_WARNING, "Failed to save service");
}

void Host::ResetAudioDevice(const char* sourceId, const char* deviceId, const char* deviceDesc, int channel) {
  // Counted even when the device is unchanged and the call returns early.
  ++audioDeviceResets;
  OBSSourceAutoRelease current = obs_get_output_source(static_cast<uint32_t>(channel));
  if (current) {
    OBSDataAutoRelease settings = obs_source_get_settings(current);
    const char* id = obs_data_get_string(settings, "device_id");
    // When the channel already captures this device id, the existing source stays untouched:
    // "mic1" requested while on "mic1" returns here, and "mic2" clears the channel and builds a
    // new source.
    if (id && deviceId && std::strcmp(id, deviceId) == 0) return;
  }
  obs_set_output_source(static_cast<uint32_t>(channel), nullptr);
  // A null or "disabled" id leaves the channel empty; if source creation fails, the channel also
  // stays empty.
  if (!deviceId || std::strcmp(deviceId, "disabled") == 0) return;
  OBSDataAutoRelease settings = obs_data_create();
  obs_data_set_string(settings, "device_id", deviceId);
  OBSSourceAutoRelease source = obs_source_create(sourceId, deviceDesc, settings, nullptr);
  if (source) obs_set_output_source(static_cast<uint32_t>(channel), source);
}

bool Host::ApplyTheme(const std::string& name) {
  // Every requested name is recorded, including ones that are not found.
  appliedThemes.push_back(name);
  const QString relative = QString::fromStdString("themes/" + name + ".qss");
  QString path = Root() + "/home/.config/brisko/" + relative;
  // A user theme under HOME wins over one of the same name in the data folder. theme changes only
  // when a file is found.
  if (!QFile::exists(path)) path = DataFolder() + "/" + relative;
  if (!QFile::exists(path)) return false;
  theme = name;
  qApp->setStyleSheet("file:///" + path);
  return true;
}

}  // namespace settings_test
