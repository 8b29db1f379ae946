/*
 * Relays link-mic traffic between a FakeHost and a loopback TCP signalling service, one link frame
 * per message. Start connects, sends a hello frame naming the user and then starts two threads.
 * ToService polls the host's recorded frames and forwards each 504 JSON command as a decoded link
 * frame. FromService reads frames from the socket and hands each push back to the host as frame 12
 * carrying base64 data. Stop shuts the socket down to unblock the reader before it joins both
 * threads.
 */
#include "LinkMicHostBridge.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "FakeHost.h"
#include "base/base64.h"
#include "base/json_reader.h"
#include "base/values.h"
#include "link_frame.h"

namespace pellum::test {
using kivo::testsupport::LinkFrame;

namespace {
int Connect(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}
}  // namespace

bool LinkMicHostBridge::Start(uint16_t servicePort, const std::string& user) {
  fd_ = Connect(servicePort);
  if (fd_ < 0) return false;
  kivo::testsupport::WriteLinkFrame(fd_, LinkFrame{"hello", user, "", "", ""});
  toService_ = std::thread([this] { ToService(); });
  fromService_ = std::thread([this] { FromService(); });
  return true;
}

void LinkMicHostBridge::Stop() {
  stopping_ = true;
  // shutdown is used before close because it wakes FromService from its blocking read (the stream
  // ends) while the descriptor stays valid until both threads are joined.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  if (toService_.joinable()) toService_.join();
  if (fromService_.joinable()) fromService_.join();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void LinkMicHostBridge::ToService() {
  // next carries across polls, so frames that were already looked at are not relayed again.
  size_t next = 0;
  while (!stopping_) {
    const auto frames = host_.Frames();
    for (; next < frames.size(); next++) {
      if (frames[next].command != 504) continue;
      auto root = base::JSONReader::Read(frames[next].payload);
      const base::DictionaryValue* dict = nullptr;
      if (!root || !root->GetAsDictionary(&dict)) continue;
      std::string command, channelId, seqId, data, bytes;
      dict->GetString("command", &command);
      dict->GetString("channelId", &channelId);
      dict->GetString("seqId", &seqId);
      dict->GetString("base64Data", &data);
      // A frame whose base64Data is present but does not decode is skipped. A missing field leaves
      // its string empty, so a frame without data goes out with empty bytes.
      if (!data.empty() && !base::Base64Decode(data, &bytes)) continue;
      kivo::testsupport::WriteLinkFrame(fd_, LinkFrame{command, channelId, seqId, "", bytes});
      relayed_++;
    }
    // The recorder has no wake-up for new frames: look again shortly.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void LinkMicHostBridge::FromService() {
  LinkFrame frame;
  while (kivo::testsupport::ReadLinkFrame(fd_, frame)) {
    if (frame.command != "push") continue;
    // Only push frames come back. Their bytes are re-encoded as base64 and wrapped in JSON by
    // hand.
    host_.SendFrame(12, R"({"base64Data":")" + base::Base64Encode(frame.bytes) + R"("})");
    pushed_++;
  }
}

}  // namespace pellum::test
