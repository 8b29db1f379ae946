/*
 * Routes GStreamer debug messages and libnice's GLib log messages into the library's log.
 * Installation replaces GStreamer's default printer with GstLine and registers GLibLine for the
 * three libnice domains. Both hooks map their source's level onto a 1–4 severity and pass the line
 * to KivoHandOverWebRtcLine. That function filters the line against the shared atomic threshold,
 * prefixes the file's base name, redacts it, optionally echoes it to stderr and writes it.
 * ApplyThreshold pushes the same threshold into GStreamer and libnice, but does nothing before
 * installation.
 */
#include "kivo_webrtc_log.h"

#include "kivo_log.h"
#include "kivo_log_redactor.h"

#include <gst/gst.h>
#include <nice/nice.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace kivo {
namespace {

// Starts at 2 (info). A value set before installation is kept here and applied when installation
// runs.
std::atomic<int32_t> g_threshold{2};
std::atomic<bool> g_installed{false};

int32_t SeverityOfGst(GstDebugLevel level) {
  switch (level) {
    case GST_LEVEL_ERROR: return 4;
    case GST_LEVEL_WARNING: return 3;
    case GST_LEVEL_FIXME:
    case GST_LEVEL_INFO: return 2;
    default: return 1;
  }
}

// Levels 0 and 1 both give GST_LEVEL_LOG, so GStreamer's TRACE and MEMDUMP lines are not produced.
// 5 and any unmapped value silence it.
GstDebugLevel GstThresholdFor(int32_t level) {
  switch (level) {
    case 0:
    case 1: return GST_LEVEL_LOG;
    case 2: return GST_LEVEL_INFO;
    case 3: return GST_LEVEL_WARNING;
    case 4: return GST_LEVEL_ERROR;
    default: return GST_LEVEL_NONE;
  }
}

// The library's log level that the stack's lines take at a WebRTC level below 5.
int32_t KivoLevelFor(int32_t webRtcLevel) {
  switch (webRtcLevel) {
    case 0: return KIVO_TRACE;
    case 1: return KIVO_DEBUG;
    case 2: return KIVO_INFO;
    case 3: return KIVO_WARN;
    default: return KIVO_ERROR;
  }
}

// Read on every line, so the variable takes effect while running. Only the exact value "1" turns
// echoing on.
bool ToStdErr() {
  const char* v = std::getenv("KIVO_LOG_TO_STDERR");
  return v && std::strcmp(v, "1") == 0;
}

void GstLine(GstDebugCategory*, GstDebugLevel level, const gchar* file, const gchar*, gint line, GObject*,
             GstDebugMessage* message, gpointer) {
  const gchar* text = gst_debug_message_get(message);
  KivoHandOverWebRtcLine(file, line, SeverityOfGst(level), text ? text : "");
}

void GLibLine(const gchar*, GLogLevelFlags flags, const gchar* message, gpointer) {
  int32_t severity = 1;
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) severity = 4;
  else if (flags & G_LOG_LEVEL_WARNING) severity = 3;
  else if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) severity = 2;
  KivoHandOverWebRtcLine(nullptr, 0, severity, message ? message : "");
}

// libnice's own debug output is enabled only at level 1 or below.
void ApplyThreshold(int32_t level) {
  if (!g_installed.load()) return;
  gst_debug_set_active(level < 5);
  gst_debug_set_default_threshold(GstThresholdFor(level));
  if (level <= 1)
    nice_debug_enable(TRUE);
  else
    nice_debug_disable(TRUE);
}

}  // namespace

void KivoHandOverWebRtcLine(const char* file, int line, int32_t severity, const std::string& message) {
  const int32_t threshold = g_threshold.load();
  // Example: at threshold 3 a severity-2 line is dropped, and a severity-4 line is written at
  // KIVO_WARN, not KIVO_ERROR.
  if (threshold >= 5 || severity < threshold) return;
  std::string text;
  if (file && *file) {
    const char* base = file;
    for (const char* p = file; *p; ++p)
      if (*p == '/' || *p == '\\') base = p + 1;
    text = "(" + std::string(base) + ":" + std::to_string(line) + "): ";
  }
  text += message;
  text += "\n";
  // Redaction runs before both outputs, so neither the stderr echo nor the log gets the unredacted
  // text.
  KivoRedactSecrets(text.data(), text.size());
  if (ToStdErr()) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  }
  // Every line the stack lets through is written at the configured level, not at its own
  // severity: the level the host chose decides whether the stack's lines are kept.
  KivoWriteLog(file, static_cast<uint64_t>(line), "printWebRTCLog", nullptr, KivoLevelFor(threshold), "%s",
               text.c_str());
}

void KivoInstallWebRtcLogHandOver() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Removing the default printer keeps GStreamer from printing each line itself as well.
    gst_debug_remove_log_function(gst_debug_log_default);
    gst_debug_add_log_function(GstLine, nullptr, nullptr);
    const GLogLevelFlags all = static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
    g_log_set_handler("libnice", all, GLibLine, nullptr);
    g_log_set_handler("libnice-stun", all, GLibLine, nullptr);
    g_log_set_handler("libnice-verbose", all, GLibLine, nullptr);
    // Must be set before ApplyThreshold, which returns early while this is false.
    g_installed = true;
    ApplyThreshold(g_threshold.load());
  });
}

void KivoSetWebRtcLogThreshold(int32_t level) {
  g_threshold = level;
  ApplyThreshold(level);
}

int32_t KivoGetWebRtcLogThreshold() { return g_threshold.load(); }

}  // namespace kivo
