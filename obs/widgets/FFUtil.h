// FFmpeg's output formats and the encoders each can store, as linked lists
// of read-only descriptions that the caller walks and frees. Any thread.
#pragma once

#include <cstdint>

// These are opaque list nodes; read them only through the accessors below.
struct ff_format_desc;
struct ff_codec_desc;

// The accessors return FF_CODEC_UNKNOWN for a null node and for encoders of other media types.
enum ff_codec_type { FF_CODEC_AUDIO = 0, FF_CODEC_VIDEO = 1, FF_CODEC_UNKNOWN = 2 };

void ff_init();

// Returns the head of a muxer list, or null. Walk it with ff_format_desc_next and release the head
// with ff_format_desc_free.
const ff_format_desc* ff_format_supported();
const char* ff_format_desc_name(const ff_format_desc* desc);
const char* ff_format_desc_long_name(const ff_format_desc* desc);
const char* ff_format_desc_mime_type(const ff_format_desc* desc);
const char* ff_format_desc_extensions(const ff_format_desc* desc);
bool ff_format_desc_has_audio(const ff_format_desc* desc);
bool ff_format_desc_has_video(const ff_format_desc* desc);
// Codec ids are returned as plain ints, 0 when desc is null.
int ff_format_desc_audio(const ff_format_desc* desc);
int ff_format_desc_video(const ff_format_desc* desc);
const char* ff_format_desc_get_default_name(const ff_format_desc* desc, ff_codec_type type);
const ff_format_desc* ff_format_desc_next(const ff_format_desc* desc);
void ff_format_desc_free(const ff_format_desc* desc);

// Returns the head of the encoder list for a format, or null; release it with ff_codec_desc_free.
const ff_codec_desc* ff_codec_supported(const ff_format_desc* format);
const char* ff_codec_desc_name(const ff_codec_desc* desc);
const char* ff_codec_desc_long_name(const ff_codec_desc* desc);
ff_codec_type ff_codec_desc_type(const ff_codec_desc* desc);
bool ff_codec_desc_is_alias(const ff_codec_desc* desc);
const char* ff_codec_desc_base_name(const ff_codec_desc* desc);
int ff_codec_desc_id(const ff_codec_desc* desc);
const ff_codec_desc* ff_codec_desc_next(const ff_codec_desc* desc);
void ff_codec_desc_free(const ff_codec_desc* desc);

const char* ff_codec_name_from_id(int codec_id);
