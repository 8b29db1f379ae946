#include "FrameWalker.h"

#include <libunwind.h>
#include <string.h>

#include <atomic>
#include <mutex>

#include "ImageSnapshot.h"

// libunwind's search of an .eh_frame_hdr table through an address space's
// accessors (exported for its ptrace and core-file back ends).
extern "C" int _Ux86_64_dwarf_search_unwind_table(unw_addr_space_t space, unw_word_t ip, unw_dyn_info_t* info,
                                                  unw_proc_info_t* procInfo, int needUnwindInfo, void* arg);

namespace zol {
namespace {

// The walk runs through an address space of our own rather than libunwind's
// local one: the local one finds unwind tables with dl_iterate_phdr (the
// loader's lock, which a parked thread may hold) and reads the stack without
// checks. Ours finds tables in the image snapshot taken before parking and
// reads stack memory with zol_copyMemory.
constexpr uintptr_t kWindowSize = 512;  // divides the page size: a window is all readable or not

struct WalkState {
  const ImageSnapshot* images = nullptr;
  const ImageRecord* lastImage = nullptr;
  uintptr_t segmentBegin = 0, segmentEnd = 0;  // the last image segment read from
  unw_word_t regs[UNW_X86_64_RIP + 1] = {};
  // The last window of stack memory read (frames of a walk lie close together).
  uintptr_t windowStart = 1;  // unaligned: no window yet
  alignas(8) uint8_t window[kWindowSize];
};

// Reads through the window; false for memory that is not mapped readable.
bool readStack(WalkState& w, uintptr_t address, unw_word_t* value) {
  const uintptr_t start = address & ~(kWindowSize - 1);
  if (address - start > kWindowSize - sizeof(*value))  // straddles two windows
    return zol_copyMemory(reinterpret_cast<const void*>(address), value, sizeof(*value)) == 0;
  if (start != w.windowStart) {
    if (zol_copyMemory(reinterpret_cast<const void*>(start), w.window, kWindowSize) != 0) return false;
    w.windowStart = start;
  }
  memcpy(value, w.window + (address - start), sizeof(*value));
  return true;
}

const ImageRecord* imageOf(WalkState& w, uintptr_t address) {
  if (w.lastImage && w.lastImage->contains(address)) return w.lastImage;
  const ImageRecord* image = w.images->at(w.images->indexContaining(address));
  if (image) w.lastImage = image;
  return image;
}

// Listed images stay mapped, so their unwind tables and code are read in
// place; everything else (the stacks) through the checked copy.
__attribute__((no_sanitize_address, no_sanitize_undefined)) int accessMem(unw_addr_space_t, unw_word_t address,
                                                                         unw_word_t* value, int write, void* arg) {
  if (write) return -UNW_EINVAL;
  WalkState& w = *static_cast<WalkState*>(arg);
  const uintptr_t segmentSize = w.segmentEnd - w.segmentBegin;
  if (segmentSize >= sizeof(*value) && address - w.segmentBegin <= segmentSize - sizeof(*value)) {
    __builtin_memcpy(value, reinterpret_cast<const void*>(address), sizeof(*value));
    return 0;
  }
  const ImageRecord* image = imageOf(w, address);
  if (image && image->readable(address, sizeof(*value), &w.segmentBegin, &w.segmentEnd)) {
    __builtin_memcpy(value, reinterpret_cast<const void*>(address), sizeof(*value));
    return 0;
  }
  return readStack(w, address, value) ? 0 : -UNW_EINVAL;
}

int accessReg(unw_addr_space_t, unw_regnum_t reg, unw_word_t* value, int write, void* arg) {
  WalkState& w = *static_cast<WalkState*>(arg);
  if (reg < 0 || reg > UNW_X86_64_RIP) return -UNW_EBADREG;
  if (write)
    w.regs[reg] = *value;
  else
    *value = w.regs[reg];
  return 0;
}

int accessFpreg(unw_addr_space_t, unw_regnum_t, unw_fpreg_t*, int, void*) { return -UNW_EBADREG; }
int resume(unw_addr_space_t, unw_cursor_t*, void*) { return -UNW_EINVAL; }
int getProcName(unw_addr_space_t, unw_word_t, char*, size_t, unw_word_t*, void*) { return -UNW_ENOINFO; }
int getDynInfoListAddr(unw_addr_space_t, unw_word_t*, void*) { return -UNW_ENOINFO; }
// libunwind frees the table-format records it hands out itself.
void putUnwindInfo(unw_addr_space_t, unw_proc_info_t*, void*) {}

int findProcInfo(unw_addr_space_t space, unw_word_t ip, unw_proc_info_t* procInfo, int needUnwindInfo, void* arg) {
  WalkState& w = *static_cast<WalkState*>(arg);
  const ImageRecord* image = imageOf(w, ip);
  if (!image || !image->ehTable || ip < image->execStart || ip >= image->execEnd) return -UNW_ENOINFO;
  unw_dyn_info_t info;
  memset(&info, 0, sizeof(info));
  info.format = UNW_INFO_FORMAT_REMOTE_TABLE;
  info.start_ip = image->execStart;
  info.end_ip = image->execEnd;
  info.u.rti.segbase = image->ehFrameHdr;
  info.u.rti.table_data = image->ehTable;
  info.u.rti.table_len = image->ehFdeCount * 8 / sizeof(unw_word_t);
  return _Ux86_64_dwarf_search_unwind_table(space, ip, &info, procInfo, needUnwindInfo, arg);
}

unw_accessors_t g_accessors = {findProcInfo, putUnwindInfo, getDynInfoListAddr, accessMem,
                               accessReg,    accessFpreg,   resume,             getProcName};
unw_addr_space_t g_space = nullptr;
// Cached frame rules are keyed by address: they are dropped when the image
// list changes.
std::atomic<const ImageSnapshot*> g_rulesFor{nullptr};

// Whether an address has unwind information, remembered per address
// (ip << 1 | answer; 0 is empty) so that repeated walks search the tables
// once. Lock-free; emptied with the frame rules.
constexpr size_t kAnswerSlots = 4096;
std::atomic<uint64_t> g_answers[kAnswerSlots];

void forgetAnswers() {
  for (std::atomic<uint64_t>& slot : g_answers) slot.store(0, std::memory_order_relaxed);
}

bool hasUnwindInfo(WalkState& w, unw_word_t ip) {
  std::atomic<uint64_t>& slot = g_answers[(ip ^ (ip >> 12)) % kAnswerSlots];
  const uint64_t known = slot.load(std::memory_order_relaxed);
  if (known != 0 && (known >> 1) == ip) return known & 1;
  unw_proc_info_t info;
  memset(&info, 0, sizeof(info));
  const bool has = findProcInfo(g_space, ip, &info, 0, &w) >= 0;
  if (ip < (uint64_t(1) << 62)) slot.store((uint64_t(ip) << 1) | (has ? 1 : 0), std::memory_order_relaxed);
  return has;
}

struct Preparer {
  Preparer() { FrameWalker::prepare(); }
} g_preparer;

}  // namespace

void FrameWalker::prepare() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_space = unw_create_addr_space(&g_accessors, 0);
    if (!g_space) return;
    unw_set_caching_policy(g_space, UNW_CACHE_PER_THREAD);
    // libunwind sets itself up on the first cursor; do it now, not while
    // threads are parked.
    ImageSnapshot none;
    WalkState w;
    w.images = &none;
    unw_cursor_t cursor;
    unw_init_remote(&cursor, g_space, &w);
  });
}

int32_t FrameWalker::walk(const zol_mcontext64& context, uintptr_t* buffer, int32_t maxCount) {
  if (!buffer || maxCount <= 0) return 0;
  int32_t count = 0;
  buffer[count++] = context.ss.rip;
  if (count >= maxCount) return count;

  WalkState w;
  w.images = &ImageSnapshots::current();
  const zol_thread_state64& s = context.ss;
  const unw_word_t initial[] = {s.rax, s.rdx, s.rcx, s.rbx, s.rsi, s.rdi, s.rbp, s.rsp, s.r8,
                                s.r9,  s.r10, s.r11, s.r12, s.r13, s.r14, s.r15, s.rip};
  memcpy(w.regs, initial, sizeof(initial));
  if (g_space && g_rulesFor.exchange(w.images) != w.images) {
    unw_flush_cache(g_space, 0, 0);
    forgetAnswers();
  }

  unw_cursor_t cursor;
  bool cursorLive = false;
  uintptr_t ip = s.rip;
  bool returnAddress = false;  // ip follows a call: its frame's rules are those of the call
  while (count < maxCount) {
    const uintptr_t lookup = returnAddress ? ip - 1 : ip;
    if (g_space && hasUnwindInfo(w, lookup)) {
      if (!cursorLive) {
        w.regs[UNW_X86_64_RIP] = lookup;
        if (unw_init_remote(&cursor, g_space, &w) < 0) break;
        cursorLive = true;
      }
      unw_word_t ipBefore = 0, spBefore = 0, next = 0, spAfter = 0;
      if (unw_get_reg(&cursor, UNW_REG_IP, &ipBefore) < 0 || unw_get_reg(&cursor, UNW_REG_SP, &spBefore) < 0) break;
      const bool signalFrame = unw_is_signal_frame(&cursor) > 0;
      if (unw_step(&cursor) <= 0) break;  // the outermost frame, or unreadable memory
      if (unw_get_reg(&cursor, UNW_REG_IP, &next) < 0 || unw_get_reg(&cursor, UNW_REG_SP, &spAfter) < 0) break;
      // A caller's frame lies above its callee's (a signal frame may switch
      // stacks); a step that does not move up ends the walk.
      if (next == ipBefore && spAfter == spBefore) break;
      if (!signalFrame && spAfter <= spBefore) break;
      buffer[count++] = next;
      if (next == 0) break;
      ip = next;
      returnAddress = !signalFrame;
      continue;
    }
    // No unwind information for this frame: follow its frame record.
    uintptr_t fp;
    if (cursorLive) {
      unw_word_t value = 0;
      if (unw_get_reg(&cursor, UNW_X86_64_RBP, &value) < 0) break;
      fp = value;
      // The callee-saved registers as this frame sees them start the next
      // DWARF walk.
      const unw_regnum_t saved[] = {UNW_X86_64_RBX, UNW_X86_64_R12, UNW_X86_64_R13, UNW_X86_64_R14, UNW_X86_64_R15};
      unw_word_t values[5];
      for (int i = 0; i < 5; ++i)
        if (unw_get_reg(&cursor, saved[i], &values[i]) < 0) values[i] = w.regs[saved[i]];
      for (int i = 0; i < 5; ++i) w.regs[saved[i]] = values[i];
      cursorLive = false;
    } else {
      fp = w.regs[UNW_X86_64_RBP];
    }
    unw_word_t record[2];  // saved frame pointer, return address
    if (fp == 0 || fp + sizeof(unw_word_t) < fp || !readStack(w, fp, &record[0]) ||
        !readStack(w, fp + sizeof(unw_word_t), &record[1]))
      break;
    buffer[count++] = record[1];
    // The stack grows down: a caller's frame record lies above its callee's.
    if (record[1] == 0 || record[0] == 0 || record[0] <= fp) break;
    w.regs[UNW_X86_64_RBP] = record[0];
    w.regs[UNW_X86_64_RSP] = fp + 16;
    ip = record[1];
    returnAddress = true;
  }
  return count;
}

}  // namespace zol
