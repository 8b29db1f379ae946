/*
 * Reads a path's device, inode and creation stamp with statx. When the path can't be read, exists
 * stays false, so the result equals no identity.
 */
#include "PLSocketFileIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>

PLSocketFileIdentity PLSocketFileIdentity::of(const std::string& path) {
  PLSocketFileIdentity id;
  struct statx sx;
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_INO | STATX_BTIME | STATX_CTIME, &sx) != 0) return id;
  id.exists = true;
  id.dev = (uint64_t(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
  id.ino = sx.stx_ino;
  // Birth time is used when the file system reports it, else change time.
  const struct statx_timestamp& t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime;
  id.sec = t.tv_sec;
  id.nsec = t.tv_nsec;
  return id;
}
