// The host application's part of link-mic for one studio: a fake host's
// 504 frames {command, channelId, seqId, base64Data} go to the fake signalling
// service as that studio's user's messages, and what the service sends to the
// user comes back to the studio as notification 12 {base64Data}.
// Start/Stop from one thread; two internal threads carry the frames.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace pellum::test {

class FakeHost;

class LinkMicHostBridge {
 public:
  explicit LinkMicHostBridge(FakeHost& host) : host_(host) {}
  ~LinkMicHostBridge() { Stop(); }
  LinkMicHostBridge(const LinkMicHostBridge&) = delete;
  LinkMicHostBridge& operator=(const LinkMicHostBridge&) = delete;

  // Joins the service on 127.0.0.1:servicePort as `user`; false when it cannot connect.
  bool Start(uint16_t servicePort, const std::string& user);
  void Stop();
  size_t Relayed() const { return relayed_.load(); }
  size_t Pushed() const { return pushed_.load(); }

 private:
  void ToService();
  void FromService();

  FakeHost& host_;
  int fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> relayed_{0}, pushed_{0};
  std::thread toService_, fromService_;
};

}  // namespace pellum::test
