// Registration entry of each source type of this family (one file a type).
#pragma once

namespace sorvi_plugins {
void RegisterColorSource();
void RegisterImageSource();
void RegisterTextFt2Source();
void RegisterKivoSource();
void RegisterAudioCaptureSources();
void RegisterAvCaptureSource();
void RegisterDisplayCaptureSource();
void RegisterWindowCaptureSource();
void RegisterFFmpegSource();
}  // namespace sorvi_plugins
