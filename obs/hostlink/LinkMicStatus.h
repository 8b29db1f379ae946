// The link-mic call state of one studio process. Value type.
#pragma once

// 0 idle, 1 calling (the anchor placed a call), 2 in a call, 3 rejected by
// the guest, 4 timed out (shown by the remote-guest window, never stored by
// the link-mic facade), 5 ended.
enum class LinkMicStatus { Idle = 0, Calling = 1, InCall = 2, Rejected = 3, CallTimeout = 4, Ended = 5 };
