// Receiver of the host link's notices. The transport calls every operation on
// the main (UI) thread, except TakeOnReceiveThread.
#pragma once

class ICustomIPCClientCallback {
 public:
  virtual ~ICustomIPCClientCallback() = default;
  // One complete message; `text` ends at its first NUL byte.
  virtual void OnChannelMsgFromServer(int cmd, const char* text) = 0;
  virtual void OnChannelConnected() = 0;
  virtual void OnChannelError() = 0;
  // Called first for every message, on the transport's receive thread: true
  // takes the message there (it is then not posted to the main thread).
  virtual bool TakeOnReceiveThread(int cmd, const char* text) { return false; }
};
