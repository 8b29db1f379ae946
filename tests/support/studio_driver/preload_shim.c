// Preloaded into every process a studio test starts (and so into their
// children). It brings the fake-device switch along (linked). In the studio,
// recognised by its start-up hook, it loads the test driver that sits beside
// this file and lets it register; in any other process it does nothing more.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int sorvi_fake_devices_selected(void);
// Keeps the switch library needed.
__attribute__((used)) static int (*const fake_device_switch)(void) = &sorvi_fake_devices_selected;

__attribute__((constructor)) static void load_studio_test_driver(void) {
  // The driver is built against the studio's own form: `sorvi` only, not the
  // live-only program, which shares the hook.
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n <= 0) return;
  exe[n] = '\0';
  const char* base = strrchr(exe, '/');
  if (strcmp(base ? base + 1 : exe, "sorvi") != 0) return;
  // OBSBasic::SetStartupHook(void (*)(OBSBasic*))
  if (!dlsym(RTLD_DEFAULT, "_ZN8OBSBasic14SetStartupHookEPFvPS_E")) return;
  Dl_info self;
  if (!dladdr((void*)&load_studio_test_driver, &self) || !self.dli_fname) return;
  char path[4096];
  const char* slash = strrchr(self.dli_fname, '/');
  const size_t dir = slash ? (size_t)(slash - self.dli_fname + 1) : 0;
  if (snprintf(path, sizeof(path), "%.*slibsorvi_test_driver.so", (int)dir, self.dli_fname) >= (int)sizeof(path))
    return;
  void* driver = dlopen(path, RTLD_NOW | RTLD_GLOBAL);
  if (!driver) {
    // A studio without its driver would only wait for actions that never come.
    fprintf(stderr, "studio test driver not loaded: %s\n", dlerror());
    abort();
  }
  void (*init)(void) = (void (*)(void))dlsym(driver, "sorvi_test_driver_init");
  if (init) init();
}
