// Preloaded into every process a studio test starts (and so into their
// children). It brings the fake-device switch along (linked). In a studio
// program, recognised by its start-up hook, it loads the test settings that
// sit beside this file, and in `sorvi` also the test driver; in any other
// process it does nothing more.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int sorvi_fake_devices_selected(void);
// Keeps the switch library needed.
__attribute__((used)) static int (*const fake_device_switch)(void) = &sorvi_fake_devices_selected;

// Loads `name` from this file's folder and calls its entry `init_name`.
static void load_beside(const char* name, const char* init_name) {
  Dl_info self;
  if (!dladdr((void*)&load_beside, &self) || !self.dli_fname) return;
  char path[4096];
  const char* slash = strrchr(self.dli_fname, '/');
  const size_t dir = slash ? (size_t)(slash - self.dli_fname + 1) : 0;
  if (snprintf(path, sizeof(path), "%.*s%s", (int)dir, self.dli_fname, name) >= (int)sizeof(path)) return;
  void* lib = dlopen(path, RTLD_NOW | RTLD_GLOBAL);
  if (!lib) {
    // A studio without its test settings or driver would only wait for what
    // never comes.
    fprintf(stderr, "studio test library not loaded: %s\n", dlerror());
    abort();
  }
  void (*init)(void) = (void (*)(void))dlsym(lib, init_name);
  if (init) init();
}

__attribute__((constructor)) static void load_studio_test_libraries(void) {
  // A studio program offers OBSBasic::SetStartupHook(void (*)(OBSBasic*)).
  if (!dlsym(RTLD_DEFAULT, "_ZN8OBSBasic14SetStartupHookEPFvPS_E")) return;
  load_beside("libsorvi_test_settings.so", "sorvi_test_settings_init");
  // Each program gets the driver built against its own form.
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n <= 0) return;
  exe[n] = '\0';
  const char* base = strrchr(exe, '/');
  const char* program = base ? base + 1 : exe;
  if (strcmp(program, "sorvi") == 0)
    load_beside("libsorvi_test_driver.so", "sorvi_test_driver_init");
  else if (strcmp(program, "sorvi-live") == 0)
    load_beside("libsorvi_live_test_driver.so", "sorvi_test_driver_init");
}
