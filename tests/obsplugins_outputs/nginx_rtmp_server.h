// nginx with the RTMP module on 127.0.0.1, started by a test with its own
// prefix and configuration in a temporary folder; application "live"
// records every stream to <dir>/rec/<key>.flv.
// Threads: main test thread only.
#pragma once

#include <sys/types.h>

#include <string>

namespace outputs_test {

class NginxRtmpServer {
 public:
  explicit NginxRtmpServer(const std::string& dir);
  ~NginxRtmpServer();
  NginxRtmpServer(const NginxRtmpServer&) = delete;
  NginxRtmpServer& operator=(const NginxRtmpServer&) = delete;

  // Starts nginx on `port` (0: a free ephemeral port, another one when the
  // first is taken before nginx binds it) and waits until nginx itself
  // listens there. False when it does not come up.
  bool Start(int port = 0);
  // Stops nginx (SIGQUIT: finishes its recordings) and waits for it.
  void Stop();
  // Kills nginx at once, as a vanishing server.
  void Kill();
  int port() const { return port_; }
  std::string Url(const std::string& app) const;
  std::string RecordingPath(const std::string& key) const;
  std::string ErrorLog() const;
  // nginx posts each publish start to this HTTP address (on_publish); set
  // before Start. The publish goes on only when the answer is 2xx.
  void SetPublishNotice(const std::string& url) { publish_notice_ = url; }

 private:
  bool StartOn(int port);

  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
  std::string publish_notice_;
};

// A port on 127.0.0.1 on which nothing listens right now.
int FreeLoopbackPort();

}  // namespace outputs_test
