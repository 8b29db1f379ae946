// Per-user and read-only data paths shared by the whole studio.
// Thread: the portable flag is set once on the main thread before any other
// thread starts; every function may then be called from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// Portable mode: per-user data under "../config" beside the executable's
// folder (the working directory) instead of the user's configuration folder.
void SetPortableMode(bool portable);
bool IsPortableMode();

// Writes the per-user path of `name` into `buffer`; returns the length
// written, 0 or negative on failure (also when it does not fit).
int GetConfigPath(char* buffer, size_t size, const char* name);
// The same path newly allocated (free with bfree), or null.
char* GetConfigPathPtr(const char* name);
// std::string form; empty on failure.
std::string GetConfigPathString(const char* name);

// `out` = "../data/studio/" + name; true when that file is readable.
bool GetDataFilePath(const char* name, std::string& out);

// Sections of "locale.ini" with their `Name` values, in file order. Throws
// a message text when the file is missing or can't be opened.
std::vector<std::pair<std::string, std::string>> GetLocaleNames();
// The system's preferred language tags (none on this platform).
std::vector<std::string> GetPreferredLocales();

bool GetFileSafeName(const char* name, std::string& out);
bool GetClosestUnusedFileName(std::string& path, const char* extension);
