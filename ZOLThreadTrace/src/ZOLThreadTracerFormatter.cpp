/*
 * Turns return addresses into report lines and lists the images those lines touched.
 * formatThreadCallstacks records each image it names in the shared zol::ReportState imageTable.
 * formatBinaryImages then prints only those images and resets the table, so stacks must be
 * formatted before the image list, and each list covers the stacks formatted since the previous
 * list. Both take the state's recursive mutex.
 */
#include <cxxabi.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "ReportState.h"
#include "ZOLThreadTraceMac/ZOLThreadTracer.h"

namespace {

std::string demangled(const char* name) {
  if (!name) return {};
  // Only names in the Itanium mangled form, starting with "_Z", are demangled; anything else, or a
  // failed demangle, returns the name unchanged.
  if (name[0] != '_' || name[1] != 'Z') return name;
  int status = 0;
  char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string out = status == 0 && text ? text : name;
  std::free(text);
  return out;
}

bool isMainExecutable(const std::string& path) {
  // Both paths are read once on first use and cached for the life of the process.
  static const std::string exe = [] {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }();
  static const std::string first = [] {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    std::getline(in, arg, '\0');
    return arg;
  }();
  return path == first || (!exe.empty() && path == exe);
}

std::string uuidForList(const std::optional<std::string>& uuid) {
  if (!uuid) return "???";
  std::string out;
  for (char c : *uuid)
    if (c != '-') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

bool ZOLThreadTracer::doesImageContainAddress(const ZOLBinaryImageInfo& image, uint64_t address) {
  // The upper bound is inclusive, so base plus size still counts as inside.
  return image.imageBase <= address && address <= image.imageBase + image.imageSize;
}

const ZOLBinaryImageInfo* ZOLThreadTracer::findImageContainingAddr(uint64_t address,
                                                                   const std::vector<ZOLBinaryImageInfo>& images) {
  for (const ZOLBinaryImageInfo& image : images)
    if (doesImageContainAddress(image, address)) return &image;
  return nullptr;
}

std::string ZOLThreadTracer::formatThreadCallstacks(const std::vector<uint64_t>& callStack,
                                                    const std::vector<ZOLBinaryImageInfo>& images,
                                                    bool needSymbolicated, bool isLp64) {
  zol::ReportState& state = zol::ReportState::instance();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  std::string out;
  long frame = 0;
  for (uint64_t address : callStack) {
    const ZOLBinaryImageInfo* image = findImageContainingAddr(address, images);
    // Addresses in no listed image are dropped and use no frame number.
    if (!image) continue;
    std::string location;
    if (needSymbolicated) {
      zol_address_info info;
      zol_symbolicateAddress(static_cast<uintptr_t>(address), &info);
      location = demangled(info.dli_sname);
    }
    // An address inside no known symbol shows the image base and offset.
    if (location.empty()) {
      char buf[64];
      // Example: base 0x400000 and address 0x401234 give "0x400000 + 4660".
      std::snprintf(buf, sizeof(buf), "0x%llx + %lld", static_cast<unsigned long long>(image->imageBase),
                    static_cast<long long>(address - image->imageBase));
      location = buf;
    }
    char head[128];
    // Frame number padded to 4 columns, image name to 35, address zero-padded to 16 hex digits for
    // 64-bit or 8 otherwise.
    std::snprintf(head, sizeof(head), "%-4ld%-35s 0x%0*llx ", frame++, image->imageName.c_str(), isLp64 ? 16 : 8,
                  static_cast<unsigned long long>(address));
    out += head + location + "\n";
    if (state.imageTable.find(image->imageName) == state.imageTable.end())
      state.imageTable[image->imageName] = std::to_string(++state.imageCounter);
  }
  return out;
}

std::string ZOLThreadTracer::formatThreadCallstacks(const std::vector<uint64_t>& callStack,
                                                    const std::vector<ZOLBinaryImageInfo>& images) {
  // Unsymbolicated, with 64-bit address widths.
  return formatThreadCallstacks(callStack, images, false, true);
}

std::string ZOLThreadTracer::formatThreadCallstacks(const std::vector<uint64_t>& callStack) {
  return formatThreadCallstacks(callStack, ZOLBinaryImageInfo::loadedBinaryImages());
}

std::string ZOLThreadTracer::formatBinaryImages(const std::vector<ZOLBinaryImageInfo>& images, bool isLp64) {
  zol::ReportState& state = zol::ReportState::instance();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  std::string out;
  for (const ZOLBinaryImageInfo& image : images) {
    // With no images recorded, the list is empty.
    if (state.imageTable.empty()) break;
    if (state.imageTable.find(image.imageName) == state.imageTable.end()) continue;
    const unsigned long long start = image.imageBase;
    // The printed end is inclusive, e.g. base 0x1000 with size 0x100 shows 0x10ff; sizes below 2
    // print the base twice.
    const unsigned long long end = image.imageSize < 2 ? start : start + image.imageSize - 1;
    char range[64];
    std::snprintf(range, sizeof(range), isLp64 ? "%#18llx - %#18llx " : "%#10llx - %#10llx ", start, end);
    out += range;
    // "+" marks the main executable.
    out += isMainExecutable(image.imagePath) ? "+" : " ";
    out += image.imageName + " " + image.imageArch + "  <" + uuidForList(image.imageUuid) + "> " +
           image.imagePath + "\n";
  }
  // Resetting here starts the next report with an empty image set and numbering from 1.
  state.imageTable.clear();
  state.imageCounter = 0;
  return out;
}

std::string ZOLThreadTracer::formattedBinaryImages() {
  return formatBinaryImages(ZOLBinaryImageInfo::loadedBinaryImages(), true);
}

const char* ZOLThreadTracer::registerBlock() {
  // Constant text whatever the processor; readers of these reports expect it.
  return "Thread 0 crashed with ARM-64 Thread State:\n"
         "    pc: 0x000000000     fp: 0x000000000     sp: 0x000000000     x0: 0x000000000\n"
         "    x1: 0x000000000     x2: 0x000000000     x3: 0x000000c00     x4: 0x000000000\n"
         "    x5: 0x000000000     x6: 0x000000000     x7: 0x000000001     x8: 0x000000000\n"
         "    x9: 0x000000000    x10: 0x000000000    x11: 0x000000000    x12: 0x000000000\n"
         "   x13: 0x000000000    x14: 0x000000000    x15: 0x000000000    x16: 0x000000000\n"
         "   x17: 0x000000000    x18: 0x000000000    x19: 0x000000000    x20: 0x000000000\n"
         "   x21: 0x000000000    x22: 0x000000c00    x23: 0x000000000    x24: 0x000000000\n"
         "   x25: 0x000000000    x26: 0x000000000    x27: 0x010004004    x28: 0x000000001\n"
         "    lr: 0x000000000   cpsr: 0x000000000\n";
}
