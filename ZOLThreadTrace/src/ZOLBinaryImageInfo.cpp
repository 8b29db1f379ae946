/*
 * Reads identity and layout facts from a loaded image's in-memory header, handling both 64-bit ELF
 * and Mach-O headers. Each query first tries the ELF path through elfLayout, which finds the load
 * segment at file offset 0 and derives the load slide. Otherwise it falls back to walking Mach-O
 * load commands with findCommand. The global zol_firstCmdAfterHeader decides whether a header is a
 * Mach-O header it recognises. loadedBinaryImages and textSegmentRangeOfImage do not parse headers
 * for paths, names, UUIDs or sizes; they copy those from the current zol::ImageSnapshots record,
 * and only the architecture is read from the header.
 */
#include "ZOLThreadTraceMac/ZOLBinaryImageInfo.h"

#include <elf.h>

#include <cstdio>
#include <cstring>

#include "ImageSnapshot.h"
#include "ZOLThreadTraceMac/zol_backtrace.h"

namespace {

constexpr uint32_t kLcSegment = 0x1;
constexpr uint32_t kLcSegment64 = 0x19;
constexpr uint32_t kLcUuid = 0x1b;
// Upper bound on commands visited, so a corrupt command count cannot make the walk run on
// indefinitely.
constexpr uint32_t kMaxCommands = 4096;

// Unaligned-safe read of a T at a byte offset; memcpy avoids alignment and aliasing problems with
// header fields.
template <typename T>
T readAt(const void* base, size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, sizeof(T));
  return v;
}

bool isElf64(const void* header) {
  const auto* ident = static_cast<const unsigned char*>(header);
  return std::memcmp(ident, ELFMAG, SELFMAG) == 0 && ident[EI_CLASS] == ELFCLASS64;
}

// Calls f(commandPointer) for each Mach-O load command until it returns true.
template <typename F>
const uint8_t* findCommand(const void* header, F f) {
  const auto* cmd = static_cast<const uint8_t*>(::zol_firstCmdAfterHeader(header));
  if (!cmd) return nullptr;
  // Offsets 16 and 20 of the Mach-O header hold the command count and the total byte size of all
  // commands.
  const uint32_t ncmds = readAt<uint32_t>(header, 16);
  const uint32_t sizeofcmds = readAt<uint32_t>(header, 20);
  const uint8_t* end = cmd + sizeofcmds;
  // The walk stops at whichever comes first: the declared count, kMaxCommands, or too few bytes
  // left for an 8-byte command prefix.
  for (uint32_t i = 0; i < ncmds && i < kMaxCommands && cmd + 8 <= end; ++i) {
    if (f(cmd)) return cmd;
    const uint32_t size = readAt<uint32_t>(cmd, 4);
    // A command shorter than its own 8-byte prefix would make the pointer stall or go backwards,
    // so the walk ends there.
    if (size < 8) break;
    cmd += size;
  }
  return nullptr;
}

// slide is the runtime header address minus the header's link-time vaddr; adding it to any p_vaddr
// gives that segment's runtime address.
struct ElfLayout {
  uintptr_t slide = 0;
  uint64_t headerVaddr = 0;
  const Elf64_Phdr* phdr = nullptr;
  int phnum = 0;
};

bool elfLayout(const void* header, ElfLayout* out) {
  if (!isElf64(header)) return false;
  const auto* eh = static_cast<const Elf64_Ehdr*>(header);
  out->phdr = reinterpret_cast<const Elf64_Phdr*>(static_cast<const uint8_t*>(header) + eh->e_phoff);
  out->phnum = eh->e_phnum;
  bool found = false;
  // The header's vaddr is taken from the PT_LOAD segment that starts at file offset 0, since that
  // segment maps the ELF header itself.
  for (int i = 0; i < out->phnum; ++i)
    if (out->phdr[i].p_type == PT_LOAD && out->phdr[i].p_offset == 0) {
      out->headerVaddr = out->phdr[i].p_vaddr;
      found = true;
      break;
    }
  if (!found) return false;
  out->slide = reinterpret_cast<uintptr_t>(header) - out->headerVaddr;
  return true;
}

}  // namespace

// Formats 16 bytes as 36 uppercase hex characters in 8-4-4-4-12 groups; the 37-byte buffer leaves
// room for the terminating NUL.
std::string ZOLBinaryImageInfo::formatUuid(const uint8_t b[16]) {
  char text[37];
  std::snprintf(text, sizeof(text),
                "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

// For ELF this returns the program header table rather than a load command, and nullptr when
// e_phoff is zero.
const void* ZOLBinaryImageInfo::zol_firstCmdAfterHeader(const void* header) {
  if (!header) return nullptr;
  if (isElf64(header)) {
    const auto* eh = static_cast<const Elf64_Ehdr*>(header);
    return eh->e_phoff ? static_cast<const uint8_t*>(header) + eh->e_phoff : nullptr;
  }
  return ::zol_firstCmdAfterHeader(header);
}

// ELF size runs from the header vaddr to the end of the highest executable PT_LOAD, e.g. header at
// 0 with an executable segment at 0x1000 of 0x2000 bytes gives 0x3000. Mach-O size is the vmsize
// of the first __TEXT segment, and 0 when none is found.
uint64_t ZOLBinaryImageInfo::segmentSizeOfImage(const void* header) {
  if (!header) return 0;
  ElfLayout elf;
  if (elfLayout(header, &elf)) {
    uint64_t end = 0;
    for (int i = 0; i < elf.phnum; ++i) {
      const Elf64_Phdr& ph = elf.phdr[i];
      if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X) && ph.p_vaddr + ph.p_memsz > end)
        end = ph.p_vaddr + ph.p_memsz;
    }
    return end > elf.headerVaddr ? end - elf.headerVaddr : 0;
  }
  uint64_t size = 0;
  findCommand(header, [&](const uint8_t* cmd) {
    const uint32_t type = readAt<uint32_t>(cmd, 0);
    if (type != kLcSegment64 && type != kLcSegment) return false;
    // Segment names are 16-byte fields that need not be NUL-terminated, hence the bounded compare.
    if (std::strncmp(reinterpret_cast<const char*>(cmd + 8), "__TEXT", 16) != 0) return false;
    size = type == kLcSegment64 ? readAt<uint64_t>(cmd, 32) : readAt<uint32_t>(cmd, 28);
    return true;
  });
  return size;
}

std::optional<std::string> ZOLBinaryImageInfo::uuidOfImage(const void* header) {
  if (!header) return std::nullopt;
  ElfLayout elf;
  if (elfLayout(header, &elf)) {
    for (int i = 0; i < elf.phnum; ++i) {
      const Elf64_Phdr& ph = elf.phdr[i];
      if (ph.p_type != PT_NOTE) continue;
      uintptr_t p = elf.slide + ph.p_vaddr;
      const uintptr_t end = p + ph.p_memsz;
      while (p + sizeof(Elf64_Nhdr) <= end) {
        const auto* note = reinterpret_cast<const Elf64_Nhdr*>(p);
        const uintptr_t name = p + sizeof(Elf64_Nhdr);
        // Note name and descriptor fields are each padded to a multiple of 4 bytes; a name size of
        // 4 stays 4, and 5 rounds to 8.
        const uintptr_t desc = name + ((note->n_namesz + 3u) & ~3u);
        // A note whose descriptor would run past the segment ends the scan of that segment.
        if (desc + note->n_descsz > end) break;
        if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 &&
            std::memcmp(reinterpret_cast<const void*>(name), "GNU", 4) == 0 && note->n_descsz > 0) {
          uint8_t bytes[16] = {};
          // Build IDs longer than 16 bytes are truncated and shorter ones are zero-padded, so the
          // result always fits the UUID format.
          std::memcpy(bytes, reinterpret_cast<const void*>(desc), note->n_descsz < 16 ? note->n_descsz : 16);
          return formatUuid(bytes);
        }
        p = desc + ((note->n_descsz + 3u) & ~3u);
      }
    }
    return std::nullopt;
  }
  const uint8_t* cmd = findCommand(header, [](const uint8_t* c) {
    // A UUID command must be at least 24 bytes: the 8-byte prefix plus the 16 UUID bytes read from
    // offset 8.
    return readAt<uint32_t>(c, 0) == kLcUuid && readAt<uint32_t>(c, 4) >= 24;
  });
  if (!cmd) return std::nullopt;
  return formatUuid(cmd + 8);
}

std::string ZOLBinaryImageInfo::architectureOfImage(const void* header) {
  if (!header) return "unknown";
  const auto* ident = static_cast<const unsigned char*>(header);
  // Any ELF class is accepted here; e_machine sits at the same offset in 32- and 64-bit headers.
  if (std::memcmp(ident, ELFMAG, SELFMAG) == 0) {
    switch (readAt<uint16_t>(header, offsetof(Elf64_Ehdr, e_machine))) {
      case EM_X86_64: return "x86_64";
      case EM_386: return "i386";
      case EM_AARCH64: return "arm64";
      case EM_ARM: return "arm";
      default: return "unknown";
    }
  }
  if (!::zol_firstCmdAfterHeader(header)) return "unknown";
  const uint32_t magic = readAt<uint32_t>(header, 0);
  uint32_t cputype = readAt<uint32_t>(header, 4);
  // These two magic values mean the header was written in the opposite byte order, so the CPU type
  // is swapped before matching.
  if (magic == 0xCEFAEDFE || magic == 0xCFFAEDFE) cputype = __builtin_bswap32(cputype);
  switch (cputype) {
    case 7: return "i386";
    case 0x1000007: return "x86_64";
    case 12: return "arm";
    case 0x100000C: return "arm64";
    default: return "unknown";
  }
}

// Returns a default-constructed range when the index has no record or the record's text start is
// zero.
ZOLBinaryImageTextSegmentRange ZOLBinaryImageInfo::textSegmentRangeOfImage(uint32_t imageIndex) {
  ZOLBinaryImageTextSegmentRange range;
  const zol::ImageRecord* image = zol::ImageSnapshots::current().at(imageIndex);
  if (image && image->textStart) {
    range.start = image->textStart;
    range.end = image->textEnd;
  }
  return range;
}

std::vector<ZOLBinaryImageInfo> ZOLBinaryImageInfo::loadedBinaryImages() {
  std::vector<ZOLBinaryImageInfo> list;
  const zol::ImageSnapshot& snap = zol::ImageSnapshots::current();
  list.reserve(snap.count);
  for (uint32_t i = 0; i < snap.count; ++i) {
    const zol::ImageRecord* image = snap.images[i];
    // Records without a name are left out of the list.
    if (!image->name || !*image->name) continue;
    ZOLBinaryImageInfo info;
    info.imagePath = image->path;
    info.imageName = image->name;
    if (image->hasUuid) info.imageUuid = formatUuid(image->uuid);
    info.imageArch = architectureOfImage(reinterpret_cast<const void*>(image->header));
    info.imageBase = image->header;
    // Size is the text size from the snapshot, which the formatter uses as the address span of the
    // image.
    info.imageSize = image->textSize;
    list.push_back(std::move(info));
  }
  return list;
}
