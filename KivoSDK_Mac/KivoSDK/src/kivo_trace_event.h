// API trace usage records ("mtp" "api"). Stateless; built and handed over on the caller's thread.
#pragma once

#include <string>

namespace kivo {

void MakeTraceEvent(const std::string& uid, const std::string& did, const std::string& cid, const std::string& prm);

}  // namespace kivo
