/*
 * Makes the main window the global audio widgets host while this object lives, forwarding each
 * call to OBSBasic.
 */
#include "MainWindowAudioHost.h"

#include "window-basic-main.h"

MainWindowAudioHost::MainWindowAudioHost(OBSBasic* main) : main(main) { SetAudioWidgetsHost(this); }

MainWindowAudioHost::~MainWindowAudioHost() {
  // Another host installed since then is left in place.
  if (AudioWidgetsHost() == this) SetAudioWidgetsHost(nullptr);
}

void MainWindowAudioHost::AudioVolumeCallback(const std::string& sourceName, int level) {
  main->AudioVolumeCallback(sourceName, level);
}
void MainWindowAudioHost::UpdateAudioStatus() { main->UpdateAudioStatus(); }
void MainWindowAudioHost::SaveProject() { main->SaveProject(); }
