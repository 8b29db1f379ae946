// A program linked against libquorel for out-of-process checks: it joins
// with the token given as its first argument, subscribes the streams named
// after it one by one, attaches a counting view to each, and runs until
// SIGTERM or SIGINT, then releases the client and ends with 0.
// QUOREL_STANDIN_SCRIPT scripts the conference (the library reads it);
// QUOREL_STANDIN_TRACE names the trace file (this program hands it to the
// library's test control).
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "quorel/quorel.h"
#include "quorel/quorel_control.h"

namespace {

class CountingView : public IConfRenderView {
 public:
  void onFrame(const uint8_t*, int, int) override { ++frames; }
  void initContext() override {}
  void clear() override {}
  void setMirrorEnabled(bool) override {}
  void resetRenderContent() override {}
  std::atomic<int> frames{0};
};

class Probe : public IConfCallback {
 public:
  explicit Probe(std::vector<std::string> streams) : streams_(std::move(streams)), views_(streams_.size()) {}
  IConfClient* client = nullptr;

  void SubscribeNext() {
    std::lock_guard<std::mutex> lock(mu_);
    if (next_ < streams_.size()) client->Subscribe(streams_[next_].c_str(), 0, 0, 0);
  }
  void OnConnectMcsSuccess(const char*) override { SubscribeNext(); }
  void OnConnectMcsError(int code, const char*) override { std::fprintf(stderr, "connect error %d\n", code); }
  void OnSubscribeSuccess(const char* id, const char*) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      client->AttachRenderView(id, &views_[next_]);
      ++next_;
    }
    SubscribeNext();
  }
  void OnSubscribeError(const char*, int, const char*) override {}
  void OnUnSubscribeSuccess(const char*) override {}
  void OnUnSubscribeError(const char*, int, const char*) override {}
  void OnStreamAdded(const char*) override {}
  void OnLog(const char*) override {}
  void OnPublishSuccess(const char*, int, int) override {}
  void OnPublishError(int, const char*) override {}
  void OnMuteError(StreamTrack, bool) override {}
  void OnMuteSubscriptionError(const char*, StreamTrack, bool) override {}
  void OnSubscribeMcuAudioSuccess() override {}
  void OnSubscribeMcuAudioError(int, const char*) override {}
  void OnActiveAudioInputChange(const char*) override {}

 private:
  std::mutex mu_;
  std::vector<std::string> streams_;
  std::vector<CountingView> views_;
  size_t next_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s TOKEN [STREAM...]\n", argv[0]);
    return 2;
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // library threads inherit the mask

  QuorelControlSetTraceFile(std::getenv("QUOREL_STANDIN_TRACE"));
  Probe probe(std::vector<std::string>(argv + 2, argv + argc));
  if (GetConfClient(&probe, &probe.client) != 0) return 3;
  if (probe.client->Join(argv[1]) != 0) {
    DelConfClient(probe.client);
    return 4;
  }
  int sig = 0;
  sigwait(&set, &sig);
  DelConfClient(probe.client);
  return 0;
}
