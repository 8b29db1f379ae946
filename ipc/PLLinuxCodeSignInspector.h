// Identity-by-installation check of a peer process on Linux.
//
// Linux has no kernel-enforced code signing, so this is weaker than a
// signature check: it proves only that the peer runs an executable that is
// installed where an unprivileged user cannot change it and that carries our
// team identifier in the ELF note ".note.pellum.team" (owner "Pellum",
// type 1). The executable is opened through /proc/<pid>/exe (the file the
// process actually runs, even if the path was replaced since), must be a
// regular file without group/other write bits, must not be writable by its
// owner when that owner is us, and must be owned by root or live under one
// of the trusted install prefixes. The pidfd is checked after the reads so a
// process that exited meanwhile (and whose pid could be reused) is rejected.
// Anything running under the same uid can still impersonate the peer by
// other means (ptrace, LD_PRELOAD into the real host); the messenger checks
// the uid separately.
// Thread use: stateless after construction; any thread.
#pragma once

#include <string>
#include <vector>

#include "ICodeSignInspector.h"

class PLLinuxCodeSignInspector : public ICodeSignInspector {
 public:
  explicit PLLinuxCodeSignInspector(std::vector<std::string> trusted_prefixes);
  PLLinuxCodeSignInspector(const PLLinuxCodeSignInspector&) = delete;
  PLLinuxCodeSignInspector& operator=(const PLLinuxCodeSignInspector&) = delete;

  bool signingInformation(pid_t pid, int pidfd, PLSigningInformation* info,
                          std::string* error) override;

  static constexpr const char* kNoteSection = ".note.pellum.team";
  static constexpr const char* kNoteOwner = "Pellum";
  static constexpr unsigned kNoteType = 1;

 private:
  bool underTrustedPrefix(const std::string& path) const;

  std::vector<std::string> trusted_prefixes_;
};
