// Reads a string note out of an ELF64 file's section headers, bounded against
// the file's size (the file may come from another process: outside input).
#pragma once

#include <string>

// Looks for section `section` in the open ELF file `fd`, then for a note in it
// whose owner is `owner` and type `type`; its descriptor, up to the first NUL,
// goes to *value. Returns false (with *error set) when the file is not ELF64,
// is malformed, or carries no such note.
bool PLReadElfNote(int fd, const char* section, const char* owner, unsigned type,
                   std::string* value, std::string* error);
