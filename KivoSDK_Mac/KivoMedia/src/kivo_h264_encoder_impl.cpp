/*
 * Wraps the x264 library as an H.264 encoder. The constructor fixes the packetization mode.
 * InitEncode builds a veryfast/zerolatency high-profile configuration and opens x264. Encode
 * points x264's input picture at each I420 frame's planes, copies the Annex B NAL units it returns
 * into one reused buffer, and hands them to the registered callback with one fragmentation entry
 * per unit. SetRateAllocation rescales the average bitrate to the frame rate that actually arrives
 * and reconfigures a live encoder. Release, which the destructor also runs, closes the encoder and
 * empties the buffer, so InitEncode can start again from nothing.
 */
#include "kivo_h264_encoder_impl.h"

#include "kivo_rtc_log.h"

#include <algorithm>
#include <cstring>

namespace kivo {

namespace {

int64_t SteadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t SteadyNowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The output buffer starts at the raw I420 size of the picture and grows in Encode only when an
// encoded frame is larger.
size_t UncompressedSize(int32_t width, int32_t height) { return KivoI420Buffer::PackedSize(width, height); }

}  // namespace

// nowMs_ defaults to the steady clock in milliseconds; setClockForTests can replace it.
H264EncoderImpl::H264EncoderImpl(const KivoSdpVideoFormat& format) : nowMs_(SteadyNowMs) {
  RTC_LOGI("H264EncoderImpl construct");
  auto it = format.parameters.find("packetization-mode");
  // Only the exact value "1" selects non-interleaved; an absent key or any other value falls back
  // to single NAL unit.
  packetizationMode_ = (it != format.parameters.end() && it->second == "1") ? KivoPacketizationMode::kNonInterleaved
                                                                           : KivoPacketizationMode::kSingleNalUnit;
}

H264EncoderImpl::~H264EncoderImpl() {
  RTC_LOGI("~H264EncoderImpl");
  Release();
}

// Example: 1280x720 with 6 cores passes the 720p test (6 > 5) and gets 4 threads; with 4 cores it
// drops to the 640x360 test and gets 2; 1920x1080 needs more than 8 cores for 8 threads.
int32_t H264EncoderImpl::NumberOfThreads(int32_t width, int32_t height, int32_t cores) {
  const int64_t pixels = static_cast<int64_t>(width) * height;
  if (pixels >= 1920 * 1080 && cores > 8) return 8;
  if (pixels >= 1280 * 720 && cores > 5) return 4;
  if (pixels >= 640 * 360 && cores > 3) return 2;
  return 1;
}

int32_t H264EncoderImpl::InitEncode(const KivoVideoCodec* settings, int32_t numberOfCores, size_t maxPayloadSize) {
  if (settings) {
    RTC_LOGI("codec_settings, max_frame_rate:%g qpMax:%d width:%d height:%d startBitrate:%d target_bps:%d "
             "max_bps:%d min_bps:%d",
             static_cast<double>(settings->maxFramerate), settings->qpMax, settings->width, settings->height,
             settings->startBitrate, settings->targetBitrate, settings->maxBitrate, settings->minBitrate);
  }
  // A second InitEncode while initialized returns OK without applying the new settings; Release
  // must come first to change them.
  if (initialized_) return KIVO_CODEC_OK;
  if (!settings || settings->codecType != KivoVideoCodecType::kH264 || settings->maxFramerate == 0 ||
      settings->width <= 0 || settings->height <= 0) {
    return KIVO_CODEC_ERR_PARAMETER;
  }
  framesSinceLog_ = 0;
  // Clears any encoder or buffer left by an earlier attempt before params_ is rebuilt from
  // defaults.
  Release();

  x264_param_default(&params_);
  x264_param_default_preset(&params_, "veryfast", "zerolatency");
  numberOfCores_ = numberOfCores;
  width_ = settings->width;
  height_ = settings->height;
  maxFrameRate_ = settings->maxFramerate;
  keyFrameIntervalMs_ = settings->keyFrameInterval;
  // Settings carry kbps; the fields hold bps. A zero target falls back to the start bitrate, so
  // start 800 with target 0 gives 800000.
  maxBps_ = settings->maxBitrate * 1000;
  targetBps_ = (settings->targetBitrate != 0 ? settings->targetBitrate : settings->startBitrate) * 1000;

  params_.i_csp = X264_CSP_I420;
  params_.i_width = width_;
  params_.i_height = height_;
  // Annex B start codes are what the copy loop in Encode checks for, and repeated headers put the
  // parameter sets in front of each key frame.
  params_.b_repeat_headers = 1;
  params_.b_annexb = 1;
  params_.b_cabac = 1;
  params_.i_threads = NumberOfThreads(width_, height_, numberOfCores);
  params_.i_fps_num = static_cast<uint32_t>(maxFrameRate_);
  params_.i_fps_den = 1;
  // At most 20 seconds of frames between key frames, so 30 fps gives 600.
  params_.i_keyint_max = static_cast<int>(maxFrameRate_ * 20);
  params_.rc.i_rc_method = X264_RC_ABR;
  params_.rc.f_rate_tolerance = 0.1f;
  // x264 opens at 3000 kbps and is reconfigured to the target rate right after x264_encoder_open
  // succeeds.
  params_.rc.i_bitrate = 3000;
  params_.rc.i_vbv_max_bitrate = 3000;
  params_.rc.i_vbv_buffer_size = 3000;
  params_.analyse.i_weighted_pred = X264_WEIGHTP_NONE;
  params_.analyse.b_weighted_bipred = 0;
  // Single-NAL-unit mode carries every NAL unit in one packet: no slice may outgrow the payload.
  if (packetizationMode_ == KivoPacketizationMode::kSingleNalUnit && maxPayloadSize > 0)
    params_.i_slice_max_size = static_cast<int>(maxPayloadSize);
  params_.i_log_level = X264_LOG_ERROR;

  RTC_LOGI("x264_param, max_frame_rate:%g num_of_cores:%d i_threads:%d width:%d height:%d target_bps:%d max_bps:%d",
           static_cast<double>(maxFrameRate_), numberOfCores, params_.i_threads, width_, height_, targetBps_,
           maxBps_);

  if (x264_param_apply_profile(&params_, "high") < 0) {
    RTC_LOGE("x264_m_paramapply_profile fail");
    return KIVO_CODEC_LEVEL_EXCEEDED;
  }
  // The input planes are pointed at each frame's own planes; nothing is allocated for them.
  x264_picture_init(&picture_);
  picture_.img.i_csp = X264_CSP_I420;
  picture_.img.i_plane = 3;

  encoder_ = x264_encoder_open(&params_);
  if (!encoder_) {
    RTC_LOGE("x264_encoder_open fail");
    return KIVO_CODEC_MEMORY;
  }
  // A VBV buffer equal to the bitrate holds one second of data; a target of 800000 bps gives 800
  // for all three fields.
  params_.rc.i_bitrate = targetBps_ / 1000;
  params_.rc.i_vbv_max_bitrate = targetBps_ / 1000;
  params_.rc.i_vbv_buffer_size = targetBps_ / 1000;
  x264_encoder_reconfig(encoder_, &params_);

  encodedBuffer_.assign(UncompressedSize(width_, height_), 0);
  encodedImage_ = KivoEncodedImage();
  encodedImage_.size = encodedBuffer_.size();
  initialized_ = true;
  // The next frame encoded with overuse detection on starts a fresh 5000 ms window.
  overuseWindowStartMs_ = 0;
  return KIVO_CODEC_OK;
}

int32_t H264EncoderImpl::RegisterEncodeCompleteCallback(KivoEncodedImageCallback* callback) {
  callback_ = callback;
  return KIVO_CODEC_OK;
}

int32_t H264EncoderImpl::Release() {
  if (encoder_) {
    x264_encoder_close(encoder_);
    encoder_ = nullptr;
  }
  initialized_ = false;
  encodedBuffer_.clear();
  encodedImage_ = KivoEncodedImage();
  return KIVO_CODEC_OK;
}

int32_t H264EncoderImpl::SetRateAllocation(uint32_t totalBitrateBps, uint32_t framerate) {
  if (framerate == 0 || totalBitrateBps == 0) return KIVO_CODEC_ERR_PARAMETER;
  // The frame rate given to x264 stays maxFrameRate_, so the bitrate is scaled up to keep bits per
  // arriving frame. Example: max 30 fps, 15 fps arriving, 500000 bps gives ratio 2 and 1000 kbps.
  // The bps-to-kbps step truncates, so 500999 also gives 500.
  const float ratio = maxFrameRate_ / static_cast<float>(framerate);
  const int rate = static_cast<int>(ratio * static_cast<float>(totalBitrateBps / 1000));
  params_.rc.i_bitrate = rate;
  params_.rc.i_vbv_max_bitrate = rate;
  params_.rc.i_vbv_buffer_size = rate;
  RTC_LOGI("SetRateAllocation x264_param, expect_bps:%u max_frame_rate:%g expect_framerate:%u i_bitrate:%d",
           totalBitrateBps, static_cast<double>(maxFrameRate_), framerate, rate);
  // Before InitEncode the rate is only stored, and InitEncode rebuilds params_ from defaults, so
  // it does not survive.
  if (encoder_ && initialized_) x264_encoder_reconfig(encoder_, &params_);
  return KIVO_CODEC_OK;
}

int32_t H264EncoderImpl::SetPeriodicKeyFrames(bool enable) {
  periodicKeyFrames_ = enable;
  return KIVO_CODEC_OK;
}

int32_t H264EncoderImpl::Encode(const KivoVideoFrame& frame, const std::vector<KivoFrameType>* frameTypes) {
  if (!encoder_ || !initialized_) return KIVO_CODEC_UNINITIALIZED;
  if (!frame.buffer) return KIVO_CODEC_ERR_PARAMETER;
  if (!callback_) {
    RTC_LOGW("InitEncode() has been called, but a callback function has not been set with "
             "RegisterEncodeCompleteCallback()");
    return KIVO_CODEC_UNINITIALIZED;
  }
  // An empty frame type means nothing is encoded and the callback is not called.
  if (frameTypes && !frameTypes->empty() && (*frameTypes)[0] == KivoFrameType::kEmptyFrame) return KIVO_CODEC_OK;
  // x264 reads width × height from the planes: a picture of another size would be read past its end.
  if (frame.width() != width_ || frame.height() != height_) {
    RTC_LOGE("H264EncoderImpl frame %dx%d does not match the encoder's %dx%d", frame.width(), frame.height(), width_,
             height_);
    return KIVO_CODEC_ERR_PARAMETER;
  }

  // Truncated to 32 bits; the unsigned subtraction below still gives the right interval across a
  // wrap.
  const uint32_t now = static_cast<uint32_t>(nowMs_());
  bool keyFrame = frameTypes && !frameTypes->empty() && (*frameTypes)[0] == KivoFrameType::kVideoFrameKey;
  // A lastKeyFrameMs_ of 0 means no key frame has passed through this branch yet, so periodic key
  // frames start only after one. Example: interval 3000, last 10000, now 13000 gives a key frame.
  if (!keyFrame && periodicKeyFrames_ && lastKeyFrameMs_ != 0)
    keyFrame = now - lastKeyFrameMs_ >= static_cast<uint32_t>(keyFrameIntervalMs_);

  const KivoI420Buffer& in = *frame.buffer;
  picture_.img.i_csp = params_.i_csp;
  picture_.img.i_plane = 3;
  // The planes point into the caller's buffer, with no copy; const_cast is needed because x264's
  // picture fields are non-const.
  picture_.img.plane[0] = const_cast<uint8_t*>(in.dataY());
  picture_.img.plane[1] = const_cast<uint8_t*>(in.dataU());
  picture_.img.plane[2] = const_cast<uint8_t*>(in.dataV());
  picture_.img.i_stride[0] = in.strideY();
  picture_.img.i_stride[1] = in.strideU();
  picture_.img.i_stride[2] = in.strideV();
  picture_.i_pts = frame.timestampUs;
  if (keyFrame) {
    picture_.i_type = X264_TYPE_IDR;
    picture_.b_keyframe = 1;
    lastKeyFrameMs_ = now;
    RTC_LOGI("H264EncoderImpl, encodeKeyFrame width:%d, height:%d", in.width(), in.height());
  } else {
    picture_.i_type = X264_TYPE_P;
    picture_.b_keyframe = 0;
  }

  x264_nal_t* nals = nullptr;
  int nalCount = 0;
  x264_picture_t out;
  x264_picture_init(&out);
  const int64_t started = SteadyNowUs();
  const int size = x264_encoder_encode(encoder_, &nals, &nalCount, &picture_, &out);
  // Only the x264_encoder_encode call is timed, and it is timed even when encoding fails.
  if (overuseDetection_) checkOveruse(SteadyNowUs() - started);
  if (size < 0) {
    RTC_LOGE("X264 frame encoding failed, EncodeFrame returned i_frame_size:%d.", size);
    return KIVO_CODEC_ERROR;
  }

  encodedImage_.encodedWidth = in.width();
  encodedImage_.encodedHeight = in.height();
  // Microseconds to 90 kHz RTP ticks: 1000000 us gives 90000, and the result wraps at 32 bits.
  encodedImage_.timestamp = static_cast<uint32_t>(frame.timestampUs * 90 / 1000);
  encodedImage_.ntpTimeMs = frame.ntpTimeMs;
  encodedImage_.captureTimeMs = frame.timestampUs / 1000;
  encodedImage_.rotation = frame.rotation;
  encodedImage_.frameType = keyFrame ? KivoFrameType::kVideoFrameKey
                                     : (frameTypes && !frameTypes->empty() ? (*frameTypes)[0]
                                                                            : KivoFrameType::kVideoFrameDelta);
  encodedImage_.length = 0;

  KivoFragmentationHeader fragmentation;
  // A size of 0 means x264 returned no output for this call; length stays 0 and the callback is
  // skipped.
  if (size > 0 && nalCount > 0) {
    size_t total = 0;
    for (int i = 0; i < nalCount; ++i) total += static_cast<size_t>(nals[i].i_payload);
    // The buffer grows to the larger of the raw size and the encoded total; the warning fires only
    // when the encoded data is bigger than the raw picture.
    if (total > encodedBuffer_.size()) {
      const size_t original = UncompressedSize(in.width(), in.height());
      const size_t grown = std::max(original, total);
      if (original < total) {
        RTC_LOGW("Encoding produced more bytes than the original image data! Original bytes: %zu, encoded bytes: %zu.",
                 original, total);
      }
      encodedBuffer_.resize(grown);
    }
    // If a unit matches neither pattern, the start-code length of the previous unit is reused.
    int startCodeLength = 4;
    for (int i = 0; i < nalCount; ++i) {
      const uint8_t* p = nals[i].p_payload;
      const size_t unit = static_cast<size_t>(nals[i].i_payload);
      // The loop stops at the first unit without a 00 00 prefix; units already copied are still
      // delivered.
      if (unit < 3 || p[0] != 0 || p[1] != 0) break;
      if (p[2] == 1) {
        startCodeLength = 3;
      } else if (unit >= 4 && p[2] == 0 && p[3] == 1) {
        startCodeLength = 4;
      }
      std::memcpy(encodedBuffer_.data() + encodedImage_.length, p, unit);
      // Offsets and lengths exclude the start code. Example: a 20-byte first unit with a 4-byte
      // code gives offset 4 and length 16, and the next unit begins at 20.
      fragmentation.fragmentationOffset.push_back(encodedImage_.length + static_cast<size_t>(startCodeLength));
      fragmentation.fragmentationLength.push_back(unit - static_cast<size_t>(startCodeLength));
      fragmentation.fragmentationPlType.push_back(static_cast<uint8_t>(nals[i].i_type));
      fragmentation.fragmentationTimeDiff.push_back(0);
      encodedImage_.length += unit;
    }
  }
  // Set after the copy because a resize may have moved the vector's storage.
  encodedImage_.buffer = encodedBuffer_.data();
  encodedImage_.size = encodedBuffer_.size();

  if (encodedImage_.length > 0) {
    KivoCodecSpecificInfo info;
    info.codecType = KivoVideoCodecType::kH264;
    info.packetizationMode = packetizationMode_;
    // x264 reports the QP plus one.
    encodedImage_.qp = out.i_qpplus1 - 1;
    callback_->OnEncodedImage(encodedImage_, info, fragmentation);
  }
  // Every Encode that reaches this point counts, including calls with no output; every 300th one
  // is logged.
  if (++framesSinceLog_ >= 300) {
    RTC_LOGI("H264EncoderImpl encoding, size: %zu, width:%d, height:%d", encodedImage_.size, in.width(), in.height());
    framesSinceLog_ = 0;
  }
  return KIVO_CODEC_OK;
}

// GStreamer has no CPU-overuse detector: while the switch is set, every 5000 ms the mean encode
// time is compared with the frame interval and an overuse is logged (nothing else changes).
void H264EncoderImpl::checkOveruse(int64_t encodeUs) {
  // Uses nowMs_, so tests drive the window. Example: at 30 fps the interval is 33333 us, and a
  // window mean of 40000 us logs a warning.
  const int64_t now = nowMs_();
  if (overuseWindowStartMs_ == 0) overuseWindowStartMs_ = now;
  overuseEncodeUs_ += encodeUs;
  ++overuseFrames_;
  if (now - overuseWindowStartMs_ < 5000) return;
  const int64_t mean = overuseEncodeUs_ / std::max(overuseFrames_, 1);
  // The float division truncates toward zero; a zero frame rate skips the comparison.
  const int64_t interval = maxFrameRate_ > 0 ? static_cast<int64_t>(1000000 / maxFrameRate_) : 0;
  if (interval > 0 && mean > interval) {
    RTC_LOGW("H264EncoderImpl cpu overuse, mean encode time %lld us over the frame interval %lld us (%d frames)",
             static_cast<long long>(mean), static_cast<long long>(interval), overuseFrames_);
  }
  overuseWindowStartMs_ = now;
  overuseEncodeUs_ = 0;
  overuseFrames_ = 0;
}

}  // namespace kivo
