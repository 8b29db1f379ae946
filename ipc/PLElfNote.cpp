/*
 * Finds a named note in an ELF64 little-endian file. It reads the file header, then the section
 * header table, then the section name table, then walks the notes of each section whose name
 * matches. Every offset and size taken from the file is checked against the fstat size before it
 * is read. The name table is capped at 1 MiB and a note section at 64 KiB, so a malformed file
 * cannot force large reads or reads out of range. All I/O goes through pread, so the descriptor's
 * own file offset is left untouched.
 */
#include "PLElfNote.h"

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

// Loops because pread may return fewer bytes than asked for. A zero return (end of file before
// `size` bytes) or an error fails the whole read, so a partly filled buffer is never reported as
// success.
bool ReadAt(int fd, off_t off, void* buf, size_t size) {
  auto* p = static_cast<char*>(buf);
  while (size > 0) {
    ssize_t n = pread(fd, p, size, off);
    if (n <= 0) return false;
    p += n;
    off += n;
    size -= size_t(n);
  }
  return true;
}

// Rounds up to a multiple of four, the padding used for note name and descriptor fields: 5 gives
// 8, 8 stays 8, 0 stays 0.
size_t Align4(size_t v) { return (v + 3) & ~size_t(3); }

}  // namespace

bool PLReadElfNote(int fd, const char* section, const char* owner, unsigned type,
                   std::string* value, std::string* error) {
  struct stat st;
  // fstat supplies the size that bounds every later offset; pipes, devices and other non-regular
  // files have no usable size and are refused.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = "not a regular file";
    return false;
  }
  const uint64_t file_size = uint64_t(st.st_size);
  Elf64_Ehdr eh;
  // The size test comes first so the header read cannot run past a short file; the fields are then
  // read straight into Elf64 structures with no byte swapping.
  if (file_size < sizeof eh || !ReadAt(fd, 0, &eh, sizeof eh) ||
      std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
      eh.e_ident[EI_DATA] != ELFDATA2LSB) {
    *error = "not an ELF64 little-endian file";
    return false;
  }
  // The table must fit in the file. The count times the entry size is computed in 64 bits and
  // compared with the space left after e_shoff, never added to it, so a huge offset cannot wrap.
  if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 || eh.e_shstrndx >= eh.e_shnum ||
      eh.e_shoff > file_size || uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr) > file_size - eh.e_shoff) {
    *error = "no usable section headers";
    return false;
  }
  std::vector<Elf64_Shdr> sh(eh.e_shnum);
  if (!ReadAt(fd, off_t(eh.e_shoff), sh.data(), sh.size() * sizeof(Elf64_Shdr))) {
    *error = "cannot read section headers";
    return false;
  }
  // SHT_NOBITS sections occupy no file bytes, so they never count as readable; the size test
  // subtracts rather than adds so offset plus size cannot overflow.
  auto in_file = [&](const Elf64_Shdr& s) {
    return s.sh_type != SHT_NOBITS && s.sh_offset <= file_size && s.sh_size <= file_size - s.sh_offset;
  };
  const Elf64_Shdr& strtab = sh[eh.e_shstrndx];
  if (!in_file(strtab) || strtab.sh_size > (1u << 20)) {
    *error = "bad section name table";
    return false;
  }
  // One extra zero byte after the table lets every strcmp below stop inside the buffer, even when
  // the last name lacks its NUL.
  std::vector<char> names(strtab.sh_size + 1, '\0');
  if (!ReadAt(fd, off_t(strtab.sh_offset), names.data(), strtab.sh_size)) {
    *error = "cannot read section names";
    return false;
  }
  // The note name size includes the terminating NUL, so a three-character owner must appear with
  // namesz 4.
  const size_t owner_len = std::strlen(owner) + 1;
  for (const Elf64_Shdr& s : sh) {
    // Sections are matched by name only and tried in header order; the first matching note wins,
    // but a matching section that fails the bounds check ends the search with an error.
    if (s.sh_name >= strtab.sh_size || std::strcmp(&names[s.sh_name], section) != 0) continue;
    if (!in_file(s) || s.sh_size > 64 * 1024) {
      *error = "bad note section";
      return false;
    }
    std::vector<unsigned char> data(s.sh_size);
    if (!ReadAt(fd, off_t(s.sh_offset), data.data(), data.size())) {
      *error = "cannot read note section";
      return false;
    }
    size_t pos = 0;
    // Each note is a 12-byte header (name size, descriptor size, type) followed by the name and
    // the descriptor, each padded to four bytes; fewer than 12 remaining bytes end this section.
    while (data.size() - pos >= 12) {
      uint32_t namesz, descsz, ntype;
      std::memcpy(&namesz, &data[pos], 4);
      std::memcpy(&descsz, &data[pos + 4], 4);
      std::memcpy(&ntype, &data[pos + 8], 4);
      pos += 12;
      const size_t name_span = Align4(namesz), desc_span = Align4(descsz);
      // Both padded spans must fit in what is left, tested by subtraction to avoid overflow. A
      // note that overruns ends the walk of this section only, and later sections with the same
      // name are still tried.
      if (namesz > data.size() || descsz > data.size() || name_span > data.size() - pos ||
          desc_span > data.size() - pos - name_span)
        break;
      const char* name = reinterpret_cast<const char*>(&data[pos]);
      const char* desc = reinterpret_cast<const char*>(&data[pos + name_span]);
      if (ntype == type && namesz == owner_len && std::memcmp(name, owner, owner_len) == 0) {
        // strnlen stops at descsz, so a descriptor without a NUL yields at most descsz bytes, and
        // one with an early NUL is cut there.
        value->assign(desc, strnlen(desc, descsz));
        return true;
      }
      pos += name_span + desc_span;
    }
  }
  *error = "no identity note";
  return false;
}
