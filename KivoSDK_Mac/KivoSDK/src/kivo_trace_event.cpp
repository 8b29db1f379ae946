/*
 * Builds an API trace usage record from the user, device, command and parameter strings, stamps it
 * with wall-clock milliseconds and hands it over.
 */
#include "kivo_trace_event.h"

#include "kivo_clock.h"
#include "kivo_qm_bridge.h"

namespace kivo {

void MakeTraceEvent(const std::string& uid, const std::string& did, const std::string& cid, const std::string& prm) {
  KivoQmRecord record;
  record["uid"] = uid;
  record["did"] = did;
  record["cid"] = cid;
  record["mtp"] = "api";
  record["prm"] = prm;
  record["time"] = std::to_string(WallClockMs());
  KivoSendQmData(record);
}

}  // namespace kivo
