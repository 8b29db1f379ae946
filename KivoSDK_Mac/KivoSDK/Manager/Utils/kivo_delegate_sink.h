// Hand-over points from the library to the host delegate: finished log lines and usage
// records. The engine manager installs the sinks for the life of a session.
// Threads: setters and senders may be called from any thread; a sender calls the sink on
// its own thread, outside any lock of this file, so a sink may clear the sinks itself.
#pragma once

#include <functional>
#include <string>

namespace kivo {

using KivoLogSink = std::function<void(const std::string& line)>;
using KivoQmSink = std::function<void(const std::string& module, const std::string& monitorPoint,
                                      const std::string& arg)>;

void KivoSetLogSink(KivoLogSink sink);
void KivoSetQmSink(KivoQmSink sink);

// One finished log line (ends with its line break); nothing when no sink is installed.
void KivoSendLogData(const std::string& line);
void KivoSendQmToDelegate(const std::string& module, const std::string& monitorPoint, const std::string& arg);

}  // namespace kivo
