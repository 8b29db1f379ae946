// Reads an ELF file's own symbol table (.symtab), its .text section and its
// GNU build id from the file's bytes. The bytes come from disk, so every
// offset and size is checked against the buffer. Pure function; any thread.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "ZOLThreadTraceMac/zol_backtrace.h"

namespace zol {

struct ElfFileTables {
  zol_symtab_command symbols{};  // points into the buffer; strings end inside it
  bool hasText = false;
  uint64_t textAddress = 0;  // link-time address of .text
  uint64_t textSize = 0;
  bool hasBuildId = false;
  uint8_t buildId[16] = {};
};

// False when the bytes are not a 64-bit ELF file with section headers.
bool parseElfFileTables(const uint8_t* data, size_t size, ElfFileTables* out);

}  // namespace zol
