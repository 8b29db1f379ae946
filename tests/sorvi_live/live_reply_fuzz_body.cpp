#include "live_reply_fuzz_body.h"

#include <memory>
#include <string>

#include "IpcRequestContext.h"
#include "LiveCommentRequests.h"

namespace {

// A reply completes its request exactly once: with the record it read, or as
// failure code 1 carrying the whole text when the text is not JSON. A record
// it read writes a text that reads back into the same record.
template <class T>
void ThroughContext(const std::string& text) {
  int successes = 0, failures = 0;
  ErrorResult failure;
  std::string written;
  IpcRequestContextImpl<T> context(
      [&](const T& record) {
        ++successes;
        ClassToJsonStr(&written, record, false);
      },
      [&](const ErrorResult& e) {
        ++failures;
        failure = e;
      });
  context.OnResponse(text);
  if (successes + failures != 1)
    __builtin_trap();
  if (failures == 1 && (failure.code != 1 || failure.error != text))
    __builtin_trap();
  if (successes == 1) {
    T again{};
    std::string rewritten;
    if (!JsonStrToClass(written, &again))
      __builtin_trap();
    ClassToJsonStr(&rewritten, again, false);
    if (rewritten != written)
      __builtin_trap();
  }
}

}  // namespace

void LiveReplyFuzzOne(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ThroughContext<GetLiveCommentListResponse>(text);
  ThroughContext<SendLiveCommentResponse>(text);
  ThroughContext<EncodeQRCodeResponse>(text);

  // The counts of a summary this reader produced come back unchanged.
  const live_comment::FinishCounts counts = live_comment::ReadFinishCounts(text);
  const live_comment::FinishCounts again = live_comment::ReadFinishCounts(
      "{\"pv\":" + std::to_string(counts.pv) + ",\"uv\":" + std::to_string(counts.uv) +
      ",\"likes_count\":" + std::to_string(counts.likes) + "}");
  if (again.pv != counts.pv || again.uv != counts.uv || again.likes != counts.likes)
    __builtin_trap();

  // An accepted comment id is a decimal integer: its canonical text reads back
  // as the same id.
  int64_t id = 0;
  if (live_comment::ParseCommentId(text, &id)) {
    int64_t back = -1;
    if (!live_comment::ParseCommentId(std::to_string(id), &back) || back != id)
      __builtin_trap();
  }
}
