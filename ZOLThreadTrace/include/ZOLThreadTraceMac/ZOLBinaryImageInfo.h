// One loaded image of this process, and the per-header helpers that fill it.
// All operations may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ZOLBinaryImageTextSegmentRange {
  uint64_t start = 0;
  uint64_t end = 0;
};

class ZOLBinaryImageInfo {
 public:
  std::string imageName;                 // last path component of imagePath
  std::string imagePath;                 // the loader's path of the image
  std::optional<std::string> imageUuid;  // 8-4-4-4-12 upper case; none without an id
  std::string imageArch;                 // such as "x86_64"
  uint64_t imageBase = 0;                // address of the image's header in memory
  uint64_t imageSize = 0;                // header to the end of the text segment

  // One record per loaded image, in the loader's order.
  static std::vector<ZOLBinaryImageInfo> loadedBinaryImages();

  // The header helpers accept ELF headers in memory and Mach-O headers (read
  // as plain bytes). First load command (Mach-O) or program header (ELF).
  static const void* zol_firstCmdAfterHeader(const void* header);
  // Mach-O: vm size of "__TEXT"; ELF: header to the end of the last executable segment.
  static uint64_t segmentSizeOfImage(const void* header);
  // Mach-O: LC_UUID; ELF: the first 16 bytes of the GNU build id.
  static std::optional<std::string> uuidOfImage(const void* header);
  // Architecture name of the header's CPU ("unknown" when it has none).
  static std::string architectureOfImage(const void* header);
  // The ".text" section of the image at the loader's index; start 0 when none.
  static ZOLBinaryImageTextSegmentRange textSegmentRangeOfImage(uint32_t imageIndex);

  static std::string formatUuid(const uint8_t bytes[16]);
};
