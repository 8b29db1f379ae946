// The ELF file reader on crafted files and on randomly damaged copies of a
// real executable (run under ASan to catch reads outside the buffer).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "ElfFileTables.h"

namespace {

// Reads the whole file into 64-bit words so the bytes start 8-byte aligned, with one spare zero
// word past the rounded size; a 13-byte file gives (13+7)/8+1 = 3 words, and bytes 13 to 23 stay
// zero. The size written out is the real byte count, not the buffer size.
std::vector<uint64_t> load(const std::string& path, size_t* size) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  *size = bytes.size();
  std::vector<uint64_t> aligned((bytes.size() + 7) / 8 + 1);
  if (!bytes.empty()) std::memcpy(aligned.data(), bytes.data(), bytes.size());
  return aligned;
}

// Joins the PELLUM_SOURCE_DIR environment variable with the ELF corpus directory, so that variable
// must be set when the tests run.
std::string corpus(const char* name) {
  return std::string(std::getenv("PELLUM_SOURCE_DIR")) + "/tests/zol/corpus/elf/" + name;
}

bool parseFile(const char* name, zol::ElfFileTables* out) {
  size_t size = 0;
  // The parsed tables point into this buffer, so it must outlive the call; each parseFile call
  // replaces it, which leaves tables from any earlier call pointing at freed memory.
  static std::vector<uint64_t> keep;  // tables point into the buffer
  keep = load(corpus(name), &size);
  return zol::parseElfFileTables(reinterpret_cast<const uint8_t*>(keep.data()), size, out);
}

TEST(ZolElfFile, CraftedFiles) {
  zol::ElfFileTables t;
  ASSERT_TRUE(parseFile("valid.elf", &t));
  ASSERT_NE(t.symbols.symbols, nullptr);
  EXPECT_EQ(t.symbols.nsyms, 3u);
  EXPECT_STREQ(t.symbols.strings + t.symbols.symbols[1].st_name, "known_top");
  EXPECT_STREQ(t.symbols.strings + t.symbols.symbols[2].st_name, "static_fn");
  EXPECT_TRUE(t.hasText);
  EXPECT_EQ(t.textAddress, 0x1000u);
  EXPECT_EQ(t.textSize, 0x100u);
  ASSERT_TRUE(t.hasBuildId);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(t.buildId[i], i);
  // 0x1048 is expected to resolve to entry 2, static_fn, rather than known_top.
  EXPECT_EQ(zol_findBestMatchSymbolForAddress(0x1048, t.symbols.symbols, t.symbols.nsyms), &t.symbols.symbols[2]);

  struct Case {
    const char* file;
    bool parses, symbols, text, buildId;
  };
  // Each row gives whether the parse succeeds and whether the symbols, text and build id are
  // found. A broken symbol table drops only the symbols, while damage to the header or section
  // table fails the whole parse.
  const Case cases[] = {
      {"no-note.elf", true, true, true, false},
      {"bad-symtab-link.elf", true, false, true, true},
      {"strtab-without-nul.elf", true, false, true, true},
      {"shoff-past-end.elf", false, false, false, false},
      {"shnum-too-big.elf", false, false, false, false},
      {"symtab-offset-past-end.elf", true, false, true, true},
      {"no-text.elf", true, true, false, true},
      {"truncated.elf", false, false, false, false},
      {"not-elf.bin", false, false, false, false},
  };
  for (const Case& c : cases) {
    zol::ElfFileTables r;
    EXPECT_EQ(parseFile(c.file, &r), c.parses) << c.file;
    // These checks also run when parsing fails, so a failed parse must leave every table marked as
    // absent.
    EXPECT_EQ(r.symbols.symbols != nullptr, c.symbols) << c.file;
    EXPECT_EQ(r.hasText, c.text) << c.file;
    EXPECT_EQ(r.hasBuildId, c.buildId) << c.file;
  }
}

TEST(ZolElfFile, DamagedCopiesOfARealExecutable) {
  size_t size = 0;
  const std::vector<uint64_t> original = load("/proc/self/exe", &size);
  ASSERT_GT(size, 4096u);
  zol::ElfFileTables t;
  ASSERT_TRUE(zol::parseElfFileTables(reinterpret_cast<const uint8_t*>(original.data()), size, &t));
  ASSERT_NE(t.symbols.symbols, nullptr);

  Elf64_Ehdr eh;
  std::memcpy(&eh, original.data(), sizeof(eh));
  // The section table offset comes from the undamaged header, so flips can still be aimed at the
  // section headers after the ELF header itself has been damaged.
  const size_t sectionTable = eh.e_shoff;
  // One working copy whose damage is undone after each round; truncated
  // rounds get their own exact-size copy so reads past the end are caught.
  std::vector<uint64_t> work = original;
  auto* bytes = reinterpret_cast<uint8_t*>(work.data());
  // A fixed seed damages the same bytes on every run, so any failure can be repeated.
  std::mt19937_64 random(20261213);
#ifdef PELLUM_SANITIZER_BUILD
  constexpr int kRounds = 600;
#else
  constexpr int kRounds = 3000;
#endif
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::pair<size_t, uint8_t>> undo;
    // Between 1 and 8 bytes are changed in each round.
    const int flips = 1 + static_cast<int>(random() % 8);
    for (int f = 0; f < flips; ++f) {
      size_t at;
      // A third of the flips land in the 64-byte ELF64 header, a third between the section header
      // table and the end of the file, and the rest anywhere.
      switch (random() % 3) {
        case 0: at = random() % 64; break;                                  // ELF header
        case 1: at = sectionTable + random() % (size - sectionTable); break;  // section headers
        default: at = random() % size; break;
      }
      // The byte is saved before it is overwritten. Undoing in reverse order restores the oldest
      // saved value last, so a byte hit twice ends up back at its original value.
      undo.emplace_back(at, bytes[at]);
      bytes[at] = static_cast<uint8_t>(random());
    }
    const bool truncate = round % 10 == 0;
    // Every tenth round (0, 10, 20, ...) cuts the file to a random length in [0, size).
    const size_t length = truncate ? random() % size : size;
    std::vector<uint64_t> shortCopy;
    const uint8_t* data = bytes;
    if (truncate) {
      // Unlike the buffers from load, this copy has no spare word, so ASan catches reads past the
      // rounded-up length.
      shortCopy.resize((length + 7) / 8);
      std::memcpy(shortCopy.data(), bytes, length);
      data = reinterpret_cast<const uint8_t*>(shortCopy.data());
    }
    zol::ElfFileTables r;
    if (zol::parseElfFileTables(data, length, &r) && r.symbols.symbols) {
      // Every name lies inside the buffer.
      const auto* strings = reinterpret_cast<const uint8_t*>(r.symbols.strings);
      ASSERT_GE(strings, data);
      ASSERT_LE(strings + r.symbols.strsize, data + length);
      // The last byte of the string table must be NUL, so that strlen on any name stops inside the
      // buffer; this also needs strsize to be at least 1.
      ASSERT_EQ(strings[r.symbols.strsize - 1], 0);
      ASSERT_LE(reinterpret_cast<const uint8_t*>(r.symbols.symbols + r.symbols.nsyms), data + length);
    }
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) bytes[it->first] = it->second;
  }
}

}  // namespace
