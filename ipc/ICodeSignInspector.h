// Identity of a peer process: given its process id (and a pidfd pinning it,
// or -1), yields its signing information with the team identifier under
// "teamid", or an error.
// Thread use: called on the thread that runs the messenger's connect.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>

using PLSigningInformation = std::map<std::string, std::string>;

class ICodeSignInspector {
 public:
  virtual ~ICodeSignInspector() = default;
  // Returns false with *error set when the process cannot be inspected.
  // A process that can be inspected but carries no team identifier gives
  // true with no "teamid" entry.
  virtual bool signingInformation(pid_t pid, int pidfd, PLSigningInformation* info,
                                  std::string* error) = 0;
};
