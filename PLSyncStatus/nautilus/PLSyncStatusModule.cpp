// The Nautilus 43 module of the sync-status extension: one provider type
// offering emblems (info provider) and the context-menu item (menu provider).
#include "PLSyncStatusModule.h"

#include <libintl.h>
#include <gio/gio.h>
#include <glib-object.h>
// The module entry points of this header are declared without C linkage.
extern "C" {
#include <nautilus-extension.h>
}

#include <memory>
#include <string>
#include <vector>

#include "FinderSync.h"
#include "PLGioUrlOpener.h"
#include "PLNautilusHost.h"
#include "PLProcAppIdentity.h"

// C linkage and default visibility, so the loader finds the entry points by their plain names.
#define PL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char* kTextDomain = "plsyncstatus";

// Members are destroyed in reverse order, so core, declared last, goes before the host, identity
// and openers that it holds references to.
struct ModuleState {
  PLNautilusHost host;
  PLProcAppIdentity identity;
  PLGioUrlOpener gio_opener;
  std::unique_ptr<IUrlOpener> test_opener;
  std::unique_ptr<FinderSync> core;
};

// Null before initialize and after shutdown; each provider callback checks it first.
ModuleState* g_state = nullptr;
std::string g_home, g_flag_folder;
// Set by plsyncstatus_module_configure; when non-null, initialize builds a CallbackOpener instead
// of using the GIO opener.
plsyncstatus_url_opener_fn g_opener_fn = nullptr;
void* g_opener_ctx = nullptr;
GType g_provider_type = 0;

class CallbackOpener : public IUrlOpener {
 public:
  // Reports success for every URL, whatever the function did with it.
  bool openURL(const std::string& url) override {
    g_opener_fn(url.c_str(), g_opener_ctx);
    return true;
  }
};

// Texts of the menu items; the module's translations take precedence.
std::string Localized(const std::string& key) {
  // dgettext returns the key itself when there is no translation; comparing the texts detects that
  // case and falls back to built-in English, then to the key.
  const char* text = dgettext(kTextDomain, key.c_str());
  if (text && key != text) return text;
  if (key == "CONTEXT_MENU_HISTORY") return "Sync History";
  if (key == "CONTEXT_MENU_SYNC") return "Sync with Pellum Drive";
  return key;
}

std::string LocalPath(NautilusFileInfo* file) {
  GFile* location = nautilus_file_info_get_location(file);
  // Files without a location, or whose location has no local path, give "".
  if (!location) return {};
  char* path = g_file_get_path(location);
  std::string out = path ? path : "";
  g_free(path);
  g_object_unref(location);
  return out;
}

NautilusOperationResult UpdateFileInfo(NautilusInfoProvider*, NautilusFileInfo* file, GClosure*,
                                       NautilusOperationHandle**) {
  // Between shutdown and a later initialize there is no state: no emblem is added.
  if (!g_state) return NAUTILUS_OPERATION_COMPLETE;
  const std::string path = LocalPath(file);
  // Non-local and unmonitored files are neither tracked nor looked up.
  if (path.empty() || !g_state->core->isMonitored(path)) return NAUTILUS_OPERATION_COMPLETE;
  // Tracked so that a later badge change for this path can invalidate this file info.
  g_state->host.track(path, file);
  // With sync off this clears the badge at once; else the lookup runs on the
  // database thread and a change comes back as an invalidation.
  g_state->core->requestBadgeIdentifierForURL(path);
  // Reads the cache as it is now; a lookup started above shows only after its invalidation makes
  // Nautilus call again.
  const std::string emblem = g_state->host.emblemFor(path);
  if (!emblem.empty()) nautilus_file_info_add_emblem(file, emblem.c_str());
  // Work always completes at once, so the closure and handle go unused and CancelUpdate has
  // nothing to cancel.
  return NAUTILUS_OPERATION_COMPLETE;
}

void CancelUpdate(NautilusInfoProvider*, NautilusOperationHandle*) {}

// Owned by the signal connection and freed by its destroy notify.
struct ActivateData {
  unsigned action;
  std::string path;
};

void OnActivate(NautilusMenuItem*, gpointer data) {
  auto* d = static_cast<ActivateData*>(data);
  if (g_state) g_state->core->handleContextMenu(d->action, {d->path});
}

GList* GetFileItems(NautilusMenuProvider*, GList* files) {
  if (!g_state) return nullptr;
  std::vector<std::string> selected;
  // Keeps Nautilus's selection order; a non-local file contributes "".
  for (GList* l = files; l; l = l->next) selected.push_back(LocalPath(NAUTILUS_FILE_INFO(l->data)));
  // Menu kind 0 for the selection; a null result means no item is shown.
  auto item = g_state->core->menuForMenuKind(0, selected);
  if (!item) return nullptr;
  NautilusMenuItem* menu_item =
      nautilus_menu_item_new("PLSyncStatus::action", Localized(item->titleKey).c_str(), nullptr,
                             item->image.empty() ? nullptr : item->image.c_str());
  // Only the action and the first selected path travel with the signal.
  g_signal_connect_data(menu_item, "activate", G_CALLBACK(OnActivate), new ActivateData{item->action, selected[0]},
                        [](gpointer d, GClosure*) { delete static_cast<ActivateData*>(d); }, GConnectFlags(0));
  return g_list_append(nullptr, menu_item);
}

// Nothing is offered for a folder background.
GList* GetBackgroundItems(NautilusMenuProvider*, NautilusFileInfo*) { return nullptr; }

void InfoProviderInit(gpointer g_iface, gpointer) {
  auto* iface = static_cast<NautilusInfoProviderInterface*>(g_iface);
  iface->update_file_info = UpdateFileInfo;
  iface->cancel_update = CancelUpdate;
}

void MenuProviderInit(gpointer g_iface, gpointer) {
  auto* iface = static_cast<NautilusMenuProviderInterface*>(g_iface);
  iface->get_file_items = GetFileItems;
  iface->get_background_items = GetBackgroundItems;
}

}  // namespace

PL_EXPORT void plsyncstatus_module_configure(const char* home, const char* flag_folder,
                                             plsyncstatus_url_opener_fn opener, void* opener_ctx) {
  // NULL becomes ""; the flag folder overrides the default only when non-empty.
  g_home = home ? home : "";
  g_flag_folder = flag_folder ? flag_folder : "";
  g_opener_fn = opener;
  g_opener_ctx = opener_ctx;
}

PL_EXPORT void nautilus_module_initialize(GTypeModule* module) {
  // Bound before any menu text is looked up with dgettext.
  bindtextdomain(kTextDomain, PLSYNCSTATUS_LOCALEDIR);
  bind_textdomain_codeset(kTextDomain, "UTF-8");

  // A plain GObject subtype with no class or instance init; its behaviour comes only from the two
  // interfaces added below.
  static const GTypeInfo info = {sizeof(GObjectClass), nullptr, nullptr, nullptr, nullptr, nullptr,
                                 sizeof(GObject),      0,       nullptr, nullptr};
  g_provider_type = g_type_module_register_type(module, G_TYPE_OBJECT, "PLSyncStatusProvider", &info, GTypeFlags(0));
  static const GInterfaceInfo info_iface = {InfoProviderInit, nullptr, nullptr};
  static const GInterfaceInfo menu_iface = {MenuProviderInit, nullptr, nullptr};
  g_type_module_add_interface(module, g_provider_type, NAUTILUS_TYPE_INFO_PROVIDER, &info_iface);
  g_type_module_add_interface(module, g_provider_type, NAUTILUS_TYPE_MENU_PROVIDER, &menu_iface);

  // Options and opener are read only here, so configure has effect only when called before this.
  g_state = new ModuleState;
  if (g_opener_fn) g_state->test_opener = std::make_unique<CallbackOpener>();
  PLFinderSyncOptions options;
  options.homeDir = g_home;
  if (!g_flag_folder.empty()) options.flagFolder = g_flag_folder;
  IUrlOpener& opener = g_state->test_opener ? *g_state->test_opener : g_state->gio_opener;
  // Core receives references to objects inside the same ModuleState, which outlives it.
  g_state->core = std::make_unique<FinderSync>(g_state->host, opener, g_state->identity, options);
}

PL_EXPORT void nautilus_module_shutdown(void) {
  // Core goes first, while the host and openers it refers to still exist.
  if (g_state) g_state->core.reset();
  delete g_state;
  g_state = nullptr;
}

PL_EXPORT void nautilus_module_list_types(const GType** types, int* num_types) {
  // Static, since Nautilus keeps the pointer after the call returns.
  static GType list[1];
  list[0] = g_provider_type;
  *types = list;
  *num_types = 1;
}
