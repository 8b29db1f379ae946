// Usage-data bridge: usage records to compact JSON for the host, and the optional loading
// of the analytics libraries. Threads: KivoSendQmData runs on the caller's thread and calls
// the host there; the loader runs on the thread that initialises the engine.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace kivo {

// Ordered map from key to value, every number already written as decimal text.
using KivoQmRecord = std::map<std::string, std::string>;

extern const char kKivoQmModule[];        // "RIDeravEvov_VCSimpleSession"
extern const char kKivoQmMonitorPoint[];  // "KivoInfo"

// Compact JSON object of string members; bytes that are not UTF-8 become U+FFFD.
std::string KivoQmRecordToJson(const KivoQmRecord& record);
void KivoSendQmData(const KivoQmRecord& record);

// Loading the analytics libraries is off unless enabled: the paths are relative to the
// directory of the running executable and a file that others may write is refused.
struct KivoQmFrameworkOptions {
  bool enabled = false;
  std::string first = "../lib/libQMDID.so";
  std::string second = "../lib/libQMMac.so";
};
void KivoSetQmFrameworkOptions(const KivoQmFrameworkOptions& options);
KivoQmFrameworkOptions KivoGetQmFrameworkOptions();

// Loads the first library, and the second only when the first loaded. Returns how many loaded.
int KivoLoadQmFrameworks();
bool bundleLoadDylibWithPath(const std::string& relativePath);

}  // namespace kivo
