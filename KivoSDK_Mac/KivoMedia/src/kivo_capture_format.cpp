/*
 * Narrows a capturer's format list by the mandatory size and frame-rate constraints, then picks
 * the entry closest to the requested minimum. KivoChooseCaptureFormat runs
 * KivoFilterCaptureFormats first and then reads the same constraint values again through
 * ConstraintValue, so both passes see identical numbers. Frame rates come from each format's
 * nanosecond interval. A constraint that is absent, unreadable or not positive applies no filter.
 */
#include "kivo_capture_format.h"

#include "kivo_webrtc_log.h"

#include <cctype>
#include <cstdlib>

namespace kivo {
namespace {

constexpr int64_t kNanosPerSecond = 1000000000;

// The last value of the key as a decimal integer; 0 when absent or unreadable.
int64_t ConstraintValue(const KivoMandatoryConstraints* mandatory, const char* key) {
  // Every matching pair overwrites value, so a key given twice yields its last occurrence. At most
  // nine digits after an optional minus sign are accepted, which keeps atoll in range. Text
  // containing any other character gives 0.
  int64_t value = 0;
  if (!mandatory) return 0;
  for (const auto& kv : *mandatory) {
    if (kv.first != key) continue;
    const std::string& text = kv.second;
    size_t i = 0;
    if (i < text.size() && text[i] == '-') ++i;
    bool ok = i < text.size() && text.size() - i <= 9;
    for (size_t k = i; ok && k < text.size(); ++k) ok = std::isdigit(static_cast<unsigned char>(text[k])) != 0;
    value = ok ? std::atoll(text.c_str()) : 0;
  }
  return value;
}

// Whole frames per second, rounded down: 33333333 ns gives 30. A zero or negative interval counts
// as 0 fps.
int64_t Fps(int64_t interval) { return interval > 0 ? kNanosPerSecond / interval : 0; }

int64_t Abs(int64_t v) { return v < 0 ? -v : v; }

}  // namespace

std::vector<KivoCaptureFormat> KivoFilterCaptureFormats(const std::vector<KivoCaptureFormat>& formats,
                                                        const KivoMandatoryConstraints* mandatory) {
  const int64_t minWidth = ConstraintValue(mandatory, "minWidth");
  const int64_t minHeight = ConstraintValue(mandatory, "minHeight");
  const int64_t maxWidth = ConstraintValue(mandatory, "maxWidth");
  const int64_t maxHeight = ConstraintValue(mandatory, "maxHeight");
  const int64_t minFrameRate = ConstraintValue(mandatory, "minFrameRate");
  const int64_t maxFrameRate = ConstraintValue(mandatory, "maxFrameRate");
  std::vector<KivoCaptureFormat> kept;
  // f is a copy, so clamping its interval leaves the caller's list untouched.
  for (KivoCaptureFormat f : formats) {
    if (minWidth > 0 && f.width < minWidth) continue;
    if (minHeight > 0 && f.height < minHeight) continue;
    if (maxWidth > 0 && f.width > maxWidth) continue;
    if (maxHeight > 0 && f.height > maxHeight) continue;
    if (minFrameRate > 0 && Fps(f.interval) < minFrameRate) continue;
    // A format that is too fast is kept but slowed: with maxFrameRate 15, a 30 fps entry's
    // interval becomes 66666666 ns.
    if (maxFrameRate > 0 && Fps(f.interval) > maxFrameRate) f.interval = kNanosPerSecond / maxFrameRate;
    kept.push_back(f);
  }
  return kept;
}

bool KivoChooseCaptureFormat(const std::vector<KivoCaptureFormat>& formats, const KivoMandatoryConstraints* mandatory,
                             KivoCaptureFormat* chosen) {
  const std::vector<KivoCaptureFormat> kept = KivoFilterCaptureFormats(formats, mandatory);
  if (kept.empty()) return false;
  const int64_t minWidth = ConstraintValue(mandatory, "minWidth");
  const int64_t minHeight = ConstraintValue(mandatory, "minHeight");
  const int64_t minFrameRate = ConstraintValue(mandatory, "minFrameRate");
  // Unless both minimums are at least 1, the target is 640x480 at 33333333 ns (30 fps).
  const bool asked = minWidth >= 1 && minHeight >= 1;
  const int64_t targetArea = asked ? minWidth * minHeight : 640 * 480;
  const int64_t targetInterval = asked ? (minFrameRate != 0 ? kNanosPerSecond / minFrameRate : 100000) : 33333333;

  size_t best = 0;
  // Area distance decides first. An equal area replaces the held choice only with a strictly
  // smaller interval distance, so among full ties the earliest entry stays. Example: minWidth 640
  // and minHeight 480 aim at 307200, so 640x480 (distance 0) beats 1280x720 (distance 614400).
  int64_t bestArea = Abs(targetArea - int64_t(kept[0].width) * kept[0].height);
  int64_t bestInterval = targetInterval;
  for (size_t i = 0; i < kept.size(); ++i) {
    const int64_t area = Abs(targetArea - int64_t(kept[i].width) * kept[i].height);
    const int64_t interval = Abs(targetInterval - kept[i].interval);
    if (area < bestArea || (area == bestArea && interval < bestInterval)) {
      best = i;
      bestArea = area;
      bestInterval = interval;
    }
  }
  *chosen = kept[best];
  if (asked) {
    KivoHandOverWebRtcLine(__FILE__, __LINE__, 2,
                           "Best kivo capture format, width:" + std::to_string(chosen->width) +
                               " height:" + std::to_string(chosen->height) +
                               " fps:" + std::to_string(Fps(chosen->interval)));
  }
  return true;
}

}  // namespace kivo
