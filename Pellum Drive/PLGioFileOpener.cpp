/*
 * Opens a file with the default application for its GIO content type, and looks up the id of that
 * default application. Content types that descend from program, library, launcher or script types
 * are refused before any launch. GObjectPtr releases each GIO object when its scope ends, so every
 * early return frees what it created.
 */
#include "PLGioFileOpener.h"

#include <gio/gio.h>

#include "PLProcAppIdentity.h"

namespace {

// Holds one GObject reference and drops it at scope exit; a null pointer is left alone.
template <typename T>
struct GObjectPtr {
  T* p = nullptr;
  ~GObjectPtr() {
    if (p) g_object_unref(p);
  }
};

}  // namespace

std::string PLGioFileOpener::contentType(const std::string& path) {
  GObjectPtr<GFile> file{g_file_new_for_path(path.c_str())};
  GObjectPtr<GFileInfo> info{g_file_query_info(file.p, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                               G_FILE_QUERY_INFO_NONE, nullptr, nullptr)};
  // A missing file or a failed query yields "", which the callers treat as unreadable.
  if (!info.p) return {};
  const char* type = g_file_info_get_content_type(info.p);
  return type ? type : "";
}

bool PLGioFileOpener::isRunnableContentType(const std::string& content_type) {
  // Scripts (shell, Python, Perl, …) are subclasses of application/x-executable
  // in the shared MIME database.
  static const char* const kRunnable[] = {
      "application/x-executable",    "application/x-pie-executable", "application/x-sharedlib",
      "application/x-desktop",       "application/x-shellscript",    "application/x-ms-dos-executable",
      "application/x-msdownload",    "application/x-java-archive",   "application/x-object",
  };
  // g_content_type_is_a also accepts subtypes, so any type derived from a listed entry is refused.
  for (const char* t : kRunnable)
    if (g_content_type_is_a(content_type.c_str(), t)) return true;
  return false;
}

// error must not be null, because every failure path writes to it.
bool PLGioFileOpener::openWithDefaultApp(const std::string& path, std::string* error) {
  const std::string type = contentType(path);
  if (type.empty()) {
    *error = "cannot read " + path;
    return false;
  }
  if (isRunnableContentType(type)) {
    *error = "refusing to open runnable content (" + type + ")";
    return false;
  }
  GObjectPtr<GAppInfo> app{g_app_info_get_default_for_type(type.c_str(), FALSE)};
  if (!app.p) {
    *error = "no default application for " + type;
    return false;
  }
  GObjectPtr<GFile> file{g_file_new_for_path(path.c_str())};
  // A one-element list built on the stack. The GObjectPtr still holds the file while the launch
  // runs.
  GList list = {file.p, nullptr, nullptr};
  GError* err = nullptr;
  if (!g_app_info_launch(app.p, &list, nullptr, &err)) {
    *error = err ? err->message : "launch failed";
    if (err) g_error_free(err);
    return false;
  }
  return true;
}

std::string PLGioFileOpener::defaultAppId(const std::string& path) {
  const std::string type = contentType(path);
  if (type.empty()) return {};
  GObjectPtr<GAppInfo> app{g_app_info_get_default_for_type(type.c_str(), FALSE)};
  const char* id = app.p ? g_app_info_get_id(app.p) : nullptr;
  // Returns "" when the content type, the default app or its id is missing.
  return id ? PLProcAppIdentity::idFromDesktopPath(id) : std::string();
}
