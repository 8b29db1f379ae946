/*
 * Wraps zlib streaming in fixed 10000-byte chunks. Compression feeds input one chunk at a time and
 * drains a stack buffer until deflate leaves room in it. Decompression does the same with inflate,
 * counts output against maxOutput and succeeds only when the stream ends. looksLikeZlib checks
 * only the two header bytes.
 */
#include "mf_zlib_utils.h"

#include "kivo_log.h"

#include <zlib.h>

#include <algorithm>

namespace kivo {
namespace {
constexpr size_t kChunk = 10000;
}

std::optional<Bytes> MFZLibUtils::dataUseZLibCompressWithData(const uint8_t* data, size_t length) {
  z_stream zs{};
  if (deflateInit2(&zs, 9, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  Bytes out;
  uint8_t buffer[kChunk];
  size_t offset = 0;
  // The do-while runs once even when length is 0, so Z_FINISH still yields a complete empty
  // stream. For example, 25000 bytes go in as 10000, 10000 and 5000, the last with Z_FINISH.
  do {
    const size_t n = std::min(kChunk, length - offset);
    const bool last = offset + n == length;
    // A null pointer is replaced by an empty literal; avail_in is 0 in that case, so nothing is
    // read from it.
    zs.next_in = const_cast<Bytef*>(data ? data + offset : reinterpret_cast<const uint8_t*>(""));
    zs.avail_in = static_cast<uInt>(n);
    int rc;
    do {
      zs.next_out = buffer;
      zs.avail_out = kChunk;
      rc = deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
      if (rc == Z_STREAM_ERROR) {
        deflateEnd(&zs);
        return std::nullopt;
      }
      out.insert(out.end(), buffer, buffer + (kChunk - zs.avail_out));
    } while (zs.avail_out == 0);
    offset += n;
  } while (offset < length);
  deflateEnd(&zs);
  return out;
}

std::optional<Bytes> MFZLibUtils::dataUseZLibDecompressWithData(const uint8_t* data, size_t length,
                                                                size_t maxOutput) {
  if (!data || length == 0) return std::nullopt;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return std::nullopt;
  Bytes out;
  uint8_t buffer[kChunk];
  size_t offset = 0;
  bool ended = false;
  while (offset < length && !ended) {
    const size_t n = std::min(kChunk, length - offset);
    zs.next_in = const_cast<Bytef*>(data + offset);
    zs.avail_in = static_cast<uInt>(n);
    for (;;) {
      zs.next_out = buffer;
      zs.avail_out = kChunk;
      const int rc = inflate(&zs, Z_NO_FLUSH);
      const size_t produced = kChunk - zs.avail_out;
      if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR) {
        inflateEnd(&zs);
        return std::nullopt;
      }
      // Checked before appending, so the result never exceeds maxOutput. For example, with
      // maxOutput 15000, a second full 10000-byte chunk (20000 in total) is refused.
      if (out.size() + produced > maxOutput) {
        KLOGE("inflate refused: output exceeds %zu bytes", maxOutput);
        inflateEnd(&zs);
        return std::nullopt;
      }
      out.insert(out.end(), buffer, buffer + produced);
      if (rc == Z_STREAM_END) {
        ended = true;
        break;
      }
      // Z_BUF_ERROR: no progress possible with this chunk; fetch more input.
      if (rc == Z_BUF_ERROR || zs.avail_out != 0) break;
    }
    offset += n;
  }
  inflateEnd(&zs);
  // Input used up before Z_STREAM_END means the stream is truncated.
  if (!ended) return std::nullopt;
  return out;
}

bool MFZLibUtils::looksLikeZlib(const uint8_t* data, size_t length) {
  if (!data || length < 2) return false;
  const unsigned cmf = data[0];
  const unsigned flg = data[1];
  // For example, 0x78 0xDA has method 8 and window field 7, and 0x78DA = 30938 = 31 × 998, so it
  // passes.
  return (cmf & 0x0f) == 8 && (cmf >> 4) <= 7 && ((cmf << 8) | flg) % 31 == 0;
}

bool KivoCompressString(const std::string& text, Bytes& out) {
  auto compressed =
      MFZLibUtils::dataUseZLibCompressWithData(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  if (!compressed) {
    out.clear();
    return false;
  }
  out = std::move(*compressed);
  return true;
}

}  // namespace kivo
