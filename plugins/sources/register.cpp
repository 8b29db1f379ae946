/*
 * Registers every source type of the family with libobs and, on unload, stops all source threads.
 */
#include "sources/register.h"

#include "sources/source_threads.h"
#include "sources/source_types.h"

namespace sorvi_plugins {

void RegisterSourceTypes() {
  // Cleared first, so sources created after a module reload may start their threads.
  SourceThreads::Resume();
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

void UnloadSourceTypes() { SourceThreads::StopAll(); }

}  // namespace sorvi_plugins
