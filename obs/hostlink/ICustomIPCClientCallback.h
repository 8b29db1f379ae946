// Receiver of the host link's notices. The transport calls every operation on
// the main (UI) thread.
#pragma once

class ICustomIPCClientCallback {
 public:
  virtual ~ICustomIPCClientCallback() = default;
  // One complete message; `text` ends at its first NUL byte.
  virtual void OnChannelMsgFromServer(int cmd, const char* text) = 0;
  virtual void OnChannelConnected() = 0;
  virtual void OnChannelError() = 0;
};
