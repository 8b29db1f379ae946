/*
 * The studio's additions to libobs, built on top of the stock library.
 *
 * Threads: every function may be called from any thread. Registered
 * callbacks run on the libobs thread that produces the event (output,
 * encoder, video or audio thread) and must not block.
 *
 * Callbacks carry no user data: one callback of each kind per output (or
 * source); registering again replaces it, registering NULL removes it.
 * Registrations end with their output or source.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <obs.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef OBS_ADDITIONS_API
#define OBS_ADDITIONS_API __attribute__((visibility("default")))
#endif

/* ---- Audio pushes and audio resets -------------------------------------- */

/* libobs replaces its audio output on a reset without any lock, while device
 * threads may be pushing audio into sources that reach that output. Pushes
 * made through obs_additions_output_audio and resets made through
 * obs_additions_reset_audio never overlap: a reset waits for pushes under
 * way, and pushes wait for the reset. */
OBS_ADDITIONS_API void
obs_additions_output_audio(obs_source_t *source,
			   const struct obs_source_audio *audio);
OBS_ADDITIONS_API bool
obs_additions_reset_audio(const struct obs_audio_info *oai);

/* ---- Settings that libobs reads on threads of its own ------------------ */

/* libobs applies an encoder's new settings into the encoder's own settings
 * object on the calling thread and runs the encoder's update later, on its
 * encode thread, from that same object, with no lock between the two (nor
 * between two changes). Change a live encoder's settings with
 * obs_additions_encoder_update (as obs_encoder_update): it holds the lock
 * that our encoders, and our outputs that read an encoder's settings on
 * their own threads, take while they read them
 * (obs_additions_encoder_settings_lock in obs-additions-emit.h). */
OBS_ADDITIONS_API void obs_additions_encoder_update(obs_encoder_t *encoder,
						   obs_data_t *settings);

/* libobs runs a video source's update later, on the graphics thread, from
 * the source's own settings object, and has no lock on it. Applied from
 * another thread, new values (strings reallocated, items moved) would be
 * written while that update reads the same object.
 * obs_additions_run_at_source_settings runs task(param) where libobs reads
 * the source's settings: for a video source on the graphics thread, waiting
 * until it is done; otherwise (and without video) at once.
 * obs_additions_source_update is obs_source_update run there: when it
 * returns, the source's settings hold the changes.
 * Thread: any thread but the graphics thread's callers, holding neither the
 * graphics context nor a scene or source lock of libobs (the graphics
 * thread needs them for its frame before it runs the task): never inside
 * obs_enter_graphics, obs_enum_* or obs_scene_enum_items callbacks. */
OBS_ADDITIONS_API void
obs_additions_run_at_source_settings(obs_source_t *source,
				     void (*task)(void *param), void *param);
OBS_ADDITIONS_API void obs_additions_source_update(obs_source_t *source,
						  obs_data_t *settings);

/* ---- Session switches -------------------------------------------------- */

/* Asks capture sources to stamp frames with the device's own capture time
 * (the libobs os_gettime_ns clock) instead of the arrival time. */
OBS_ADDITIONS_API void obs_set_use_device_timestamp(bool enable);
OBS_ADDITIONS_API bool obs_get_use_device_timestamp(void);

/* Remembers the anchor's identity (Base64 text) for this session. NULL
 * counts as an empty text. */
OBS_ADDITIONS_API void obs_init_anchor(const char *anchor_base64);
/* Copy of the identity last given to obs_init_anchor; bfree() it. */
OBS_ADDITIONS_API char *obs_get_anchor(void);

/* ---- Whole-machine CPU usage ------------------------------------------- */

typedef struct os_sys_cpu_usage_info os_sys_cpu_usage_info_t;

/* Starts a tracker of the whole machine's CPU time (from /proc/stat). */
OBS_ADDITIONS_API os_sys_cpu_usage_info_t *os_sys_cpu_usage_info_start(void);
/* Busy share of all cores since the tracker started, 0..100 (the unit of
 * os_cpu_usage_info_query). 0 for NULL or when nothing elapsed. */
OBS_ADDITIONS_API double
os_sys_cpu_usage_info_query(os_sys_cpu_usage_info_t *info);
OBS_ADDITIONS_API void
os_sys_cpu_usage_info_destroy(os_sys_cpu_usage_info_t *info);

/* ---- Frame counters of an output --------------------------------------- */
/* Running totals; a NULL output gives 0 (lagged and drawn: the global
 * counts). total: video frames the output received; dropped: frames the
 * output dropped (network congestion); lagged: frames the renderer missed;
 * skipped: frames the encoder could not take; drawn: frames rendered. */
OBS_ADDITIONS_API uint32_t obs_additions_get_total_frames(obs_output_t *output);
OBS_ADDITIONS_API uint32_t obs_get_total_dropped_frames(obs_output_t *output);
OBS_ADDITIONS_API uint32_t obs_get_total_lagged_frames(obs_output_t *output);
OBS_ADDITIONS_API uint32_t obs_get_total_skipped_frames(obs_output_t *output);
OBS_ADDITIONS_API uint32_t obs_get_total_drawn_frames(obs_output_t *output);

/* ---- Link-mic output ("kivo_output") callbacks ------------------------- */

/* planes: pointer to an array of three uint8_t* (Y, U, V) of a tightly
 * packed I420 picture (Y line size width, U/V line size (width + 1) / 2),
 * all inside one buffer that starts at planes[0]; valid during the call
 * only. timestamp: frame time, os_gettime_ns clock. */
typedef void (*obs_kivo_video_callback_t)(void *planes, int width, int height,
					  uint64_t timestamp);
/* samples: signed 16-bit interleaved; bytes_per_frame = 2 * channels. */
typedef void (*obs_kivo_audio_callback_t)(void *samples, int frames,
					  int bytes_per_frame, int channels,
					  int sample_rate, uint64_t timestamp);

OBS_ADDITIONS_API void
obs_output_set_kivo_video_callback(obs_output_t *output,
				   obs_kivo_video_callback_t callback);
OBS_ADDITIONS_API void
obs_output_set_kivo_audio_callback(obs_output_t *output,
				   obs_kivo_audio_callback_t callback);

/* ---- Stream output timing and RTMP callbacks --------------------------- */

/* Gather: the timestamp (os_gettime_ns clock) of every raw video frame /
 * audio packet libobs hands to the output's mixes while the output runs. */
typedef void (*obs_gather_callback_t)(uint64_t timestamp);
/* Encode: the time the output's encoder took for one frame, microseconds. */
typedef void (*obs_encode_callback_t)(uint64_t duration_us);
/* 0 connected, -2 server unreachable, -3 server rejected the stream. */
typedef void (*obs_rtmp_connect_callback_t)(int result);
/* 1 once data went out after a (re)connect, 0 when a send failed. */
typedef void (*obs_rtmp_sendstatus_callback_t)(int status);
/* Periodic reports: frames lagged (dropped) since the previous report and
 * their share of the frames of that period in percent. */
typedef void (*obs_rtmp_frame_callback_t)(int frames, double percentage);

OBS_ADDITIONS_API void
obs_output_set_video_gather_callback(obs_output_t *output,
				     obs_gather_callback_t callback);
OBS_ADDITIONS_API void
obs_output_set_audio_gather_callback(obs_output_t *output,
				     obs_gather_callback_t callback);
OBS_ADDITIONS_API void
obs_output_set_video_encode_callback(obs_output_t *output,
				     obs_encode_callback_t callback);
OBS_ADDITIONS_API void
obs_output_set_audio_encode_callback(obs_output_t *output,
				     obs_encode_callback_t callback);
OBS_ADDITIONS_API void
obs_output_set_rtmp_connect_callback(obs_output_t *output,
				     obs_rtmp_connect_callback_t callback);
OBS_ADDITIONS_API void
obs_output_set_rtmp_sendstatus_callback(obs_output_t *output,
					obs_rtmp_sendstatus_callback_t callback);
OBS_ADDITIONS_API void
obs_output_set_rtmp_frame_lag_callback(obs_output_t *output,
				       obs_rtmp_frame_callback_t callback);
OBS_ADDITIONS_API void
obs_output_set_rtmp_frame_drop_callback(obs_output_t *output,
					obs_rtmp_frame_callback_t callback);

/* ---- Source frame callback --------------------------------------------- */

/* kind 1: flag true while the source receives its stream, false when the
 * stream stopped arriving. */
typedef void (*obs_av_frame_callback_t)(int kind, bool flag);
OBS_ADDITIONS_API void
obs_source_set_av_frame_callback(obs_source_t *source,
				 obs_av_frame_callback_t callback);

/* ---- Displays with a background colour --------------------------------- */

/* Creates a display like obs_display_create and gives it the background
 * colour 0xRRGGBB (libobs itself takes 0xBBGGRR). */
OBS_ADDITIONS_API obs_display_t *
obs_additions_display_create(const struct gs_init_data *graphics_data,
			     uint32_t background_rgb);
OBS_ADDITIONS_API void
obs_additions_display_set_background_rgb(obs_display_t *display,
					 uint32_t background_rgb);

/* ---- Start-up profile text --------------------------------------------- */

/* A JSON object text {"<profiler root>": {"calls": n, "avg_ms": x,
 * "max_ms": y}, ...} of libobs's profiler roots (start-up and per-frame
 * timers), or NULL when the profiler holds nothing. Free with
 * free_print_profile_qm_buffer. */
OBS_ADDITIONS_API char *alloc_and_print_profile_qm(void);
OBS_ADDITIONS_API void free_print_profile_qm_buffer(char *text);

#ifdef __cplusplus
}

/* The suite's name of the total-frames counter; stock libobs already has a
 * global obs_get_total_frames(void), so C callers use
 * obs_additions_get_total_frames. */
inline uint32_t obs_get_total_frames(obs_output_t *output)
{
	return obs_additions_get_total_frames(output);
}
#endif
