// File helpers. Every function is thread-safe (they act on the file system).
#pragma once

#include <cstdint>
#include <string>

#include "base/file_path.h"

namespace base {

bool PathExists(const FilePath& path);
bool DirectoryExists(const FilePath& path);
// Creates the folder and any missing parents; true when it exists afterwards.
bool CreateDirectory(const FilePath& path);
// Deletes a file, or a folder (with its contents when `recursive`). Deleting
// something that does not exist succeeds.
bool DeleteFile(const FilePath& path, bool recursive = false);
bool ReadFileToString(const FilePath& path, std::string* contents);
// Writes (replacing) the file; returns the bytes written or -1.
int WriteFile(const FilePath& path, const char* data, int size);
// Appends to the file (created when missing); returns the bytes written or -1.
int AppendToFile(const FilePath& path, const char* data, int size);
bool GetFileSize(const FilePath& path, int64_t* size);
bool GetCurrentDirectory(FilePath* path);
bool SetCurrentDirectory(const FilePath& path);
bool GetTempDir(FilePath* path);
bool CopyFile(const FilePath& from, const FilePath& to);
bool Move(const FilePath& from, const FilePath& to);

}  // namespace base

namespace file_util {
using base::AppendToFile;
using base::CopyFile;
using base::CreateDirectory;
using base::DeleteFile;
using base::DirectoryExists;
using base::GetCurrentDirectory;
using base::GetFileSize;
using base::GetTempDir;
using base::Move;
using base::PathExists;
using base::ReadFileToString;
using base::SetCurrentDirectory;
using base::WriteFile;
}  // namespace file_util
