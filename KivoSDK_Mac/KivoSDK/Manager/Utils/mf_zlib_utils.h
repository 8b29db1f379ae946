// zlib compression and bounded inflation of byte buffers. Stateless; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

using Bytes = std::vector<uint8_t>;

class MFZLibUtils {
 public:
  // Inflated output above this size is refused (signalling messages are far smaller).
  static constexpr size_t kDefaultMaxInflatedBytes = 16u * 1024u * 1024u;

  MFZLibUtils() = delete;

  // zlib stream (level 9, window 15, memory level 9); none when zlib cannot be set up.
  static std::optional<Bytes> dataUseZLibCompressWithData(const uint8_t* data, size_t length);
  static std::optional<Bytes> dataUseZLibCompressWithData(const Bytes& data) {
    return dataUseZLibCompressWithData(data.data(), data.size());
  }

  // The content of one complete zlib stream (bytes after its end are ignored); none when
  // the input is not such a stream, zlib reports an error, or the output would exceed maxOutput.
  static std::optional<Bytes> dataUseZLibDecompressWithData(const uint8_t* data, size_t length,
                                                            size_t maxOutput = kDefaultMaxInflatedBytes);
  static std::optional<Bytes> dataUseZLibDecompressWithData(const Bytes& data,
                                                            size_t maxOutput = kDefaultMaxInflatedBytes) {
    return dataUseZLibDecompressWithData(data.data(), data.size(), maxOutput);
  }

  // True when the buffer starts with a zlib header (CMF/FLG check of RFC 1950).
  static bool looksLikeZlib(const uint8_t* data, size_t length);
};

// Compresses the string's bytes; false (and an empty result) when compression fails.
bool KivoCompressString(const std::string& text, Bytes& out);

}  // namespace kivo
