// Registers the conference windows' compiled-in pictures (":/res/images/conf/
// ...", ":/res/images/camera_mute.png", ":/res/images/icon_loading.png");
// safe to call any number of times.
#pragma once

void EnsureConferenceResources();
