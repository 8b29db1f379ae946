/*
 * Plug-in side of the libobs additions: our outputs, encoders and sources
 * report events here and the additions library forwards them to the
 * callbacks registered in obs-additions.h.
 *
 * Threads: any thread; each call runs the registered callback on the
 * calling thread.
 */
#pragma once

#include "obs-additions.h"

#ifdef __cplusplus
extern "C" {
#endif

OBS_ADDITIONS_API void obs_additions_emit_kivo_video(obs_output_t *output,
						     uint8_t *planes[3],
						     int width, int height,
						     uint64_t timestamp);
OBS_ADDITIONS_API void obs_additions_emit_kivo_audio(obs_output_t *output,
						     void *samples, int frames,
						     int bytes_per_frame,
						     int channels,
						     int sample_rate,
						     uint64_t timestamp);

/* An encoder finished one frame in duration_us microseconds: forwarded to
 * every output that uses the encoder and has an encode callback. */
OBS_ADDITIONS_API void obs_additions_emit_encode(obs_encoder_t *encoder,
						 uint64_t duration_us);

OBS_ADDITIONS_API void obs_additions_emit_rtmp_connect(obs_output_t *output,
						       int result);
OBS_ADDITIONS_API void obs_additions_emit_rtmp_sendstatus(obs_output_t *output,
							  int status);
OBS_ADDITIONS_API void obs_additions_emit_frame_lag(obs_output_t *output,
						    int frames,
						    double percentage);
OBS_ADDITIONS_API void obs_additions_emit_frame_drop(obs_output_t *output,
						     int frames,
						     double percentage);

OBS_ADDITIONS_API void obs_additions_emit_av_frame(obs_source_t *source,
						   int kind, bool flag);

#ifdef __cplusplus
}
#endif
