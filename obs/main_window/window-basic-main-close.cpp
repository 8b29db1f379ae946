// What the close path sends to the host before the window goes: the batched
// usage events and the capture and encode latency averages. Every send here
// is bounded by the host link's send time-out, so a host that stopped reading
// delays the close by at most that time.
#include "hostlink/IPCClientManager.h"
#include "hostlink/IpcNotifyMgr.h"
#include "hostlink/SorviQMReporter.h"
#include "obs/base/switches.h"
#include "window-basic-main.h"

void OBSBasic::QueueUsageEvent(const NtfQMUploadReq& req) { usageBatch.Append(req); }

// The batch timer's flush posts the batch.
void OBSBasic::DoUpdoadQM() { usageBatch.Flush(false); }

void OBSBasic::DoUpdoadQMOnClose() { usageBatch.Flush(true); }

// Pause, stop and close hand over the averages since the last reset.
void OBSBasic::UploadAvProfileNow() {
  avProfile.UploadNow(switches::HasSwitch(switches::kLinkMic) ? QM_LiveMode_LinkMic : QM_LiveMode_Live);
}

void OBSBasic::ResetAVProfile() { avProfile.Reset(); }
