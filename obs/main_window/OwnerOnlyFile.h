// Safe writing of a file that only its owner may read (it may hold secrets
// such as a stream key). Any thread.
#pragma once

// Writes `text` to `path` through "<path>.<tmpExt>", created with mode 0600
// and synced before it replaces `path`; the previous file, if any, becomes
// "<path>.<bakExt>" (also 0600). False, with `path` untouched, on failure.
bool WriteOwnerOnlyFileSafe(const char* path, const char* text, const char* tmpExt, const char* bakExt);
