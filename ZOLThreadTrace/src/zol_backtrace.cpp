/*
 * Implements the C interface the tracer calls: reading memory without faulting, parking and
 * releasing threads through ThreadParker, and capturing register contexts. It also walks frames
 * with FrameWalker and maps addresses to images and ELF symbols through ImageSnapshots. The image
 * snapshot is refreshed only while no thread is parked, so lookups made during a park read the
 * list taken before it. Symbol lookups use the current snapshot's ImageRecord. The Mach-O helpers
 * instead read raw header and load-command bytes.
 */
#include "ZOLThreadTraceMac/zol_backtrace.h"

#include <errno.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>


#include "FrameWalker.h"
#include "ImageSnapshot.h"
#include "ThreadParker.h"

using zol::ImageRecord;
using zol::ImageSnapshots;
using zol::ThreadParker;

extern "C" {

const double ZOLThreadTraceMacVersionNumber = 1.0;
const unsigned char ZOLThreadTraceMacVersionString[] =
    "@(#)PROGRAM:ZOLThreadTraceMac  PROJECT:ZOLThreadTrace-1\n";

namespace {

// Timeout for the short park used when a thread's context is needed but the thread is not already
// parked.
constexpr int kMomentaryParkTimeoutMs = 500;

// Each width's magic value appears in both byte orders, and either one selects that header width.
constexpr uint32_t kMachMagic32 = 0xFEEDFACE;
constexpr uint32_t kMachCigam32 = 0xCEFAEDFE;
constexpr uint32_t kMachMagic64 = 0xFEEDFACF;
constexpr uint32_t kMachCigam64 = 0xCFFAEDFE;
constexpr uint32_t kLcSegment = 0x1;
constexpr uint32_t kLcSegment64 = 0x19;

// Header bytes are copied with zol_copyMemory, so an unmapped address gives false instead of a
// fault. The check requires the ELF magic, a 32- or 64-bit class and either byte order.
bool isElfHeader(uintptr_t header) {
  if (!header) return false;
  unsigned char ident[EI_NIDENT];
  if (zol_copyMemory(reinterpret_cast<const void*>(header), ident, sizeof(ident)) != 0) return false;
  return memcmp(ident, ELFMAG, SELFMAG) == 0 &&
         (ident[EI_CLASS] == ELFCLASS64 || ident[EI_CLASS] == ELFCLASS32) &&
         (ident[EI_DATA] == ELFDATA2LSB || ident[EI_DATA] == ELFDATA2MSB);
}

// The symbol the address lies inside: st_value <= address < st_value +
// st_size, a symbol of size 0 only at its own address. Of several such
// symbols the one starting nearest below the address wins, a later entry a
// tie. A nearest symbol below that does not reach the address names nothing:
// stripped libraries export only some of their functions.
const Elf64_Sym* containingSymbol(uint64_t address, const Elf64_Sym* symbols, uint64_t count) {
  // Example: with A at 0x1000 of size 0x100 and B at 0x1080 of size 0x10, address 0x1084 lies 0x84
  // into A and 4 into B, so B wins. At 0x1090, B no longer reaches the address, and A is chosen.
  const Elf64_Sym* best = nullptr;
  uint64_t bestDistance = UINT64_MAX;
  for (uint64_t i = 0; i < count; ++i) {
    const Elf64_Sym& sym = symbols[i];
    if (!zol::isSymbolCandidate(sym) || sym.st_value > address) continue;
    const uint64_t distance = address - sym.st_value;
    if (sym.st_size ? distance >= sym.st_size : distance != 0) continue;
    if (distance <= bestDistance) {
      bestDistance = distance;
      best = &sym;
    }
  }
  return best;
}

void copyUcontext(const ucontext_t& uc, zol_mcontext64* context) {
  // Only the x86-64 general registers, rip and flags are copied; memset leaves every other field
  // of the context zero.
  memset(context, 0, sizeof(*context));
  const greg_t* g = uc.uc_mcontext.gregs;
  zol_thread_state64& s = context->ss;
  s.rax = g[REG_RAX]; s.rbx = g[REG_RBX]; s.rcx = g[REG_RCX]; s.rdx = g[REG_RDX];
  s.rdi = g[REG_RDI]; s.rsi = g[REG_RSI]; s.rbp = g[REG_RBP]; s.rsp = g[REG_RSP];
  s.r8 = g[REG_R8]; s.r9 = g[REG_R9]; s.r10 = g[REG_R10]; s.r11 = g[REG_R11];
  s.r12 = g[REG_R12]; s.r13 = g[REG_R13]; s.r14 = g[REG_R14]; s.r15 = g[REG_R15];
  s.rip = g[REG_RIP]; s.rflags = g[REG_EFL];
}

void captureOwnContext(zol_mcontext64* context) {
  ucontext_t uc;
  getcontext(&uc);
  copyUcontext(uc, context);
}

}  // namespace

int zol_copyMemory(const void* source, void* destination, size_t byteCount) {
  if (byteCount == 0) return 0;
  // Reads through process_vm_readv on this very process, so a bad source address comes back as an
  // error code rather than a crash. Returns 0 on success, the errno value on failure and EFAULT
  // for a short read; zero bytes succeed at once.
  iovec local{destination, byteCount};
  iovec remote{const_cast<void*>(source), byteCount};
  const ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
  if (n < 0) return errno ? errno : EFAULT;
  return static_cast<size_t>(n) == byteCount ? 0 : EFAULT;
}

// The kernel thread id, the same number that names the /proc/self/task entries.
zol_thread_t zol_currentThread(void) { return static_cast<zol_thread_t>(syscall(SYS_gettid)); }

int zol_parkSignal(void) { return ThreadParker::signalNumber(); }

int zol_suspendThread(zol_thread_t thread, int timeoutMs) {
  // The loader's lock may be held by the thread we park: read its list first.
  if (ThreadParker::parkedCount() == 0) ImageSnapshots::refresh();
  // A negative timeout is clamped to 0 before parking.
  return ThreadParker::park(thread, timeoutMs < 0 ? 0 : timeoutMs);
}

int zol_suspendThreads(const zol_thread_t* threads, int count, int timeoutMs, int* results) {
  // Null arrays or a non-positive count do nothing and return 0, leaving results untouched.
  if (!threads || !results || count <= 0) return 0;
  if (ThreadParker::parkedCount() == 0) ImageSnapshots::refresh();
  return ThreadParker::parkMany(threads, count, timeoutMs < 0 ? 0 : timeoutMs, results);
}

int zol_resumeThread(zol_thread_t thread) { return ThreadParker::release(thread); }

void zol_setMaxParkMilliseconds(int milliseconds) { ThreadParker::setMaxParkMilliseconds(milliseconds); }

int zol_maxParkMilliseconds(void) { return ThreadParker::maxParkMilliseconds(); }

// Tries three sources in order: the context saved for a thread already parked, the caller's own
// registers, and finally a momentary park of up to 500 ms.
bool zol_fillThreadStateIntoMachineContext(zol_thread_t thread, zol_mcontext64* context) {
  if (!context) return false;
  if (ThreadParker::parkedContext(thread, context)) return true;
  if (thread == zol_currentThread()) {
    captureOwnContext(context);
    return true;
  }
  return ThreadParker::momentaryContext(thread, context, kMomentaryParkTimeoutMs);
}

uintptr_t zol_framePointerOfMachineContext(const zol_mcontext64* context) { return context->ss.rbp; }
uintptr_t zol_programCounterOfMachineContext(const zol_mcontext64* context) { return context->ss.rip; }
// The copied context holds only x86-64 registers, which include no link register, so this always
// reports 0.
uintptr_t zol_linkRegisterOfMachineContext(const zol_mcontext64*) { return 0; }

// Returns the address just past the header, where the first load command begins: 28 bytes in for
// the 32-bit magic values and 32 for the 64-bit ones. Anything else gives nullptr.
const void* zol_firstCmdAfterHeader(const void* header) {
  if (!header) return nullptr;
  uint32_t magic;
  memcpy(&magic, header, sizeof(magic));
  switch (magic) {
    case kMachMagic32:
    case kMachCigam32:
      return static_cast<const uint8_t*>(header) + 28;
    case kMachMagic64:
    case kMachCigam64:
      return static_cast<const uint8_t*>(header) + 32;
    default:
      return nullptr;
  }
}

bool zol_segmentContainsAddress(const void* loadCommand, uintptr_t address) {
  if (!loadCommand) return false;
  const auto* bytes = static_cast<const uint8_t*>(loadCommand);
  uint32_t cmd;
  memcpy(&cmd, bytes, sizeof(cmd));
  // Fields are read at fixed byte offsets. For the 64-bit segment, vmaddr is at 24 and vmsize at
  // 32, eight bytes each; for the 32-bit segment, they are four bytes each at 24 and 28. The
  // 32-bit end is summed in 64 bits so it cannot wrap.
  if (cmd == kLcSegment64) {
    uint64_t vmaddr, vmsize;
    memcpy(&vmaddr, bytes + 24, 8);
    memcpy(&vmsize, bytes + 32, 8);
    return vmaddr <= address && address < vmaddr + vmsize;
  }
  if (cmd == kLcSegment) {
    uint32_t vmaddr, vmsize;
    memcpy(&vmaddr, bytes + 24, 4);
    memcpy(&vmsize, bytes + 28, 4);
    return vmaddr <= address && address < uint64_t(vmaddr) + vmsize;
  }
  return false;
}

void zol_refreshImages(void) {
  // Guarded like the park calls: the list is only re-read while no thread is parked.
  if (ThreadParker::parkedCount() == 0) ImageSnapshots::refresh();
}

uint32_t zol_imageCount(void) { return ImageSnapshots::current().count; }

bool zol_imageContainsAddress(uint32_t imageIndex, uintptr_t address) {
  const ImageRecord* image = ImageSnapshots::current().at(imageIndex);
  // A missing record or a header that does not read as ELF counts as not containing the address.
  if (!image || !isElfHeader(image->header)) return false;
  return image->contains(address);
}

uint32_t zol_imageIndexContainsAddress(uintptr_t address) {
  const zol::ImageSnapshot& snap = ImageSnapshots::current();
  for (uint32_t i = 0; i < snap.count; ++i)
    if (snap.images[i]->contains(address) && isElfHeader(snap.images[i]->header)) return i;
  return ZOL_IMAGE_INDEX_NONE;
}

const zol_symtab_command* zol_symbolTableCommandOfImage(uint32_t imageIndex) {
  const ImageRecord* image = ImageSnapshots::current().at(imageIndex);
  return image ? image->primarySymbols() : nullptr;
}

bool zol_findSymbolAndStringTableOfImage(uint32_t imageIndex, const Elf64_Sym** symbolTable,
                                         uint64_t* symbolCount, const char** stringTable,
                                         uint64_t* stringTableSize) {
  const ImageRecord* image = ImageSnapshots::current().at(imageIndex);
  if (!image || !isElfHeader(image->header)) return false;
  const zol_symtab_command* table = image->primarySymbols();
  if (!table) return false;
  // Each out pointer is optional; null ones are skipped.
  if (symbolTable) *symbolTable = table->symbols;
  if (symbolCount) *symbolCount = table->nsyms;
  if (stringTable) *stringTable = table->strings;
  if (stringTableSize) *stringTableSize = table->strsize;
  return true;
}

const Elf64_Sym* zol_findBestMatchSymbolForAddress(uintptr_t address, const Elf64_Sym* symbols,
                                                   uint64_t count) {
  if (!symbols) return nullptr;
  return containingSymbol(address, symbols, count);
}

bool zol_symbolicateAddress(uintptr_t address, zol_address_info* info) {
  if (!info) return false;
  memset(info, 0, sizeof(*info));
  const zol::ImageSnapshot& snap = ImageSnapshots::current();
  // info is zeroed first, so fields that are not found stay null. Image base and path are filled
  // before the symbol checks, so even a false return still reports which image holds the address.
  const uint32_t index = snap.indexContaining(address);
  const ImageRecord* image = snap.at(index);
  if (!image) return false;
  info->dli_fbase = reinterpret_cast<void*>(image->header);
  info->dli_fname = image->path;
  if (!image->primarySymbols()) return false;
  if (!isElfHeader(image->header)) return false;
  // ELF names carry no leading "_" to strip (C++ names start with "_Z").
  // The file's .symtab when the image has one (it holds the dynamic symbols
  // too), else the dynamic symbols.
  const zol_symtab_command* table = image->primarySymbols();
  // The lookup subtracts the image's slide from the address, and the slide is added back to the
  // found start. The name is used only when its offset lies inside the string table; otherwise the
  // call still returns true with no name.
  const Elf64_Sym* sym = image->symbolContaining(address - image->slide);
  if (sym && sym->st_name < table->strsize) {
    info->dli_saddr = reinterpret_cast<void*>(image->slide + sym->st_value);
    info->dli_sname = table->strings + sym->st_name;
  }
  return true;
}

int32_t zol_backtraceMachineContext(const zol_mcontext64* context, uintptr_t* buffer, int32_t maxCount) {
  if (!context || !buffer || maxCount <= 0) return 0;
  return zol::FrameWalker::walk(*context, buffer, maxCount);
}

// noinline keeps this function a frame of its own, so the context captured below belongs to a
// frame that stays live during the walk.
__attribute__((noinline)) int32_t zol_backtraceThread(zol_thread_t thread, uintptr_t* buffer,
                                                      int32_t maxCount) {
  if (!buffer || maxCount <= 0) return 0;
  zol_mcontext64 context;
  // A calling thread that already has a parked context uses that saved context instead.
  if (thread == zol_currentThread() && !ThreadParker::parkedContext(thread, &context)) {
    // The calling thread: start in this function, whose frame stays live
    // during the walk.
    ucontext_t uc;
    getcontext(&uc);
    copyUcontext(uc, &context);
    return zol_backtraceMachineContext(&context, buffer, maxCount);
  }
  // Other threads get their context through the fallbacks of
  // zol_fillThreadStateIntoMachineContext; failure gives 0 frames.
  if (!zol_fillThreadStateIntoMachineContext(thread, &context)) return 0;
  return zol_backtraceMachineContext(&context, buffer, maxCount);
}

void zol_symbolicateBacktraceBuffer(const uintptr_t* addresses, int count, zol_address_info* infos) {
  // infos must have room for count entries; each entry is zeroed and then filled on its own.
  if (!addresses || !infos || count <= 0) return;
  for (int i = 0; i < count; ++i) zol_symbolicateAddress(addresses[i], &infos[i]);
}

}  // extern "C"
