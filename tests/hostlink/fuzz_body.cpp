#include "fuzz_body.h"

#include <string>
#include <vector>

#include <obs/util/base.h>

#include "base/base64.h"
#include "HostFrameParser.h"
#include "IpcNotifyMgr.h"
#include "IpcRecords.h"
#include "IpcRequestMgr.h"
#include "LivePushConfigMgr.h"
#include "SecretMask.h"

namespace {
void Quiet(int, const char*, va_list, void*) {}
}  // namespace

void HostlinkFuzzOne(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    base_set_log_handler(Quiet, nullptr);
    return true;
  }();
  (void)quiet;
  if (size == 0)
    return;
  const uint8_t mode = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  // The frame parser, with the input cut at varying points; a small limit
  // lets the oversize path be reached.
  {
    hostlink::HostFrameParser parser(mode & 1 ? 4096 : hostlink::kMaxFramePayload);
    std::vector<hostlink::HostFrame> frames;
    size_t step = 1 + (mode % 13);
    for (size_t at = 0; at < text.size(); at += step) {
      const size_t n = std::min(step, text.size() - at);
      parser.Feed(text.data() + at, n, &frames);
      step = 1 + ((step * 7 + at) % 97);
    }
    size_t total = 0;
    for (const auto& f : frames) {
      if (f.payload.size() > 4096 && (mode & 1))
        __builtin_trap();  // the limit must hold
      total += f.payload.size();
    }
    if (total > text.size())
      __builtin_trap();  // frames carry only bytes that came in
  }

  // Record readers over the same bytes.
  {
    StartLinkMicCallData a;
    JsonValueToClass(text, &a);
    LinkMicAnswerData b;
    JsonValueToClass(text, &b);
    LinkMicErrorData c;
    JsonValueToClass(text, &c);
    StartAndShareNtfData d;
    JsonValueToClass(text, &d);
    ShareLiveCountData e;
    JsonValueToClass(text, &e);
    IpcReponseDataPack f;
    JsonValueToClass(text, &f);
    NtfQMUploadCache g;
    JsonValueToClass(text, &g);
    sorvi_sdk::LivePushParamJson h;
    JsonStrToClass(text, &h);
    std::string out;
    ClassToJsonStr(&out, d, false);
    ClassToJsonStr(&out, g, true);
  }

  // The dispatcher (no receivers registered) and the reply matcher.
  {
    IpcNotifyMgr notify;
    const int cmd = mode % 2 ? static_cast<int>(mode % 24) : 100 + mode % 8;
    notify.HandleNotifyCmds(cmd, text);
    IpcRequestMgr requests([](int, const std::string&) {});
    requests.SendRequest(819, "x", nullptr);
    requests.HandleRequestAndResponseCmds(813, text);
  }

  sorvi_sdk::LivePushConfigMgr push;
  push.Init(mode & 2 ? base::Base64Encode(text) : text);
  SecretMask::MessageText(text);
}
