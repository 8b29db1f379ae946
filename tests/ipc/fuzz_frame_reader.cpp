// Fuzz target over the messenger's input path: the frame reader fed in
// input-chosen chunk sizes, then the UTF-8 check and JSON parse of every
// frame, as the reader thread does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "PLIPCFrameReader.h"
#include "PLIPCJson.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t chunk = 1 + data[0] % 64;
  ++data;
  --size;
  PLIPCFrameReader reader(8192);
  size_t pos = 0;
  while (pos < size) {
    const size_t n = size - pos < chunk ? size - pos : chunk;
    reader.append(reinterpret_cast<const char*>(data + pos), n);
    pos += n;
    PLIPCFrame frame;
    PLIPCFrameReader::Result r;
    while ((r = reader.next(&frame)) != PLIPCFrameReader::Result::NeedMore) {
      if (r != PLIPCFrameReader::Result::Frame) continue;
      if (frame.payload.size() > 8192) std::abort();  // the reader's limit holds
      if (frame.payload.empty() || !PLIPCIsValidUtf8(frame.payload.data(), frame.payload.size())) continue;
      bool ok = false;
      QJsonObject obj = PLIPCDictionaryWithString(QByteArray::fromStdString(frame.payload), &ok);
      // A message that reads writes out to text that reads back to the same message.
      const auto text = PLIPCToJsonString(obj);
      if (ok) {
        bool again = false;
        if (PLIPCDictionaryWithString(text, &again) != obj || !again) std::abort();
      }
    }
  }
  return 0;
}
