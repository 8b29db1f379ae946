// Safe writing of a file that only its owner may read (it may hold secrets
// such as a stream key). Any thread.
#pragma once

// Writes `text` to `path` through "<path>.<tmpExt>", created with mode 0600
// and synced before it replaces `path`; the previous file, if any, becomes
// "<path>.<bakExt>" (also 0600). False, with `path` untouched, on failure.
bool WriteOwnerOnlyFileSafe(const char* path, const char* text, const char* tmpExt, const char* bakExt);

// Makes the next save of `path` through "<path>.<tmpExt>" owner-only when the
// saver opens that file for writing (an existing file keeps its mode, a new
// one would get the umask's): creates the temporary file 0600 and narrows
// `path` itself. A missing `path` is left missing.
void PrepareOwnerOnlySave(const char* path, const char* tmpExt);

// Narrows an existing file to mode 0600; false when it could not.
bool MakeOwnerOnly(const char* path);
