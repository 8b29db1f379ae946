// Holds the tests' fake-device switch in a test program that loads the sources
// plug-in in its own process: put SORVI_HOLD_FAKE_DEVICE_SWITCH(); in one of
// its source files (at namespace scope) and link sorvi_fake_device_switch.
// The shared GoogleTest main already does.
#pragma once

extern "C" int sorvi_fake_devices_selected(void);

#define SORVI_HOLD_FAKE_DEVICE_SWITCH() \
  __attribute__((used)) int (*const kHeldFakeDeviceSwitch)(void) = &sorvi_fake_devices_selected
