// The test driver's entry: called once by the preload library when the driver
// is loaded into `sorvi`. It runs SORVI_TEST_ACTIONS once the main window's
// live set-up is done.
#include "window-basic-main.h"

namespace {

void RunActions(OBSBasic* main) { main->RunTestActions(); }

}  // namespace

extern "C" __attribute__((visibility("default"))) void sorvi_test_driver_init() {
  OBSBasic::SetStartupHook(&RunActions);
}
