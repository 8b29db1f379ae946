// Test control of the loopback conference behind libquorel. Used by tests
// only; the studio never includes it.
//
// A script is a JSON object (the same text QUOREL_STANDIN_SCRIPT names):
//   token, join (one outcome or a list consumed one per Join), frame_rate,
//   self, mcu, members, devices, errors, participant_id_length, refuse_client,
//   events. Events are objects with a "kind" (add_stream, remove_stream,
//   level, resize, log, speaker, callback, devices, errors,
//   participant_id_length) and, in the script, "at_ms" after the connect.
//
// Trace lines are single-line JSON objects:
//   {"seq":n,"t_ms":..,"thread":"caller|session|media|render",
//    "kind":"call|return|callback|view|first_frame|violation","op":..,"args":{..}}
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "quorel.h"

// The file the trace of every client made after this call is appended to;
// null or empty: none (the default). The library reads no variable for it: a
// test's program calls this (the studio gets it from the tests' preload).
// A C function, so a test library can find it in a process without linking.
extern "C" QUOREL_EXPORT void QuorelControlSetTraceFile(const char* path);

namespace quorel_control {

// The script text the next GetConfClient uses instead of the file named by
// QUOREL_STANDIN_SCRIPT; ClearScript returns to the environment.
QUOREL_EXPORT void LoadScript(const std::string& text);
QUOREL_EXPORT void ClearScript();

// Runs one event object on the session thread at once and waits for it.
// False when the client's threads are stopped or the event is refused.
QUOREL_EXPORT bool RunEvent(IConfClient* client, const std::string& event_json);

// Calls a callback by name with literal arguments on the named library
// thread ("session" or "media") and waits for its return, e.g.
// {"name":"OnConnectMcsError","args":[500,null]}.
QUOREL_EXPORT bool FireCallback(IConfClient* client, const std::string& thread, const std::string& callback_json);

// The trace lines so far, and a wait for a line that satisfies `match`
// (checked against every line, old and new); false after `timeout_ms`.
QUOREL_EXPORT std::vector<std::string> TraceLines(IConfClient* client);
QUOREL_EXPORT bool WaitForTrace(IConfClient* client, const std::function<bool(const std::string&)>& match,
                                int timeout_ms);
QUOREL_EXPORT int ViolationCount(IConfClient* client);

}  // namespace quorel_control
