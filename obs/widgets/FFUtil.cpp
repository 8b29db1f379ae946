/*
 * Lists FFmpeg's muxers, leaving out output devices, and the encoders each muxer can store, as
 * singly linked lists of zeroed nodes from av_mallocz. The nodes keep pointers into FFmpeg's own
 * format and codec records rather than copies. Accessors accept null and then return null, 0 or
 * FF_CODEC_UNKNOWN. Each list is freed by its own free function, which releases the nodes only.
 * ff_init registers devices and networking before use.
 */
#include "FFUtil.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <string_view>

// The zeroed allocation leaves next null, which ends the list.
struct ff_format_desc {
  const char* name;
  const char* long_name;
  const char* mime_type;
  const char* extensions;
  AVCodecID audio_codec;
  AVCodecID video_codec;
  const AVCodecTag* const* codec_tags;
  const ff_format_desc* next;
};

struct ff_codec_desc {
  const char* name;
  const char* long_name;
  int id;
  // alias stays false and base_name stays null unless another encoder is FFmpeg's default for the
  // same id.
  bool alias;
  const char* base_name;
  ff_codec_type type;
  const ff_codec_desc* next;
};

void ff_init() {
  // FFmpeg 5 registers formats and codecs by itself.
  avdevice_register_all();
  avformat_network_init();
}

// Device muxers are told apart by their class category; a missing class or a category of 0 counts
// as not a device.
static bool IsOutputDevice(const AVClass* avclass) {
  if (!avclass || !avclass->category)
    return false;
  switch (avclass->category) {
    case AV_CLASS_CATEGORY_DEVICE_VIDEO_OUTPUT:
    case AV_CLASS_CATEGORY_DEVICE_AUDIO_OUTPUT:
    case AV_CLASS_CATEGORY_DEVICE_OUTPUT:
      return true;
    default:
      return false;
  }
}

// Nodes follow FFmpeg's muxer iteration order. A failed allocation stops the walk, and the list
// built so far is returned.
const ff_format_desc* ff_format_supported() {
  void* opaque = nullptr;
  ff_format_desc* head = nullptr;
  ff_format_desc* tail = nullptr;
  while (const AVOutputFormat* format = av_muxer_iterate(&opaque)) {
    if (IsOutputDevice(format->priv_class))
      continue;
    auto* desc = static_cast<ff_format_desc*>(av_mallocz(sizeof(ff_format_desc)));
    if (!desc)
      break;
    desc->name = format->name;
    desc->long_name = format->long_name;
    desc->mime_type = format->mime_type;
    desc->extensions = format->extensions;
    desc->audio_codec = format->audio_codec;
    desc->video_codec = format->video_codec;
    desc->codec_tags = format->codec_tag;
    if (tail)
      tail->next = desc;
    else
      head = desc;
    tail = desc;
  }
  return head;
}

const char* ff_format_desc_name(const ff_format_desc* desc) { return desc ? desc->name : nullptr; }
const char* ff_format_desc_long_name(const ff_format_desc* desc) {
  return desc ? desc->long_name : nullptr;
}
const char* ff_format_desc_mime_type(const ff_format_desc* desc) {
  return desc ? desc->mime_type : nullptr;
}
const char* ff_format_desc_extensions(const ff_format_desc* desc) {
  return desc ? desc->extensions : nullptr;
}
bool ff_format_desc_has_audio(const ff_format_desc* desc) {
  return desc && desc->audio_codec != AV_CODEC_ID_NONE;
}
bool ff_format_desc_has_video(const ff_format_desc* desc) {
  return desc && desc->video_codec != AV_CODEC_ID_NONE;
}
int ff_format_desc_audio(const ff_format_desc* desc) { return desc ? desc->audio_codec : 0; }
int ff_format_desc_video(const ff_format_desc* desc) { return desc ? desc->video_codec : 0; }

// Gives the name of the encoder FFmpeg picks for the format's default audio or video codec id. No
// id gives null, and an id with no built encoder falls back to the format's own name.
const char* ff_format_desc_get_default_name(const ff_format_desc* desc, ff_codec_type type) {
  if (!desc)
    return nullptr;
  AVCodecID id;
  switch (type) {
    case FF_CODEC_AUDIO:
      id = desc->audio_codec;
      break;
    case FF_CODEC_VIDEO:
      id = desc->video_codec;
      break;
    default:
      return nullptr;
  }
  const AVCodec* codec = avcodec_find_encoder(id);
  if (codec)
    return codec->name;
  if (id == AV_CODEC_ID_NONE)
    return nullptr;
  return desc->name;
}

const ff_format_desc* ff_format_desc_next(const ff_format_desc* desc) {
  return desc ? desc->next : nullptr;
}

// Walks the chain from the node given, so passing a middle node frees only that node and those
// after it.
void ff_format_desc_free(const ff_format_desc* desc) {
  while (desc) {
    const ff_format_desc* next = desc->next;
    av_free(const_cast<ff_format_desc*>(desc));
    desc = next;
  }
}

static ff_codec_type CodecType(const AVCodec* codec) {
  switch (codec->type) {
    case AVMEDIA_TYPE_AUDIO:
      return FF_CODEC_AUDIO;
    case AVMEDIA_TYPE_VIDEO:
      return FF_CODEC_VIDEO;
    default:
      return FF_CODEC_UNKNOWN;
  }
}

// Returns the encoders whose codec id has a tag in the format's codec tag table; formats without
// such a table give null. Descriptors are first copied into an array. Then, for each descriptor
// id, every registered codec is scanned, so the list is ordered by descriptor order and, within an
// id, by FFmpeg's codec order.
const ff_codec_desc* ff_codec_supported(const ff_format_desc* format) {
  if (!format || !format->codec_tags)
    return nullptr;

  int count = 0;
  for (const AVCodecDescriptor* d = avcodec_descriptor_next(nullptr); d;
       d = avcodec_descriptor_next(d))
    ++count;
  // The descriptor count sizes the array, and the second walk is capped at that count.
  auto** descriptors =
      static_cast<const AVCodecDescriptor**>(av_calloc(size_t(count), sizeof(AVCodecDescriptor*)));
  if (!descriptors) {
    av_log(nullptr, AV_LOG_ERROR, "unable to allocate sorted codec array with size %d", count);
    return nullptr;
  }
  int i = 0;
  for (const AVCodecDescriptor* d = avcodec_descriptor_next(nullptr); d && i < count;
       d = avcodec_descriptor_next(d))
    descriptors[i++] = d;

  ff_codec_desc* head = nullptr;
  ff_codec_desc* tail = nullptr;
  for (int n = 0; n < i; ++n) {
    const AVCodecID id = descriptors[n]->id;
    void* opaque = nullptr;
    while (const AVCodec* codec = av_codec_iterate(&opaque)) {
      if (codec->id != id || !av_codec_is_encoder(codec))
        continue;
      // A zero tag means the format has no mapping for this codec id.
      if (av_codec_get_tag(format->codec_tags, codec->id) == 0)
        continue;
      auto* desc = static_cast<ff_codec_desc*>(av_mallocz(sizeof(ff_codec_desc)));
      if (!desc)
        break;
      desc->name = codec->name;
      desc->long_name = codec->long_name;
      desc->id = codec->id;
      // avcodec_find_encoder gives the default encoder for the id. When its name differs, this
      // node is an alternative and base_name names the default.
      const AVCodec* base = avcodec_find_encoder(codec->id);
      if (base && std::string_view(base->name) != codec->name) {
        desc->alias = true;
        desc->base_name = base->name;
      }
      desc->type = CodecType(codec);
      if (tail)
        tail->next = desc;
      else
        head = desc;
      tail = desc;
    }
  }
  av_free(descriptors);
  return head;
}

const char* ff_codec_desc_name(const ff_codec_desc* desc) { return desc ? desc->name : nullptr; }
const char* ff_codec_desc_long_name(const ff_codec_desc* desc) {
  return desc ? desc->long_name : nullptr;
}
ff_codec_type ff_codec_desc_type(const ff_codec_desc* desc) {
  return desc ? desc->type : FF_CODEC_UNKNOWN;
}
bool ff_codec_desc_is_alias(const ff_codec_desc* desc) { return desc && desc->alias; }
const char* ff_codec_desc_base_name(const ff_codec_desc* desc) {
  return desc ? desc->base_name : nullptr;
}
int ff_codec_desc_id(const ff_codec_desc* desc) { return desc ? desc->id : 0; }
const ff_codec_desc* ff_codec_desc_next(const ff_codec_desc* desc) {
  return desc ? desc->next : nullptr;
}

void ff_codec_desc_free(const ff_codec_desc* desc) {
  while (desc) {
    const ff_codec_desc* next = desc->next;
    av_free(const_cast<ff_codec_desc*>(desc));
    desc = next;
  }
}

// Returns the default encoder name for a codec id, or null when none is built.
const char* ff_codec_name_from_id(int codec_id) {
  const AVCodec* codec = avcodec_find_encoder(AVCodecID(codec_id));
  return codec ? codec->name : nullptr;
}
