/*
 * Parses a 64-bit little-endian ELF file held in memory and finds three things in it: the first
 * usable .symtab with its string table, the first GNU build-id note and the first PROGBITS section
 * named ".text". The header and section table are checked for bounds and alignment first. After
 * that, a single pass over the section headers fills each result at most once. Every offset and
 * size passes through fits, and notes are walked by findBuildId. The results point into the
 * caller's buffer, so that buffer must outlive them.
 */
#include "ElfFileTables.h"

#include <elf.h>
#include <string.h>

namespace zol {
namespace {

// Tests offset + length <= size without forming the sum, so a huge length cannot wrap. With offset
// 10, length 2^64-1 and size 100, the test 10 <= 100 passes, but the length is above 90, so the
// result is false.
bool fits(uint64_t offset, uint64_t length, size_t size) { return offset <= size && length <= size - offset; }

bool findBuildId(const uint8_t* data, size_t size, const Elf64_Shdr& note, uint8_t out[16]) {
  if (!fits(note.sh_offset, note.sh_size, size)) return false;
  uint64_t p = note.sh_offset;
  const uint64_t end = note.sh_offset + note.sh_size;
  while (end - p >= sizeof(Elf64_Nhdr)) {
    Elf64_Nhdr h;
    memcpy(&h, data + p, sizeof(h));
    // Name and descriptor are padded to 4 bytes. A name size of 4 ("GNU" plus its NUL) stays 4,
    // and a size of 5 becomes 8.
    const uint64_t nameSize = (uint64_t(h.n_namesz) + 3) & ~uint64_t(3);
    const uint64_t descSize = (uint64_t(h.n_descsz) + 3) & ~uint64_t(3);
    const uint64_t name = p + sizeof(h);
    // Bounds are compared as distances from the end, so no sum of file-supplied sizes can wrap.
    if (nameSize > end - name) return false;
    const uint64_t desc = name + nameSize;
    if (h.n_descsz > end - desc) return false;
    if (h.n_type == NT_GNU_BUILD_ID && h.n_namesz == 4 && memcmp(data + name, "GNU", 4) == 0 && h.n_descsz > 0) {
      memset(out, 0, 16);
      // The id is zero-padded to 16 bytes, and a longer id such as a 20-byte one keeps only its
      // first 16 bytes.
      memcpy(out, data + desc, h.n_descsz < 16 ? h.n_descsz : 16);
      return true;
    }
    if (descSize > end - desc) return false;
    p = desc + descSize;
  }
  return false;
}

}  // namespace

bool parseElfFileTables(const uint8_t* data, size_t size, ElfFileTables* out) {
  *out = ElfFileTables();
  // The section table is later read in place through a cast pointer, so the buffer and e_shoff
  // must both be aligned. On every false return *out stays default-constructed.
  if (!data || size < sizeof(Elf64_Ehdr) || reinterpret_cast<uintptr_t>(data) % alignof(Elf64_Shdr) != 0) return false;
  Elf64_Ehdr eh;
  memcpy(&eh, data, sizeof(eh));
  if (memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
      eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shoff == 0 ||
      !fits(eh.e_shoff, uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr), size) || eh.e_shoff % alignof(Elf64_Shdr) != 0)
    return false;
  const auto* sh = reinterpret_cast<const Elf64_Shdr*>(data + eh.e_shoff);
  // Section names are needed only to recognise .text. Without a valid name table, .text is never
  // found, but symbols and the build id still are.
  const bool haveNames = eh.e_shstrndx < eh.e_shnum && fits(sh[eh.e_shstrndx].sh_offset, sh[eh.e_shstrndx].sh_size, size);
  for (unsigned i = 0; i < eh.e_shnum; ++i) {
    const Elf64_Shdr& s = sh[i];
    // Only the first symbol table that passes every check is taken, and its sh_link must name a
    // real section.
    if (s.sh_type == SHT_SYMTAB && !out->symbols.symbols && s.sh_link < eh.e_shnum &&
        s.sh_entsize == sizeof(Elf64_Sym) && fits(s.sh_offset, s.sh_size, size) &&
        s.sh_offset % alignof(Elf64_Sym) == 0 && s.sh_size >= sizeof(Elf64_Sym)) {
      const Elf64_Shdr& str = sh[s.sh_link];
      // The string table must end with a NUL so that no name runs past it.
      if (str.sh_size > 0 && fits(str.sh_offset, str.sh_size, size) && data[str.sh_offset + str.sh_size - 1] == 0) {
        // The count is the section size over the entry size, so 240 bytes of 24-byte entries gives
        // 10 symbols.
        out->symbols = {reinterpret_cast<const Elf64_Sym*>(data + s.sh_offset), s.sh_size / sizeof(Elf64_Sym),
                        reinterpret_cast<const char*>(data + str.sh_offset), str.sh_size};
      }
    }
    if (s.sh_type == SHT_NOTE && !out->hasBuildId) out->hasBuildId = findBuildId(data, size, s, out->buildId);
    if (s.sh_type == SHT_PROGBITS && haveNames && !out->hasText) {
      const Elf64_Shdr& names = sh[eh.e_shstrndx];
      static const char kText[] = ".text";
      // The comparison includes the terminating NUL, so ".text.startup" does not match, and the
      // name offset is bounded by the name table's size.
      if (s.sh_name <= names.sh_size && sizeof(kText) <= names.sh_size - s.sh_name &&
          memcmp(data + names.sh_offset + s.sh_name, kText, sizeof(kText)) == 0) {
        out->hasText = true;
        out->textAddress = s.sh_addr;
        out->textSize = s.sh_size;
      }
    }
  }
  // True even when none of the three was found; callers test the symbols pointer, hasText and
  // hasBuildId.
  return true;
}

}  // namespace zol
