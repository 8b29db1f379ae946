// The tests' switch for the sources plug-in's fake devices. The plug-in uses
// its fake devices only in a process that holds these functions: the test
// programs link this library and the studio processes they start preload it.
// A shipped program holds neither, whatever its environment says.
//   SORVI_FAKE_DEVICES      any non-empty value other than "0": fake devices
//   SORVI_FAKE_DEVICE_LIST  a file of device lists (see the plug-in's
//                           fake_devices.h for its form)
#include <stdlib.h>
#include <string.h>

__attribute__((visibility("default"))) int sorvi_fake_devices_selected(void) {
  const char* v = getenv("SORVI_FAKE_DEVICES");
  return v && *v && strcmp(v, "0") != 0;
}

__attribute__((visibility("default"))) const char* sorvi_fake_device_list_path(void) {
  const char* path = getenv("SORVI_FAKE_DEVICE_LIST");
  return path && *path ? path : NULL;
}
