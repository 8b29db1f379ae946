// Registers the audio widgets' compiled-in pictures (":/res/images/..."); safe
// to call any number of times.
#pragma once

void EnsureAudioWidgetsResources();
