// Identity of a socket file: device, inode and birth time (change time where
// the file system keeps no birth time). A recreated socket file always gets
// a new identity, so a restarted main application is reconnected.
#pragma once

#include <cstdint>
#include <string>

struct PLSocketFileIdentity {
  bool exists = false;
  uint64_t dev = 0;
  uint64_t ino = 0;
  int64_t sec = 0;
  uint32_t nsec = 0;

  static PLSocketFileIdentity of(const std::string& path);
  bool operator==(const PLSocketFileIdentity& o) const {
    return exists && o.exists && dev == o.dev && ino == o.ino && sec == o.sec && nsec == o.nsec;
  }
  bool operator!=(const PLSocketFileIdentity& o) const { return !(*this == o); }
};
