// Loaded images, symbol lookup and the header parsers.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "ZOLThreadTraceMac/ZOLThreadTraceMac.h"
#include "zol_known_frames.h"

namespace {

// readlink does not add a terminator; the zeroed buffer and the size minus one keep the result
// terminated. A failed readlink gives an empty string.
std::string selfExe() {
  char exe[4096] = {};
  if (readlink("/proc/self/exe", exe, sizeof(exe) - 1) <= 0) return {};
  return exe;
}

uintptr_t addressOf(void (*f)(KnownSpin*)) { return reinterpret_cast<uintptr_t>(f); }

// Runs the command through the shell and returns everything it prints. Output is read in 512-byte
// pieces and joined, so long lines stay whole; if popen fails, the result is empty.
std::string shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof(buf), p)) out += buf;
    pclose(p);
  }
  return out;
}

TEST(ZolImages, SymbolicatesAnAddressInsideAKnownFunction) {
  const uintptr_t top = addressOf(&known_top);
  Dl_info loader;
  // dladdr from the system loader is the reference for the base that zol should report.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(top), &loader), 0);

  zol_address_info info;
  ASSERT_TRUE(zol_symbolicateAddress(top + 5, &info));
  EXPECT_EQ(std::string(info.dli_fname), selfExe());
  EXPECT_EQ(info.dli_fbase, loader.dli_fbase);
  ASSERT_NE(info.dli_sname, nullptr);
  EXPECT_STREQ(info.dli_sname, "known_top");
  // dli_saddr is the start of the symbol, not the queried address top + 5.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(info.dli_saddr), top);

  // A static function is only in the file's own symbol table.
  ASSERT_TRUE(callKnownStatic());
  ASSERT_TRUE(zol_symbolicateAddress(knownStaticFunctionAddress(), &info));
  ASSERT_NE(info.dli_sname, nullptr);
  // Only a substring is checked, because a C++ function in an unnamed namespace is stored under a
  // mangled name.
  EXPECT_NE(std::string(info.dli_sname).find("knownStaticFunction"), std::string::npos) << info.dli_sname;

  // A function of the C library, from its dynamic symbols.
  ASSERT_TRUE(zol_symbolicateAddress(reinterpret_cast<uintptr_t>(&getpid) + 1, &info));
  EXPECT_NE(std::string(info.dli_fname).find("libc.so"), std::string::npos);
  ASSERT_NE(info.dli_sname, nullptr);
  EXPECT_NE(std::string(info.dli_sname).find("getpid"), std::string::npos) << info.dli_sname;

  // Results come back in input order; 0x10 lies in no image, so its entry has a null file name.
  std::vector<uintptr_t> addresses = {top + 5, 0x10, addressOf(&known_mid)};
  std::vector<zol_address_info> infos(3);
  zol_symbolicateBacktraceBuffer(addresses.data(), 3, infos.data());
  EXPECT_STREQ(infos[0].dli_sname, "known_top");
  EXPECT_EQ(infos[1].dli_fname, nullptr);
  EXPECT_STREQ(infos[2].dli_sname, "known_mid");
}

TEST(ZolImages, AddressesOutsideEveryImage) {
  EXPECT_EQ(zol_imageIndexContainsAddress(0x10), ZOL_IMAGE_INDEX_NONE);
  zol_address_info info;
  // Filling with 0xff shows that a failed lookup still clears every field to null.
  std::memset(&info, 0xff, sizeof(info));
  EXPECT_FALSE(zol_symbolicateAddress(0x10, &info));
  EXPECT_EQ(info.dli_fname, nullptr);
  EXPECT_EQ(info.dli_fbase, nullptr);
  EXPECT_EQ(info.dli_sname, nullptr);
  EXPECT_EQ(info.dli_saddr, nullptr);

  char buf[16];
  // zol_copyMemory returns 0 on success and nonzero when the source is null or unmapped, as 0x10
  // is here. The 16-byte text, including its NUL, copies whole.
  EXPECT_NE(zol_copyMemory(nullptr, buf, sizeof(buf)), 0);
  EXPECT_NE(zol_copyMemory(reinterpret_cast<void*>(0x10), buf, sizeof(buf)), 0);
  const char text[16] = "copied by zol";
  EXPECT_EQ(zol_copyMemory(text, buf, sizeof(buf)), 0);
  EXPECT_STREQ(buf, "copied by zol");

  // An index past the image count must give false, null or a zero range start from each per-image
  // query.
  const uint32_t beyond = zol_imageCount() + 5;
  EXPECT_FALSE(zol_imageContainsAddress(beyond, addressOf(&known_top)));
  EXPECT_EQ(zol_symbolTableCommandOfImage(beyond), nullptr);
  EXPECT_FALSE(zol_findSymbolAndStringTableOfImage(beyond, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(ZOLBinaryImageInfo::textSegmentRangeOfImage(beyond).start, 0u);
}

TEST(ZolImages, ImageIndexAndTablesOfTheExecutable) {
  const uint32_t index = zol_imageIndexContainsAddress(addressOf(&known_top));
  ASSERT_EQ(index, 0u);  // the program comes first in the loader's order
  EXPECT_TRUE(zol_imageContainsAddress(index, addressOf(&known_top)));
  const Elf64_Sym* symbols = nullptr;
  const char* strings = nullptr;
  uint64_t count = 0, strsize = 0;
  ASSERT_TRUE(zol_findSymbolAndStringTableOfImage(index, &symbols, &count, &strings, &strsize));
  ASSERT_NE(zol_symbolTableCommandOfImage(index), nullptr);
  EXPECT_EQ(zol_symbolTableCommandOfImage(index)->symbols, symbols);
  ASSERT_GT(count, 0u);
  Dl_info loader;
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&known_top), &loader), 0);
  // On glibc, the handle from dlopen(nullptr) is the main program's link_map, and l_addr is its
  // load bias. Symbol values in the table are unrelocated, so the bias is subtracted, and + 3
  // lands inside known_top.
  const uintptr_t slide = reinterpret_cast<link_map*>(dlopen(nullptr, RTLD_NOW))->l_addr;
  const Elf64_Sym* best =
      zol_findBestMatchSymbolForAddress(addressOf(&known_top) - slide + 3, symbols, count);
  ASSERT_NE(best, nullptr);
  EXPECT_STREQ(strings + best->st_name, "known_top");

  // The text range is in run-time addresses, so it must contain known_top's loaded address.
  const ZOLBinaryImageTextSegmentRange text = ZOLBinaryImageInfo::textSegmentRangeOfImage(index);
  EXPECT_LE(text.start, addressOf(&known_top));
  EXPECT_GT(text.end, addressOf(&known_top));
}

TEST(ZolImages, LoadedImagesListTheProgramFirstAndTheCLibrary) {
  const std::vector<ZOLBinaryImageInfo> images = ZOLBinaryImageInfo::loadedBinaryImages();
  ASSERT_GE(images.size(), 2u);
  EXPECT_EQ(images[0].imagePath, selfExe());
  // imageName is the part of the path after the last '/'.
  EXPECT_EQ(images[0].imageName, selfExe().substr(selfExe().rfind('/') + 1));
  Dl_info loader;
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&known_top), &loader), 0);
  EXPECT_EQ(images[0].imageBase, reinterpret_cast<uint64_t>(loader.dli_fbase));
  EXPECT_GT(images[0].imageBase + images[0].imageSize, addressOf(&known_top));

  // The expected form is uppercase hex in 8-4-4-4-12 groups, which is 16 bytes.
  const std::regex uuidForm("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
  const ZOLBinaryImageInfo* libc = nullptr;
  for (const ZOLBinaryImageInfo& image : images)
    if (image.imageName.rfind("libc.so", 0) == 0) libc = &image;
  ASSERT_NE(libc, nullptr);
  EXPECT_EQ(libc->imageArch, "x86_64");
  EXPECT_GT(libc->imageSize, 0u);
  ASSERT_TRUE(libc->imageUuid.has_value());
  EXPECT_TRUE(std::regex_match(*libc->imageUuid, uuidForm)) << *libc->imageUuid;

  // The id is the start of the file's GNU build id as the binutils see it.
  const std::string notes = shell("readelf -n '" + libc->imagePath + "' 2>/dev/null");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(notes, m, std::regex("Build ID: ([0-9a-f]+)")));
  // readelf prints the build id in lowercase hex. Its first 32 digits, which are 16 bytes,
  // uppercased, must equal the id with its dashes removed; for a 40-digit build id, the last 8
  // digits are dropped.
  std::string expected = m[1].str().substr(0, 32);
  for (char& c : expected) c = static_cast<char>(toupper(c));
  std::string got = *libc->imageUuid;
  got.erase(std::remove(got.begin(), got.end(), '-'), got.end());
  EXPECT_EQ(got, expected);
}

// Synthetic Mach-O headers: the helpers read them as plain bytes.
struct MachOBuilder {
  std::vector<uint8_t> bytes;
  // Values are appended in host byte order, which is little-endian on x86_64, as the magic checks
  // below assume.
  void u32(uint32_t v) { append(&v, 4); }
  void u64(uint64_t v) { append(&v, 8); }
  // Writes a fixed 16-byte name field padded with zeros; a name of exactly 16 characters gets no
  // terminator.
  void name16(const char* s) {
    char n[16] = {};
    std::strncpy(n, s, 16);
    append(n, 16);
  }
  void append(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
};

// Builds a 32-byte 64-bit Mach-O header, a 72-byte LC_SEGMENT_64 for __TEXT covering [0x100000000,
// 0x100004000), and a 24-byte LC_UUID holding bytes 0 to 15.
std::vector<uint8_t> machO64WithTextAndUuid() {
  MachOBuilder b;
  b.u32(0xFEEDFACF);
  b.u32(0x1000007);  // x86_64
  b.u32(3);
  b.u32(2);      // filetype
  b.u32(2);      // ncmds
  // sizeofcmds is the sum of the two command sizes.
  b.u32(72 + 24);
  b.u32(0);
  b.u32(0);      // reserved
  b.u32(0x19);   // LC_SEGMENT_64
  b.u32(72);
  b.name16("__TEXT");
  b.u64(0x100000000);
  b.u64(0x4000);
  b.u64(0);
  b.u64(0x4000);
  b.u32(5);
  b.u32(5);
  b.u32(0);
  b.u32(0);
  b.u32(0x1b);   // LC_UUID
  b.u32(24);
  for (uint8_t i = 0; i < 16; ++i) b.append(&i, 1);
  return b.bytes;
}

TEST(ZolImages, MachOHeaderParsers) {
  struct Case {
    uint32_t magic;
    ptrdiff_t offset;  // -1: null
  };
  // 32-bit magics in either byte order put the first command at byte 28, and 64-bit magics at byte
  // 32. A fat-archive magic or zero gives null.
  const Case cases[] = {{0xFEEDFACE, 28}, {0xCEFAEDFE, 28}, {0xFEEDFACF, 32},
                        {0xCFFAEDFE, 32}, {0xCAFEBABE, -1}, {0x00000000, -1}};
  for (const Case& c : cases) {
    uint8_t header[64] = {};
    std::memcpy(header, &c.magic, 4);
    const void* first = zol_firstCmdAfterHeader(header);
    if (c.offset < 0)
      EXPECT_EQ(first, nullptr) << std::hex << c.magic;
    else
      EXPECT_EQ(static_cast<const uint8_t*>(first) - header, c.offset) << std::hex << c.magic;
  }
  EXPECT_EQ(zol_firstCmdAfterHeader(nullptr), nullptr);

  const std::vector<uint8_t> image = machO64WithTextAndUuid();
  const uint8_t* seg = image.data() + 32;
  EXPECT_TRUE(zol_segmentContainsAddress(seg, 0x100000000));
  EXPECT_TRUE(zol_segmentContainsAddress(seg, 0x100003fff));
  // The end of the segment is exclusive: vmaddr 0x100000000 plus vmsize 0x4000.
  EXPECT_FALSE(zol_segmentContainsAddress(seg, 0x100004000));
  EXPECT_FALSE(zol_segmentContainsAddress(seg, 0xffffffff));
  // The LC_UUID command is not a segment, so even an address inside __TEXT's range is rejected
  // there.
  EXPECT_FALSE(zol_segmentContainsAddress(image.data() + 32 + 72, 0x100000000));  // LC_UUID

  // A 32-bit LC_SEGMENT with command 0x1 and size 56, whose vmaddr 0x1000 and vmsize 0x2000 give
  // [0x1000, 0x3000).
  MachOBuilder seg32;
  seg32.u32(0x1);
  seg32.u32(56);
  seg32.name16("__TEXT");
  seg32.u32(0x1000);
  seg32.u32(0x2000);
  EXPECT_TRUE(zol_segmentContainsAddress(seg32.bytes.data(), 0x1000));
  EXPECT_TRUE(zol_segmentContainsAddress(seg32.bytes.data(), 0x2fff));
  EXPECT_FALSE(zol_segmentContainsAddress(seg32.bytes.data(), 0x3000));

  EXPECT_EQ(ZOLBinaryImageInfo::segmentSizeOfImage(image.data()), 0x4000u);
  EXPECT_EQ(ZOLBinaryImageInfo::uuidOfImage(image.data()).value_or(""),
            "00010203-0405-0607-0809-0A0B0C0D0E0F");
  EXPECT_EQ(ZOLBinaryImageInfo::architectureOfImage(image.data()), "x86_64");
  EXPECT_EQ(ZOLBinaryImageInfo::zol_firstCmdAfterHeader(image.data()), image.data() + 32);

  std::vector<uint8_t> noUuid = image;
  // Byte 16 is the low byte of ncmds in a little-endian header, so setting it to 1 stops the walk
  // before LC_UUID.
  noUuid[16] = 1;  // ncmds: only the segment
  EXPECT_FALSE(ZOLBinaryImageInfo::uuidOfImage(noUuid.data()).has_value());
  // With a fat-archive magic, no load command is found, so every helper returns its empty value.
  std::vector<uint8_t> fat = image;
  const uint32_t fatMagic = 0xCAFEBABE;
  std::memcpy(fat.data(), &fatMagic, 4);
  EXPECT_EQ(ZOLBinaryImageInfo::segmentSizeOfImage(fat.data()), 0u);
  EXPECT_FALSE(ZOLBinaryImageInfo::uuidOfImage(fat.data()).has_value());
  EXPECT_EQ(ZOLBinaryImageInfo::architectureOfImage(fat.data()), "unknown");
}

TEST(ZolImages, SymbolIsTakenOnlyWhenTheAddressLiesInsideIt) {
  std::vector<Elf64_Sym> symbols(8);
  auto set = [&](int i, uint64_t value, uint64_t size, uint32_t name, int type = STT_FUNC) {
    symbols[i] = {};
    symbols[i].st_value = value;
    symbols[i].st_size = size;
    symbols[i].st_name = name;
    symbols[i].st_shndx = 1;
    symbols[i].st_info = ELF64_ST_INFO(STB_GLOBAL, type);
  };
  set(0, 0, 0x100, 1);                 // value 0: skipped
  set(1, 0x1000, 0x200, 2);            // [0x1000, 0x1200)
  set(2, 0x2000, 0x100, 3);
  set(3, 0x2000, 0x100, 4);            // same range: the later entry wins
  set(4, 0x3000, 0, 5);                // size 0: only its own address
  set(5, 0x1800, 0x1000, 6, STT_SECTION);  // section markers name no location
  set(6, 0x4000, 0x1000, 7);           // [0x4000, 0x5000) around a nested one
  set(7, 0x4800, 0x10, 8);
  struct Case {
    uint64_t address;
    const Elf64_Sym* expected;
  };
  // A symbol matches only when the address is at or past its start and before its end, or equals
  // its start when its size is 0. 0x1900 lies inside section marker 5 but past the end of symbol
  // 1, so it gets null. 0x4808 is inside both 6 and 7, and the later start, 7, wins. 0x4810 is
  // past 7's end at 0x4810, so it falls back to the enclosing 6.
  const Case cases[] = {
      {0x1000, &symbols[1]},   {0x11ff, &symbols[1]}, {0x1200, nullptr},  // just past the end
      {0x1900, nullptr},                                                   // nearest below is far away
      {0x2010, &symbols[3]},   {0x3000, &symbols[4]}, {0x3001, nullptr},
      {0x800, nullptr},        {0x4100, &symbols[6]}, {0x4808, &symbols[7]},  // the innermost start
      {0x4810, &symbols[6]},   {0x1000 + 0xFFFFFFFFull, nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zol_findBestMatchSymbolForAddress(c.address, symbols.data(), symbols.size()), c.expected)
        << std::hex << c.address;
  // A null table gives null even when the count is nonzero.
  EXPECT_EQ(zol_findBestMatchSymbolForAddress(0x2010, nullptr, 4), nullptr);
}

TEST(ZolImages, ExportedVersionData) {
  EXPECT_DOUBLE_EQ(ZOLThreadTraceMacVersionNumber, 1.0);
  // The version string is compared byte for byte, including its trailing newline.
  EXPECT_STREQ(reinterpret_cast<const char*>(ZOLThreadTraceMacVersionString),
               "@(#)PROGRAM:ZOLThreadTraceMac  PROJECT:ZOLThreadTrace-1\n");
}

TEST(ZolImages, ImagesLoadedLaterAreFound) {
  // The snapshot follows the loader: an image opened now is looked up too.
  void* handle = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  void* sym = dlsym(handle, "zlibVersion");
  ASSERT_NE(sym, nullptr);
  zol_address_info info;
  // libz was opened only after the test started, so this lookup must see images added after any
  // earlier image-list reads.
  ASSERT_TRUE(zol_symbolicateAddress(reinterpret_cast<uintptr_t>(sym), &info));
  EXPECT_NE(std::string(info.dli_fname).find("libz.so"), std::string::npos);
  EXPECT_STREQ(info.dli_sname, "zlibVersion");
  dlclose(handle);
}

}  // namespace
