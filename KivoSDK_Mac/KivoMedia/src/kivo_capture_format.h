// Choice of the capture format of a video source: the capturer's formats filtered by the
// mandatory constraints, then the best one for the minimum size and frame rate the engine asks
// for (or 640x480 at 30 frames per second). Stateless; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kivo {

struct KivoCaptureFormat {
  int32_t width = 0;
  int32_t height = 0;
  int64_t interval = 0;  // nanoseconds per frame
  uint32_t fourcc = 0;
};

using KivoMandatoryConstraints = std::vector<std::pair<std::string, std::string>>;

// The formats that the size and frame-rate constraints allow, in order (a format faster than
// maxFrameRate is kept at that rate).
std::vector<KivoCaptureFormat> KivoFilterCaptureFormats(const std::vector<KivoCaptureFormat>& formats,
                                                        const KivoMandatoryConstraints* mandatory);

// Filters, chooses and logs the choice when minWidth and minHeight are given. False when no
// format remains.
bool KivoChooseCaptureFormat(const std::vector<KivoCaptureFormat>& formats, const KivoMandatoryConstraints* mandatory,
                             KivoCaptureFormat* chosen);

}  // namespace kivo
