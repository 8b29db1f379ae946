// Other programs' window properties: the title decodings and the WM_CLASS
// split must take any bytes and always give valid UTF-8.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "WindowProperties.h"

namespace {
void CheckUtf8(const std::string& text) {
  // Valid UTF-8 survives a round trip unchanged.
  if (QString::fromUtf8(text.data(), static_cast<int>(text.size())).toStdString() != text) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  CheckUtf8(window_properties::DecodeUtf8(bytes, size));
  CheckUtf8(window_properties::DecodeLatin1(bytes, size));
  const std::string cls = window_properties::ClassOfWmClass(bytes, size);
  CheckUtf8(cls);
  if (cls.size() > 2 * size) std::abort();
  return 0;
}
