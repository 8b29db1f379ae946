#include "sources/register.h"

#include "sources/source_types.h"

namespace sorvi_plugins {

void RegisterSourceTypes() {
  RegisterAudioCaptureSources();
  RegisterAvCaptureSource();
  RegisterDisplayCaptureSource();
  RegisterWindowCaptureSource();
  RegisterFFmpegSource();
  RegisterImageSource();
  RegisterTextFt2Source();
  RegisterColorSource();
  RegisterKivoSource();
}

void UnloadSourceTypes() {}

}  // namespace sorvi_plugins
