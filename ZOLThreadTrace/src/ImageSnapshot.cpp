/*
 * Builds snapshots of the images the loader has mapped, one ImageRecord per image. Each record
 * holds its load segments, build id, dynamic symbols or the file's .symtab (mapped from disk or
 * from a detached debug file), a .text range, the .eh_frame_hdr search table and an address-sorted
 * symbol index. A registry keyed by load base, program-header address and path hands back an
 * existing record when an image is still loaded, so rebuilds reuse records. Snapshots are
 * published through an atomic pointer and are never freed. refresh rebuilds only when the loader's
 * add and remove counters changed, and current calls it only while no thread is parked.
 */
#include "ImageSnapshot.h"

#include <fcntl.h>
#include <link.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <climits>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "ElfFileTables.h"
#include "ThreadParker.h"

namespace zol {
namespace {

constexpr uint32_t kNoteGnuBuildId = 3;

// Reads notes from mapped memory and stops at the first note whose descriptor would pass the
// segment end. buildIdSize is set to n_descsz when that is below buildId's capacity, and to 0
// otherwise.
bool readBuildIdNotes(uintptr_t begin, uint64_t size, ImageRecord& rec) {
  uint8_t* out = rec.uuid;
  uintptr_t p = begin;
  const uintptr_t end = begin + size;
  auto align4 = [](uint64_t v) { return (v + 3) & ~uint64_t(3); };
  while (p + sizeof(Elf64_Nhdr) <= end) {
    const auto* note = reinterpret_cast<const Elf64_Nhdr*>(p);
    const uintptr_t name = p + sizeof(Elf64_Nhdr);
    const uintptr_t desc = name + align4(note->n_namesz);
    if (desc + note->n_descsz > end) break;
    if (note->n_type == kNoteGnuBuildId && note->n_namesz == 4 &&
        memcmp(reinterpret_cast<const char*>(name), "GNU", 4) == 0 && note->n_descsz > 0) {
      memset(out, 0, 16);
      memcpy(out, reinterpret_cast<const void*>(desc), note->n_descsz < 16 ? note->n_descsz : 16);
      rec.buildIdSize = note->n_descsz < sizeof(rec.buildId) ? note->n_descsz : 0;
      memcpy(rec.buildId, reinterpret_cast<const void*>(desc), rec.buildIdSize);
      return true;
    }
    p = desc + align4(note->n_descsz);
  }
  return false;
}

// A GNU hash table has no symbol count. The largest bucket value is taken, then its chain is
// walked until an entry with the low bit set ends it. For example, with symoffset 5 and a highest
// bucket of 9, if chain[4] is even and chain[5] is odd, the last symbol is 10 and the count is 11.
uint64_t gnuHashSymbolCount(const uint32_t* table) {
  const uint32_t nbuckets = table[0];
  const uint32_t symoffset = table[1];
  const uint32_t bloomSize = table[2];
  const auto* buckets = reinterpret_cast<const uint32_t*>(
      reinterpret_cast<const uint64_t*>(table + 4) + bloomSize);
  const uint32_t* chain = buckets + nbuckets;
  uint32_t last = 0;
  for (uint32_t i = 0; i < nbuckets; ++i)
    if (buckets[i] > last) last = buckets[i];
  if (last < symoffset) return symoffset;
  while ((chain[last - symoffset] & 1u) == 0) ++last;
  return uint64_t(last) + 1;
}

// With slide 0x7f0000000000, a stored value of 0x3a0 is below the slide and becomes
// 0x7f00000003a0, while an already relocated pointer is left alone.
void readDynamicSymbols(ImageRecord& rec, uintptr_t dynamicAddress) {
  // glibc relocates these entries in place for ordinary objects, but not for
  // read-only dynamic sections (the vDSO); relocate what still looks relative.
  auto fix = [&](uint64_t v) -> uintptr_t { return v < rec.slide ? v + rec.slide : v; };
  uintptr_t symtab = 0, strtab = 0, hash = 0, gnuHash = 0;
  uint64_t strsz = 0;
  for (const auto* d = reinterpret_cast<const Elf64_Dyn*>(dynamicAddress); d->d_tag != DT_NULL; ++d) {
    switch (d->d_tag) {
      case DT_SYMTAB: symtab = fix(d->d_un.d_ptr); break;
      case DT_STRTAB: strtab = fix(d->d_un.d_ptr); break;
      case DT_STRSZ: strsz = d->d_un.d_val; break;
      case DT_HASH: hash = fix(d->d_un.d_ptr); break;
      case DT_GNU_HASH: gnuHash = fix(d->d_un.d_ptr); break;
      default: break;
    }
  }
  if (!symtab || !strtab) return;
  uint64_t count = 0;
  // DT_HASH stores nchain, which equals the number of symbols, as its second word.
  if (hash)
    count = reinterpret_cast<const uint32_t*>(hash)[1];
  else if (gnuHash)
    count = gnuHashSymbolCount(reinterpret_cast<const uint32_t*>(gnuHash));
  if (!count) return;
  rec.dynamicSymbols = {reinterpret_cast<const Elf64_Sym*>(symtab), count,
                        reinterpret_cast<const char*>(strtab), strsz};
}

// Maps an ELF file read-only and parses its section tables. The mapping is
// returned for the caller to keep or unmap; null when the file is unusable.
const uint8_t* mapElfFile(const char* path, size_t* size, ElfFileTables* tables) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(sizeof(Elf64_Ehdr))) {
    close(fd);
    return nullptr;
  }
  *size = static_cast<size_t>(st.st_size);
  // A private read-only mapping stays valid after the descriptor is closed.
  void* map = mmap(nullptr, *size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return nullptr;
  // On parse failure the mapping is released here, so a null result never leaves anything for the
  // caller to unmap.
  if (!parseElfFileTables(static_cast<const uint8_t*>(map), *size, tables)) {
    munmap(map, *size);
    return nullptr;
  }
  return static_cast<const uint8_t*>(map);
}

// A file whose build id differs from the loaded image's (replaced on disk
// since it was loaded) does not describe the image.
bool sameBuild(const ImageRecord& rec, const ElfFileTables& tables) {
  // True unless both sides carry a build id and the ids differ; a missing id on either side counts
  // as a match.
  return !(rec.hasUuid && tables.hasBuildId && memcmp(rec.uuid, tables.buildId, 16) != 0);
}

// The detached symbol file of an image (Debian's -dbg packages), found by
// its build id; it must carry the same build id.
void readDebugFileSymbols(ImageRecord& rec) {
  // The first byte becomes a directory and the rest the file name: bytes ab cd ef give
  // "/usr/lib/debug/.build-id/ab/cdef.debug". At least 2 bytes keep both parts non-empty.
  if (rec.buildIdSize < 2) return;
  static const char kDigits[] = "0123456789abcdef";
  std::string path = "/usr/lib/debug/.build-id/";
  for (uint32_t i = 0; i < rec.buildIdSize; ++i) {
    if (i == 1) path += '/';
    path += kDigits[rec.buildId[i] >> 4];
    path += kDigits[rec.buildId[i] & 15];
  }
  path += ".debug";
  size_t size = 0;
  ElfFileTables tables;
  const uint8_t* map = mapElfFile(path.c_str(), &size, &tables);
  if (!map) return;
  // Unlike the image's own file, a detached file without a build id is rejected.
  if (tables.hasBuildId && sameBuild(rec, tables) && tables.symbols.symbols) {
    rec.fileSymbols = tables.symbols;
    return;
  }
  munmap(const_cast<uint8_t*>(map), size);
}

// Maps the image's file read-only to reach its .symtab (static functions) and
// its .text section header; an image file without .symtab takes it from its
// detached symbol file. Mappings that hold symbols are kept for the
// process's life.
void readFileTables(ImageRecord& rec) {
  // Names that are not absolute paths are not opened.
  if (!rec.path || rec.path[0] != '/') return;
  size_t size = 0;
  ElfFileTables tables;
  const uint8_t* map = mapElfFile(rec.path, &size, &tables);
  bool keep = false;
  if (map && sameBuild(rec, tables)) {
    if (tables.symbols.symbols) {
      rec.fileSymbols = tables.symbols;
      keep = true;
    }
    if (tables.hasText) {
      // The link-time .text address plus the load bias gives the runtime start.
      rec.textStart = rec.slide + tables.textAddress;
      rec.textEnd = rec.textStart + tables.textSize;
    }
  }
  if (map && !keep) munmap(const_cast<uint8_t*>(map), size);
  // The detached file is looked up only when the image's own file gave no symbols.
  if (!rec.fileSymbols.symbols) readDebugFileSymbols(rec);
}

// Size of a fixed-size pointer encoding of .eh_frame_hdr; 0 for the
// variable-length and unknown ones.
unsigned encodedSize(uint8_t encoding) {
  // Only the low nibble decides the stored size; the high nibble's base (pc- or data-relative)
  // does not change it.
  switch (encoding & 0x0f) {
    case 0x00: return 8;  // absolute pointer
    case 0x02: case 0x0a: return 2;
    case 0x03: case 0x0b: return 4;
    case 0x04: case 0x0c: return 8;
    default: return 0;
  }
}

// Reads the header of .eh_frame_hdr: version 1, a search table of
// (start, FDE) pairs of data-relative signed 32-bit values.
void readEhFrameHeader(ImageRecord& rec, uintptr_t hdr, uint64_t size) {
  if (size < 4) return;
  const auto* bytes = reinterpret_cast<const uint8_t*>(hdr);
  const uint8_t version = bytes[0], framePtrEnc = bytes[1], countEnc = bytes[2], tableEnc = bytes[3];
  constexpr uint8_t kOmit = 0xff, kDatarelSdata4 = 0x3b;
  // Only the data-relative signed 4-byte search table is accepted, the layout the walker hands to
  // libunwind.
  if (version != 1 || countEnc == kOmit || tableEnc != kDatarelSdata4) return;
  const unsigned framePtrSize = framePtrEnc == kOmit ? 0 : encodedSize(framePtrEnc);
  const unsigned countSize = encodedSize(countEnc);
  if ((framePtrEnc != kOmit && framePtrSize == 0) || countSize == 0) return;
  // With a 4-byte frame pointer encoding the count starts at offset 8, and with a 4-byte count the
  // table then starts at 12.
  const uint64_t countOffset = 4 + framePtrSize;
  if (countOffset + countSize > size) return;
  uint64_t count = 0;
  memcpy(&count, bytes + countOffset, countSize);  // little-endian
  // Each table pair takes 8 bytes, so 100 entries need 800 bytes after the count.
  if (count == 0 || count > (size - countOffset - countSize) / 8) return;
  rec.ehFrameHdr = hdr;
  rec.ehTable = hdr + countOffset + countSize;
  rec.ehFdeCount = count;
}

// Builds candidate symbol indices sorted by address and, beside them, a running maximum of symbol
// ends (a size of 0 counts as 1 byte). symbolContaining uses these to binary-search and then step
// back only while an earlier symbol can still reach the address. Indices are stored as 32 bits,
// hence the count limit. Both arrays live as long as the record.
void buildSymbolOrder(ImageRecord& rec) {
  const zol_symtab_command* table = rec.primarySymbols();
  if (!table || table->nsyms == 0 || table->nsyms > UINT32_MAX) return;
  std::vector<uint32_t> order;
  for (uint64_t i = 0; i < table->nsyms; ++i)
    if (isSymbolCandidate(table->symbols[i])) order.push_back(static_cast<uint32_t>(i));
  if (order.empty()) return;
  const Elf64_Sym* syms = table->symbols;
  std::stable_sort(order.begin(), order.end(),
                   [syms](uint32_t a, uint32_t b) { return syms[a].st_value < syms[b].st_value; });
  auto* sorted = new uint32_t[order.size()];
  auto* reach = new uint64_t[order.size()];
  uint64_t highest = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    const Elf64_Sym& sym = syms[order[i]];
    const uint64_t end = sym.st_value + (sym.st_size ? sym.st_size : 1);
    if (end > highest) highest = end;
    sorted[i] = order[i];
    reach[i] = highest;
  }
  rec.symbolOrder = sorted;
  rec.symbolReach = reach;
  rec.symbolOrderCount = static_cast<uint32_t>(order.size());
}

// Keeps at most 16 PT_LOAD segments. The segment with file offset 0 maps the ELF header; otherwise
// the first load's address rounded down to a page is used.
ImageRecord* makeRecord(const dl_phdr_info* info, const char* path) {
  auto* rec = new ImageRecord();
  rec->path = strdup(path);
  const char* slash = strrchr(rec->path, '/');
  rec->name = slash ? slash + 1 : rec->path;
  rec->slide = info->dlpi_addr;
  uintptr_t headerVaddr = UINTPTR_MAX;
  uint64_t execEnd = 0;
  uintptr_t dynamicAddress = 0;
  uintptr_t ehHeader = 0;
  uint64_t ehHeaderSize = 0;
  uint64_t execStart = UINT64_MAX;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type == PT_LOAD) {
      if (rec->loadCount < 16) rec->loads[rec->loadCount++] = {ph.p_vaddr, ph.p_memsz, ph.p_flags};
      if (ph.p_offset == 0) headerVaddr = ph.p_vaddr;
      if ((ph.p_flags & PF_X) && ph.p_vaddr + ph.p_memsz > execEnd) execEnd = ph.p_vaddr + ph.p_memsz;
      if ((ph.p_flags & PF_X) && ph.p_vaddr < execStart) execStart = ph.p_vaddr;
    } else if (ph.p_type == PT_GNU_EH_FRAME) {
      ehHeader = rec->slide + ph.p_vaddr;
      ehHeaderSize = ph.p_memsz;
    } else if (ph.p_type == PT_NOTE && !rec->hasUuid) {
      rec->hasUuid = readBuildIdNotes(rec->slide + ph.p_vaddr, ph.p_memsz, *rec);
    } else if (ph.p_type == PT_DYNAMIC) {
      dynamicAddress = rec->slide + ph.p_vaddr;
    }
  }
  if (headerVaddr == UINTPTR_MAX && rec->loadCount > 0) headerVaddr = rec->loads[0].vaddr & ~uint64_t(0xfff);
  if (headerVaddr != UINTPTR_MAX) {
    rec->header = rec->slide + headerVaddr;
    const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(rec->header);
    if (memcmp(eh->e_ident, ELFMAG, SELFMAG) == 0) {
      rec->machine = eh->e_machine;
      rec->elfClass = eh->e_ident[EI_CLASS];
    }
    // textSize runs from the header to the end of the highest executable segment.
    if (execEnd > headerVaddr) rec->textSize = execEnd - headerVaddr;
  }
  if (dynamicAddress) readDynamicSymbols(*rec, dynamicAddress);
  if (execStart < execEnd) {
    rec->execStart = rec->slide + execStart;
    rec->execEnd = rec->slide + execEnd;
  }
  // The search table is parsed only when it lies wholly inside a readable load segment.
  if (ehHeader && rec->readable(ehHeader, ehHeaderSize)) readEhFrameHeader(*rec, ehHeader, ehHeaderSize);
  readFileTables(*rec);
  buildSymbolOrder(*rec);
  // Without a .text section header, the first executable load segment serves as the text range.
  if (!rec->textStart) {
    for (int i = 0; i < rec->loadCount; ++i)
      if (rec->loads[i].flags & PF_X) {
        rec->textStart = rec->slide + rec->loads[i].vaddr;
        rec->textEnd = rec->textStart + rec->loads[i].memsz;
        break;
      }
  }
  return rec;
}

struct Builder {
  std::vector<const ImageRecord*> images;
  // Records are created once per (load base, program headers, path) and reused by later rebuilds,
  // so pointers held in older snapshots stay valid.
  std::map<std::tuple<uintptr_t, uintptr_t, std::string>, ImageRecord*>* registry;
  std::string exePath;
  bool first = true;
};

int collect(dl_phdr_info* info, size_t, void* data) {
  auto* b = static_cast<Builder*>(data);
  std::string path = info->dlpi_name ? info->dlpi_name : "";
  // The loader lists the main program first with an empty name, so it is given the path of
  // /proc/self/exe.
  if (path.empty() && b->first) path = b->exePath;
  b->first = false;
  if (path.empty()) return 0;  // an image without a name is left out
  auto key = std::make_tuple(info->dlpi_addr, reinterpret_cast<uintptr_t>(info->dlpi_phdr), path);
  auto it = b->registry->find(key);
  ImageRecord* rec;
  if (it != b->registry->end()) {
    rec = it->second;
  } else {
    rec = makeRecord(info, path.c_str());
    b->registry->emplace(key, rec);
  }
  b->images.push_back(rec);
  return 0;
}

struct Counters {
  unsigned long long adds = 0, subs = 0;
};

// Stops after the first entry by returning 1. The counters are read only when the callback's size
// argument shows the structure includes them.
int readCounters(dl_phdr_info* info, size_t size, void* data) {
  auto* c = static_cast<Counters*>(data);
  if (size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof(info->dlpi_subs)) {
    c->adds = info->dlpi_adds;
    c->subs = info->dlpi_subs;
  }
  return 1;
}

const ImageSnapshot kEmpty{};
std::atomic<const ImageSnapshot*> g_current{nullptr};
// Starting at the all-ones value makes the first comparison in refresh differ.
std::atomic<unsigned long long> g_adds{~0ull}, g_subs{~0ull};
std::mutex g_buildMutex;

void rebuild(const Counters& seen) {
  static auto* registry = new std::map<std::tuple<uintptr_t, uintptr_t, std::string>, ImageRecord*>();
  Builder b;
  b.registry = registry;
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n > 0) b.exePath.assign(exe, static_cast<size_t>(n));
  dl_iterate_phdr(collect, &b);
  // At least one slot is allocated, so an empty list still yields a valid array.
  auto** images = new const ImageRecord*[b.images.size() ? b.images.size() : 1];
  for (size_t i = 0; i < b.images.size(); ++i) images[i] = b.images[i];
  auto* snap = new ImageSnapshot();
  snap->count = static_cast<uint32_t>(b.images.size());
  snap->images = images;
  // Older snapshots stay valid for readers that still hold them.
  g_current.store(snap, std::memory_order_release);
  // The counters are stored after the snapshot is published, so a concurrent reader never sees new
  // counters with an old snapshot.
  g_adds.store(seen.adds);
  g_subs.store(seen.subs);
}

}  // namespace

// True when the address, minus the load bias, falls in [vaddr, vaddr + memsz) of any kept load
// segment, readable or not.
bool ImageRecord::contains(uintptr_t address) const {
  if (address < slide) return false;
  const uint64_t rel = address - slide;
  for (int i = 0; i < loadCount; ++i)
    if (loads[i].vaddr <= rel && rel < loads[i].vaddr + loads[i].memsz) return true;
  return false;
}

const Elf64_Sym* ImageRecord::symbolContaining(uint64_t relative) const {
  const zol_symtab_command* table = primarySymbols();
  if (!table || !symbolOrder) return nullptr;
  // First position whose symbol starts above the address.
  uint32_t low = 0, high = symbolOrderCount;
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    if (table->symbols[symbolOrder[mid]].st_value <= relative)
      low = mid + 1;
    else
      high = mid;
  }
  // Example: A at 0x100 with size 0x50 and B at 0x120 with size 0x10 both reach 0x150. For 0x140,
  // the search stops past B. B lies 0x20 away, beyond its size, so the walk steps back to A, which
  // at 0x40 away is within its 0x50 and is returned.
  for (uint32_t i = low; i-- > 0;) {
    if (symbolReach[i] <= relative) break;  // nothing at or below i reaches the address
    const Elf64_Sym& sym = table->symbols[symbolOrder[i]];
    const uint64_t distance = relative - sym.st_value;
    if (sym.st_size ? distance < sym.st_size : distance == 0) return &sym;
  }
  return nullptr;
}

// Only readable segments count, and the whole range must fit. For a segment at 0x1000 with memsz
// 0x100, offset 0xf8 passes with size 8 but fails with size 9. The segment bounds are returned so
// that callers can read later addresses from it without asking again.
bool ImageRecord::readable(uintptr_t address, size_t size, uintptr_t* begin, uintptr_t* end) const {
  if (address < slide) return false;
  const uint64_t rel = address - slide;
  for (int i = 0; i < loadCount; ++i)
    if ((loads[i].flags & PF_R) && loads[i].vaddr <= rel && rel - loads[i].vaddr <= loads[i].memsz &&
        size <= loads[i].memsz - (rel - loads[i].vaddr)) {
      if (begin) *begin = slide + loads[i].vaddr;
      if (end) *end = slide + loads[i].vaddr + loads[i].memsz;
      return true;
    }
  return false;
}

// The file's .symtab is preferred because it also lists static functions that the dynamic table
// leaves out.
const zol_symtab_command* ImageRecord::primarySymbols() const {
  if (fileSymbols.symbols) return &fileSymbols;
  if (dynamicSymbols.symbols) return &dynamicSymbols;
  return nullptr;
}

// Linear scan in loader order; the first image whose segments contain the address wins.
uint32_t ImageSnapshot::indexContaining(uintptr_t address) const {
  for (uint32_t i = 0; i < count; ++i)
    if (images[i]->contains(address)) return i;
  return ZOL_IMAGE_INDEX_NONE;
}

void ImageSnapshots::refresh() {
  std::lock_guard<std::mutex> lock(g_buildMutex);
  Counters seen;
  dl_iterate_phdr(readCounters, &seen);
  // The counters are read under the build lock, and a snapshot is rebuilt only when one is missing
  // or the loader added or removed an image since the last build.
  if (g_current.load() && seen.adds == g_adds.load() && seen.subs == g_subs.load()) return;
  rebuild(seen);
}

const ImageSnapshot& ImageSnapshots::current() {
  // Refreshing calls dl_iterate_phdr, so it is skipped while any thread is parked. The last
  // published snapshot is returned in that case, or an empty one before the first build.
  if (ThreadParker::parkedCount() == 0) refresh();
  const ImageSnapshot* snap = g_current.load(std::memory_order_acquire);
  return snap ? *snap : kEmpty;
}

}  // namespace zol
