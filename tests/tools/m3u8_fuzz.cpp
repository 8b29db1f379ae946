// Fuzz target of the replay playlist reading: the parser, the playlist URL
// split and the local segment names, with their invariants checked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ExportMp4ByM3u8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  tools::TsInfo info;
  tools::ParseM3u8Info(text, info);
  double sum = 0;
  for (size_t i = 0; i < info.segments.size(); ++i) {
    sum += info.segments[i].duration;
    if (!tools::IsPlainFileName(tools::SafeLocalName(i, info.segments[i].name))) std::abort();
  }
  if (!(sum == info.total_duration || (sum != sum && info.total_duration != info.total_duration))) std::abort();
  std::string prefix, name;
  tools::SplitPlaylistUrl(text, &prefix, &name);
  if (!tools::IsPlainFileName(tools::SafeLocalName(0, name))) std::abort();
  return 0;
}
