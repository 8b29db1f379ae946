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

// A record the readers produced writes a text that reads back into a record
// writing the very same text: what the studio sends on is what it read.
template <class T>
void WritesWhatItReads(const T& record) {
  for (const bool pretty : {false, true}) {
    std::string first;
    ClassToJsonStr(&first, record, pretty);
    T again{};
    if (!JsonStrToClass(first, &again))
      __builtin_trap();  // its own text must parse
    std::string second;
    ClassToJsonStr(&second, again, pretty);
    if (first != second)
      __builtin_trap();
  }
}

// The commands the dispatcher claims: the notifications 0-19 and the
// conference's 100-106; anything else is left to the other handlers.
bool NotificationCommand(int cmd) { return (cmd >= 0 && cmd <= 19) || (cmd >= 100 && cmd <= 106); }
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
    WritesWhatItReads(a);
    WritesWhatItReads(b);
    WritesWhatItReads(c);
    WritesWhatItReads(d);
    WritesWhatItReads(e);
    WritesWhatItReads(f);
    WritesWhatItReads(g);
    WritesWhatItReads(h);
  }

  // The dispatcher (no receivers registered) and the reply matcher.
  {
    IpcNotifyMgr notify;
    const int cmd = mode % 2 ? static_cast<int>(mode % 24) : 100 + mode % 8;
    if (notify.HandleNotifyCmds(cmd, text) != NotificationCommand(cmd))
      __builtin_trap();
    // One request pending (seq_id 0): a reply is consumed only when it names
    // it, and then completes it exactly once, as an error when its code is set.
    int responses = 0, errors = 0, errorCode = 0;
    IpcRequestMgr requests([](int, const std::string&) {});
    requests.SendRequest(819, "x",
                         std::make_shared<IpcRequestContextImpl<std::string>>(
                             [&responses](const std::string&) { ++responses; },
                             [&errors, &errorCode](const ErrorResult& e) {
                               ++errors;
                               errorCode = e.code;
                             }));
    IpcReponseDataPack reply;
    JsonValueToClass(text, &reply);
    const bool consumed = requests.HandleRequestAndResponseCmds(813, text);
    if (requests.PendingCount() != (consumed ? 0u : 1u) || responses + errors != (consumed ? 1 : 0))
      __builtin_trap();
    if (consumed && (reply.seq_id != 0 || (reply.code != 0) != (errors == 1) || errorCode != reply.code))
      __builtin_trap();
  }

  sorvi_sdk::LivePushConfigMgr push;
  push.Init(mode & 2 ? base::Base64Encode(text) : text);
  SecretMask::MessageText(text);
}
