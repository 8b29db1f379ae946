/* Push API of the "kivo_source" input type (the link-mic partner's picture).
 *
 * Any thread may push; frames must arrive one at a time per source. The
 * picture is tightly packed I420 (Y line size = width, U and V line size =
 * (width + 1) / 2). libobs copies the picture, so the planes need to live only
 * during the call. Header-only: depends on libobs alone, so the studio can use
 * it without linking the plug-in module. */
#pragma once

#include <obs.h>
#include <media-io/video-io.h>
#include <util/platform.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Announces the picture size in the source's "width" / "height" settings. */
static inline void kivo_source_set_size(obs_source_t *source, uint32_t width, uint32_t height)
{
	obs_data_t *settings = obs_source_get_settings(source);
	if (!settings)
		return;
	obs_data_set_int(settings, "width", width);
	obs_data_set_int(settings, "height", height);
	obs_source_update(source, settings);
	obs_data_release(settings);
}

/* Shows one I420 picture (BT.601, limited range). A zero timestamp means
 * "now" on the libobs clock (os_gettime_ns). Returns false on bad input. */
static inline bool kivo_source_push_i420(obs_source_t *source, const uint8_t *y, const uint8_t *u,
					 const uint8_t *v, uint32_t width, uint32_t height,
					 uint64_t timestamp_ns)
{
	struct obs_source_frame frame;
	if (!source || !y || !u || !v || width == 0 || height == 0)
		return false;
	memset(&frame, 0, sizeof(frame));
	frame.data[0] = (uint8_t *)y;
	frame.data[1] = (uint8_t *)u;
	frame.data[2] = (uint8_t *)v;
	frame.linesize[0] = width;
	frame.linesize[1] = (width + 1) / 2;
	frame.linesize[2] = (width + 1) / 2;
	frame.width = width;
	frame.height = height;
	frame.timestamp = timestamp_ns ? timestamp_ns : os_gettime_ns();
	frame.format = VIDEO_FORMAT_I420;
	frame.full_range = false;
	video_format_get_parameters(VIDEO_CS_601, VIDEO_RANGE_PARTIAL, frame.color_matrix,
				    frame.color_range_min, frame.color_range_max);
	obs_source_output_video(source, &frame);
	return true;
}

/* Clears the picture (the source shows nothing until the next push). */
static inline void kivo_source_clear(obs_source_t *source)
{
	if (source)
		obs_source_output_video(source, NULL);
}

#ifdef __cplusplus
}
#endif
