/*
 * Registers every encoder, output and service type of this family with libobs, encoders first.
 */
#include "outputs/register.h"

#include "outputs/aac_encoder.h"
#include "outputs/ffmpeg_output.h"
#include "outputs/kivo_output.h"
#include "outputs/rtmp_output.h"
#include "outputs/rtmp_services.h"
#include "outputs/x264_encoder.h"

namespace sorvi_plugins {

void RegisterOutputTypes() {
  RegisterX264Encoder();
  RegisterAacEncoder();
  RegisterRtmpOutput();
  RegisterFileMuxerOutput();
  RegisterFfmpegOutput();
  RegisterKivoOutput();
  RegisterRtmpServices();
}

// Nothing is held past registration, so unloading has no work.
void UnloadOutputTypes() {}

}  // namespace sorvi_plugins
