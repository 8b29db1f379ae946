// The built Nautilus module, loaded with dlopen as Nautilus does, driven with
// fake file infos. The main application is a process launched from its
// desktop file (GIO_LAUNCHED_DESKTOP_FILE), as the module looks for it.
#include <dlfcn.h>
#include <gio/gio.h>
#include <glib-object.h>
extern "C" {
#include <nautilus-extension.h>
}

#include <mutex>
#include <thread>

#include "HelperProcess.h"
#include "PLFinderSyncSchema.h"
#include "SyncFixture.h"

namespace pellum::test {
namespace {

using namespace std::chrono_literals;

// ---- a fake NautilusFileInfo ----
struct FakeFileInfo {
  GObject parent;
  char* path;
  std::vector<std::string>* emblems;
  int invalidations;
};
struct FakeFileInfoClass {
  GObjectClass parent;
};

GFile* FakeGetLocation(NautilusFileInfo* f) { return g_file_new_for_path(reinterpret_cast<FakeFileInfo*>(f)->path); }
char* FakeGetUri(NautilusFileInfo* f) {
  return g_filename_to_uri(reinterpret_cast<FakeFileInfo*>(f)->path, nullptr, nullptr);
}
void FakeAddEmblem(NautilusFileInfo* f, const char* emblem) {
  reinterpret_cast<FakeFileInfo*>(f)->emblems->push_back(emblem);
}
void FakeInvalidate(NautilusFileInfo* f) { ++reinterpret_cast<FakeFileInfo*>(f)->invalidations; }
gboolean FakeIsGone(NautilusFileInfo*) { return FALSE; }

void FakeIfaceInit(gpointer g_iface, gpointer) {
  auto* iface = static_cast<NautilusFileInfoInterface*>(g_iface);
  iface->get_location = FakeGetLocation;
  iface->get_uri = FakeGetUri;
  iface->add_emblem = FakeAddEmblem;
  iface->invalidate_extension_info = FakeInvalidate;
  iface->is_gone = FakeIsGone;
}

void FakeFinalize(GObject* o) {
  auto* f = reinterpret_cast<FakeFileInfo*>(o);
  g_free(f->path);
  delete f->emblems;
  G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(o)))->finalize(o);
}

// ---- a type module for the dynamic types ----
struct TestModule {
  GTypeModule parent;
};
struct TestModuleClass {
  GTypeModuleClass parent;
};
GType TestModuleType() {
  static GType type = 0;
  if (!type) {
    GTypeInfo info{};
    info.class_size = sizeof(TestModuleClass);
    info.class_init = [](gpointer klass, gpointer) {
      G_TYPE_MODULE_CLASS(klass)->load = [](GTypeModule*) -> gboolean { return TRUE; };
      G_TYPE_MODULE_CLASS(klass)->unload = [](GTypeModule*) {};
    };
    info.instance_size = sizeof(TestModule);
    type = g_type_register_static(G_TYPE_TYPE_MODULE, "PLTestTypeModule", &info, GTypeFlags(0));
  }
  return type;
}
// One type module for the process, as Nautilus keeps one per loaded module;
// initialising the module again re-registers the same types with it.
GTypeModule* TestTypeModule() {
  static GTypeModule* module = [] {
    auto* m = static_cast<GTypeModule*>(g_object_new(TestModuleType(), nullptr));
    g_type_module_use(m);
    return m;
  }();
  return module;
}

// The fake file info is a type of the test's type module, as the module's own
// provider is. Adding an interface to a type releases GType's lock by a tail
// call, which ThreadSanitizer books to the caller of the adding function:
// called from here (g_type_add_interface_static), it took that for an unlock
// of ours of a lock it never saw taken. g_type_module_add_interface adds the
// interface from GLib's own code, where the release is skipped with the rest
// of GLib.
GType FakeFileInfoType() {
  static GType type = 0;
  if (!type) {
    GTypeInfo info{};
    info.class_size = sizeof(FakeFileInfoClass);
    info.class_init = [](gpointer klass, gpointer) { G_OBJECT_CLASS(klass)->finalize = FakeFinalize; };
    info.instance_size = sizeof(FakeFileInfo);
    type = g_type_module_register_type(TestTypeModule(), G_TYPE_OBJECT, "PLTestFakeFileInfo", &info, GTypeFlags(0));
    static const GInterfaceInfo iface{FakeIfaceInit, nullptr, nullptr};
    g_type_module_add_interface(TestTypeModule(), type, NAUTILUS_TYPE_FILE_INFO, &iface);
  }
  return type;
}

FakeFileInfo* NewFile(const std::string& path) {
  auto* f = static_cast<FakeFileInfo*>(g_object_new(FakeFileInfoType(), nullptr));
  f->path = g_strdup(path.c_str());
  f->emblems = new std::vector<std::string>;
  return f;
}

std::mutex g_urls_mutex;
std::vector<std::string> g_urls;
void RecordUrl(const char* url, void*) {
  std::lock_guard<std::mutex> lock(g_urls_mutex);
  g_urls.emplace_back(url);
}

using Configure = void (*)(const char*, const char*, void (*)(const char*, void*), void*);
using Initialize = void (*)(GTypeModule*);
using ListTypes = void (*)(const GType**, int*);
using Shutdown = void (*)();

class ModuleTest : public SyncFixture {
 protected:
  void SetUp() override {
    SyncFixture::SetUp();
    // The main application: launched from its desktop file.
    ASSERT_TRUE(main_app_.start("/bin/sleep", {"60"},
                                {{"GIO_LAUNCHED_DESKTOP_FILE", "/usr/share/applications/com.orvane.PellumMac.desktop"}},
                                tmp_ / "main.stderr"));
    flag_ = tmp_ / ("plsync_status." + std::to_string(main_app_.pid()));
    setMainFlag(std::string(1, '\1'));
    setenv("XDG_DATA_HOME", (tmp_ / "data").c_str(), 1);

    const std::string so = std::string(getenv("PELLUM_BUILD_DIR")) + "/lib/nautilus/extensions-4/libPLSyncStatus.so";
    handle_ = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    auto configure = reinterpret_cast<Configure>(dlsym(handle_, "plsyncstatus_module_configure"));
    auto initialize = reinterpret_cast<Initialize>(dlsym(handle_, "nautilus_module_initialize"));
    auto list_types = reinterpret_cast<ListTypes>(dlsym(handle_, "nautilus_module_list_types"));
    shutdown_ = reinterpret_cast<Shutdown>(dlsym(handle_, "nautilus_module_shutdown"));
    ASSERT_TRUE(configure && initialize && list_types && shutdown_);
    configure(home_.c_str(), tmp_.path().c_str(), RecordUrl, nullptr);
    initialize(TestTypeModule());
    const GType* types = nullptr;
    int n = 0;
    list_types(&types, &n);
    ASSERT_EQ(n, 1);
    provider_ = G_OBJECT(g_object_new(types[0], nullptr));
    ASSERT_TRUE(NAUTILUS_IS_INFO_PROVIDER(provider_));
    ASSERT_TRUE(NAUTILUS_IS_MENU_PROVIDER(provider_));
  }
  void TearDown() override {
    if (provider_) g_object_unref(provider_);
    if (shutdown_) shutdown_();
    // The module's types stay registered with the type system: it is not unloaded.
    main_app_.stop();
  }
  void setMainFlag(const std::string& bytes) { std::ofstream(flag_, std::ios::binary | std::ios::trunc) << bytes; }

  std::vector<std::string> emblems(FakeFileInfo* f) {
    f->emblems->clear();
    GClosure* done = g_cclosure_new(G_CALLBACK(+[] {}), nullptr, nullptr);
    g_closure_ref(done);
    g_closure_sink(done);
    NautilusOperationHandle* handle = nullptr;
    EXPECT_EQ(nautilus_info_provider_update_file_info(NAUTILUS_INFO_PROVIDER(provider_), NAUTILUS_FILE_INFO(f), done,
                                                      &handle),
              NAUTILUS_OPERATION_COMPLETE);
    g_closure_unref(done);
    return *f->emblems;
  }
  // Iterates the default main context (Nautilus's) until `done`.
  bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < end) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      std::this_thread::sleep_for(10ms);
    }
    return done();
  }
  GList* items(std::vector<FakeFileInfo*> files) {
    GList* list = nullptr;
    for (auto* f : files) list = g_list_append(list, f);
    GList* out = nautilus_menu_provider_get_file_items(NAUTILUS_MENU_PROVIDER(provider_), list);
    g_list_free(list);
    return out;
  }

  HelperProcess main_app_;
  std::string flag_;
  void* handle_ = nullptr;
  Shutdown shutdown_ = nullptr;
  GObject* provider_ = nullptr;
};

TEST_F(ModuleTest, SyncedRowBecomesAnEmblemAfterInvalidation) {
  FakeFileInfo* f = NewFile(sync_a_ + "/s5.txt");
  // The first answer comes from the cache; the lookup it queues may already
  // have filled it when the database thread is quick.
  const std::vector<std::string> first = emblems(f);
  EXPECT_TRUE(first.empty() || first == std::vector<std::string>{"file_status_synced"});
  ASSERT_TRUE(spinUntil([&] { return f->invalidations > 0; }, 3s));
  EXPECT_EQ(emblems(f), std::vector<std::string>{"file_status_synced"});
  // Items outside the home folder are not looked at.
  FakeFileInfo* outside = NewFile("/etc/hostname");
  EXPECT_TRUE(emblems(outside).empty());
  g_object_unref(outside);
  g_object_unref(f);
}

TEST_F(ModuleTest, SyncOffGivesNoEmblemAndNoMenu) {
  FakeFileInfo* f = NewFile(sync_a_ + "/s5.txt");
  emblems(f);
  ASSERT_TRUE(spinUntil([&] { return f->invalidations > 0; }, 3s));
  ASSERT_EQ(emblems(f).size(), 1u);
  // The lookup that call queued may still be running: once sync is off it
  // cannot badge the file again.
  setMainFlag("1\n");
  EXPECT_TRUE(emblems(f).empty()) << "the badge is cleared at once";
  FakeFileInfo* outside = NewFile(home_ + "/Documents");
  EXPECT_EQ(items({outside}), nullptr);
  setMainFlag(std::string(1, '\1'));
  main_app_.stop();  // no main application at all
  EXPECT_EQ(items({outside}), nullptr);
  EXPECT_TRUE(emblems(f).empty());
  g_object_unref(outside);
  g_object_unref(f);
}

TEST_F(ModuleTest, MenuItemOpensTheActionUrl) {
  FakeFileInfo* a = NewFile(home_ + "/a b");
  FakeFileInfo* b = NewFile(sync_a_ + "/s5.txt");
  EXPECT_EQ(items({a, b}), nullptr) << "two selected files";
  EXPECT_EQ(nautilus_menu_provider_get_background_items(NAUTILUS_MENU_PROVIDER(provider_), NAUTILUS_FILE_INFO(a)),
            nullptr);
  GList* list = items({a});
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(g_list_length(list), 1u);
  auto* item = NAUTILUS_MENU_ITEM(list->data);
  char* label = nullptr;
  char* icon = nullptr;
  g_object_get(item, "label", &label, "icon", &icon, nullptr);
  EXPECT_STREQ(label, "Sync with Pellum Drive");
  EXPECT_STREQ(icon, "contexture_icon_sync");
  g_free(label);
  g_free(icon);
  nautilus_menu_item_activate(item);
  {
    std::lock_guard<std::mutex> lock(g_urls_mutex);
    ASSERT_EQ(g_urls.size(), 1u);
    EXPECT_EQ(g_urls[0], "pellum://pellumclient/action/voresync?action=startsync&folder=" +
                             PLFinderSyncSchema::based64Path(home_ + "/a b"));
  }
  nautilus_menu_item_list_free(list);
  // Inside a sync folder the item is the history.
  list = items({b});
  ASSERT_NE(list, nullptr);
  nautilus_menu_item_activate(NAUTILUS_MENU_ITEM(list->data));
  nautilus_menu_item_list_free(list);
  std::lock_guard<std::mutex> lock(g_urls_mutex);
  ASSERT_EQ(g_urls.size(), 2u);
  EXPECT_EQ(g_urls[1], "pellum://pellumclient/action/voresync?action=history&file=" +
                           PLFinderSyncSchema::based64Path(sync_a_ + "/s5.txt"));
  g_object_unref(a);
  g_object_unref(b);
}

}  // namespace
}  // namespace pellum::test
