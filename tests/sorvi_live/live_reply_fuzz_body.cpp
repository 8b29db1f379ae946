#include "live_reply_fuzz_body.h"

#include <memory>
#include <string>

#include "IpcRequestContext.h"
#include "LiveCommentRequests.h"

namespace {

template <class T>
void ThroughContext(const std::string& text) {
  size_t seen = 0;
  IpcRequestContextImpl<T> context([&seen](const T&) { ++seen; }, [&seen](const ErrorResult& e) { seen += e.error.size(); });
  context.OnResponse(text);
}

}  // namespace

void LiveReplyFuzzOne(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ThroughContext<GetLiveCommentListResponse>(text);
  ThroughContext<SendLiveCommentResponse>(text);
  ThroughContext<EncodeQRCodeResponse>(text);
  (void)live_comment::ReadFinishCounts(text);
  int64_t id = 0;
  (void)live_comment::ParseCommentId(text, &id);
}
