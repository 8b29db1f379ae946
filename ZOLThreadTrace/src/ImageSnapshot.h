// Snapshot of the loaded ELF images (the loader's list, in its order), with
// their load segments, symbol tables, build ids and text ranges. Any thread
// may read a snapshot; snapshots are immutable once published and live for
// the life of the process. Refreshing takes the loader's lock, so it is
// skipped while this library keeps any thread parked.
#pragma once

#include <elf.h>
#include <stdint.h>

#include <cstddef>

#include "ZOLThreadTraceMac/zol_backtrace.h"

namespace zol {

// Symbol-table entries that name a code or data location.
inline bool isSymbolCandidate(const Elf64_Sym& sym) {
  if (sym.st_value == 0 || sym.st_shndx == SHN_UNDEF || sym.st_name == 0) return false;
  const int type = ELF64_ST_TYPE(sym.st_info);
  return type != STT_SECTION && type != STT_FILE && type != STT_TLS;
}

struct ImageRecord {
  const char* path = nullptr;  // the loader's path (the executable's real path for the program)
  const char* name = nullptr;  // last path component
  uintptr_t slide = 0;         // load bias
  uintptr_t header = 0;        // address of the ELF header in memory
  struct Load {
    uint64_t vaddr, memsz;
    uint32_t flags;
  } loads[16];
  int loadCount = 0;
  zol_symtab_command dynamicSymbols{};  // from PT_DYNAMIC, in memory
  zol_symtab_command fileSymbols{};     // .symtab of the file, mapped read-only
  bool hasUuid = false;
  uint8_t uuid[16] = {};
  uint8_t buildId[64] = {};  // the whole GNU build id
  uint32_t buildIdSize = 0;
  uint16_t machine = 0;
  uint8_t elfClass = 0;
  uint64_t textSize = 0;      // header to the end of the last executable segment
  uintptr_t textStart = 0;    // .text section, in memory
  uintptr_t textEnd = 0;
  // Call-frame information: the binary-search table of .eh_frame_hdr
  // (PT_GNU_EH_FRAME), in memory. Zero when the image has none we can use.
  uintptr_t ehFrameHdr = 0;
  uintptr_t ehTable = 0;
  uint64_t ehFdeCount = 0;
  uintptr_t execStart = 0;  // lowest and highest executable address
  uintptr_t execEnd = 0;

  // The candidates of primarySymbols() ordered by (value, table position),
  // with the highest end (value + size, at least + 1) of each prefix.
  const uint32_t* symbolOrder = nullptr;
  const uint64_t* symbolReach = nullptr;
  uint32_t symbolOrderCount = 0;

  bool contains(uintptr_t address) const;
  // The primary symbol that the image-relative address lies inside (the
  // nearest start, the later table entry of a tie); null when none.
  const Elf64_Sym* symbolContaining(uint64_t relative) const;
  // Whether [address, address + size) lies inside one readable segment;
  // that segment's bounds in memory go to *begin and *end when given.
  bool readable(uintptr_t address, size_t size, uintptr_t* begin = nullptr, uintptr_t* end = nullptr) const;
  const zol_symtab_command* primarySymbols() const;
};

struct ImageSnapshot {
  uint32_t count = 0;
  const ImageRecord* const* images = nullptr;

  const ImageRecord* at(uint32_t index) const { return index < count ? images[index] : nullptr; }
  uint32_t indexContaining(uintptr_t address) const;
};

class ImageSnapshots {
 public:
  ImageSnapshots() = delete;
  // The latest snapshot, refreshed first when the loader's list changed and
  // no thread is parked by this library.
  static const ImageSnapshot& current();
  // Forces a check of the loader's list (call before parking threads).
  static void refresh();
};

}  // namespace zol
