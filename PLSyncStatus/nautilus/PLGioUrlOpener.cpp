/*
 * Opens an action URL with the desktop's default handler through GIO. On failure it logs and frees
 * the error and returns false.
 */
#include "PLGioUrlOpener.h"

#include <gio/gio.h>

#include "pllog/pllog.h"

bool PLGioUrlOpener::openURL(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return true;
  PLLogError("Finder-Sync", "Open %s failed: %s", url.c_str(), error ? error->message : "?");
  if (error) g_error_free(error);
  return false;
}
