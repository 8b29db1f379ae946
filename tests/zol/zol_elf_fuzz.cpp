// Fuzz entry: ELF file bytes through the .symtab / .text / build-id reader,
// then every symbol name and a nearest-symbol scan over the table found.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ElfFileTables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An aligned copy, as a file mapping would be.
  std::vector<uint64_t> aligned((size + 7) / 8 + 1);
  if (size) std::memcpy(aligned.data(), data, size);
  zol::ElfFileTables tables;
  if (!zol::parseElfFileTables(reinterpret_cast<const uint8_t*>(aligned.data()), size, &tables)) return 0;
  const zol_symtab_command& t = tables.symbols;
  size_t total = 0;
  for (uint64_t i = 0; t.symbols && i < t.nsyms; ++i)
    if (t.symbols[i].st_name < t.strsize) total += std::strlen(t.strings + t.symbols[i].st_name);
  if (t.symbols) {
    // A symbol found holds the address.
    const uintptr_t address = tables.textAddress + total % 64;
    const Elf64_Sym* s = zol_findBestMatchSymbolForAddress(address, t.symbols, t.nsyms);
    if (s && (s < t.symbols || s >= t.symbols + t.nsyms)) std::abort();
    if (s && !(s->st_value <= address && (address - s->st_value < s->st_size || address == s->st_value))) std::abort();
  }
  return 0;
}
