// Checks that the ThreadSanitizer build sees libobs's reference drops as
// ordered (tests/support/tsan_obs_refs). Kind "source": the main thread uses a
// source's signal handler and drops its reference; a second thread, told so
// through a relaxed flag that orders nothing, drops the last one, and libobs
// destroys the handler. Kind "data": the main thread reads a settings
// object's text (as saving a scene collection does) and drops its reference;
// the second thread drops the last one and libobs frees the text. With the
// marked drops TSan sees the destruction ordered after the main thread's use;
// with libobs's own function (mode "unmarked") it reports a race, which
// run-obs-refs requires so that the check cannot pass for nothing.
//   tsan_obs_refs_probe marked|unmarked source|data
#include <obs.h>
#include <obs-nix-platform.h>

#include <X11/Xlib.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

const char* ProbeName(void*) { return "probe"; }
void* ProbeCreate(obs_data_t*, obs_source_t*) {
  static int token;
  return &token;
}
void ProbeDestroy(void*) {}
void OnRename(void*, calldata_t*) {}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "marked") != 0 && std::strcmp(argv[1], "unmarked") != 0) ||
      (std::strcmp(argv[2], "source") != 0 && std::strcmp(argv[2], "data") != 0)) {
    std::fprintf(stderr, "usage: %s marked|unmarked source|data\n", argv[0]);
    return 2;
  }
  const bool marked = std::strcmp(argv[1], "marked") == 0;
  if (std::strcmp(argv[2], "data") == 0) {
    // The program's own obs_data_release is the marked one; the next
    // definition in the lookup order is libobs's.
    using ReleaseData = void (*)(obs_data_t*);
    ReleaseData release =
        marked ? obs_data_release : reinterpret_cast<ReleaseData>(dlsym(RTLD_NEXT, "obs_data_release"));
    if (!release) return 2;
    obs_data_t* data = obs_data_create();
    obs_data_set_string(data, "name", "a text long enough to be read");
    obs_data_addref(data);
    std::atomic<bool> dropped{false};
    std::thread other([&] {
      while (!dropped.load(std::memory_order_relaxed)) std::this_thread::yield();
      release(data);
    });
    volatile size_t length = std::strlen(obs_data_get_string(data, "name"));
    (void)length;
    release(data);
    dropped.store(true, std::memory_order_relaxed);
    other.join();
    return 0;
  }
  using Release = void (*)(obs_source_t*);
  // The program's own obs_source_release is the marked one; the next
  // definition in the lookup order is libobs's.
  Release release = obs_source_release;
  if (!marked) release = reinterpret_cast<Release>(dlsym(RTLD_NEXT, "obs_source_release"));
  // libobs starts on X only (its hotkeys); run-gui gives the display.
  Display* display = XOpenDisplay(nullptr);
  if (display) {
    obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
    obs_set_nix_platform_display(display);
  }
  if (!release || !display || !obs_startup("en-US", nullptr, nullptr)) {
    std::fprintf(stderr, "tsan_obs_refs_probe: libobs did not start\n");
    return 2;
  }
  obs_source_info info = {};
  info.id = "tsan_refs_probe";
  info.type = OBS_SOURCE_TYPE_INPUT;
  info.get_name = ProbeName;
  info.create = ProbeCreate;
  info.destroy = ProbeDestroy;
  obs_register_source(&info);

  obs_source_t* source = obs_source_create("tsan_refs_probe", "probe", nullptr, nullptr);
  obs_source_t* second = obs_source_get_ref(source);
  std::atomic<bool> dropped{false};
  std::thread other([&] {
    while (!dropped.load(std::memory_order_relaxed)) std::this_thread::yield();
    release(second);
  });
  signal_handler_t* handler = obs_source_get_signal_handler(source);
  signal_handler_connect(handler, "rename", OnRename, nullptr);
  signal_handler_disconnect(handler, "rename", OnRename, nullptr);
  release(source);
  dropped.store(true, std::memory_order_relaxed);
  other.join();
  obs_wait_for_destroy_queue();
  obs_shutdown();
  XCloseDisplay(display);
  return 0;
}
