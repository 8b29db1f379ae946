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

/* ---- Encoder settings -------------------------------------------------- */

/* Held while an encoder, or an output on a thread of its own, reads an
 * encoder's settings object (see obs_additions_encoder_update). Take no
 * libobs lock while holding it. */
OBS_ADDITIONS_API void obs_additions_encoder_settings_lock(void);
OBS_ADDITIONS_API void obs_additions_encoder_settings_unlock(void);

/* ---- Data capture of our outputs ---------------------------------------- */

/* libobs ends an output's data capture on a thread of its own and joins that
 * thread only when it is still running when the output next begins a
 * capture or is destroyed: a thread that finished first is never joined,
 * one per stop. Our outputs use these calls instead of the stock ones (same
 * arguments and results): each ending thread is joined on libobs's destroy
 * queue, which obs_shutdown drains first, and the output is held until
 * then (so it may be destroyed on that queue's thread). A capture begins
 * only once the previous one's thread was joined. */
OBS_ADDITIONS_API bool
obs_additions_output_can_begin_data_capture(obs_output_t *output,
					    uint32_t flags);
OBS_ADDITIONS_API bool
obs_additions_output_begin_data_capture(obs_output_t *output, uint32_t flags);
OBS_ADDITIONS_API void
obs_additions_output_end_data_capture(obs_output_t *output);
OBS_ADDITIONS_API void obs_additions_output_signal_stop(obs_output_t *output,
							int code);
/* For outputs that end the capture on a worker of their own: holds the
 * output from the stop request until the worker has ended the capture, as
 * the owner may let go of the output as soon as it asked for the stop.
 * NULL when the output is going away already. The hold is dropped on the
 * destroy queue, after the joins queued before it: the last reference
 * destroys the output, which joins its worker. */
OBS_ADDITIONS_API obs_output_t *obs_additions_output_hold(obs_output_t *output);
OBS_ADDITIONS_API void obs_additions_output_drop(obs_output_t *held);

#ifdef __cplusplus
}
#endif
