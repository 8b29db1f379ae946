// Stack capture and symbolication: C entry points of libZOLThreadTraceMac.
// Every function may be called from any thread. Parking another thread and
// reading its registers needs the library's real-time signal, which is
// reserved when the library is loaded.
#ifndef ZOL_BACKTRACE_H
#define ZOL_BACKTRACE_H

#include <dlfcn.h>
#include <elf.h>
#include <stdbool.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A thread of this process, named by its kernel thread id. */
typedef pid_t zol_thread_t;

/* Exception part of the machine context (not filled). */
typedef struct zol_exception_state64 {
  uint16_t trapno;
  uint16_t cpu;
  uint32_t err;
  uint64_t faultvaddr;
} zol_exception_state64;

/* x86-64 general-register thread state: 21 registers, 42 32-bit words. */
typedef struct zol_thread_state64 {
  uint64_t rax, rbx, rcx, rdx, rdi, rsi, rbp, rsp;
  uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
  uint64_t rip, rflags, cs, fs, gs;
} zol_thread_state64;

#define ZOL_THREAD_STATE64_FLAVOR 4
#define ZOL_THREAD_STATE64_COUNT \
  ((uint32_t)(sizeof(zol_thread_state64) / sizeof(uint32_t)))

/* Floating-point part of the machine context (not filled). */
typedef struct zol_float_state64 {
  uint8_t fxsave[512];
} zol_float_state64;

/* Machine context: exception state, general registers, floating state. */
typedef struct zol_mcontext64 {
  zol_exception_state64 es;
  zol_thread_state64 ss;
  zol_float_state64 fs;
} zol_mcontext64;

/* Symbol table of one image: ELF symbols and their string table. */
typedef struct zol_symtab_command {
  const Elf64_Sym* symbols;
  uint64_t nsyms;
  const char* strings;
  uint64_t strsize;
} zol_symtab_command;

/* Address information filled by zol_symbolicateAddress (glibc's Dl_info:
 * image path, image base, symbol name, symbol address). */
typedef Dl_info zol_address_info;

#define ZOL_IMAGE_INDEX_NONE 0xFFFFFFFFu

/* Exported version data. */
extern const double ZOLThreadTraceMacVersionNumber;
extern const unsigned char ZOLThreadTraceMacVersionString[];

/* Memory. Returns 0 on success, else an errno value (EFAULT for memory that
 * is not mapped); never faults. */
int zol_copyMemory(const void* source, void* destination, size_t byteCount);

/* Registers. For a thread parked with zol_suspendThread the registers saved
 * when it parked; for the calling thread its current registers; for any
 * other thread the registers taken by a momentary park. */
bool zol_fillThreadStateIntoMachineContext(zol_thread_t thread,
                                           zol_mcontext64* context);
uintptr_t zol_framePointerOfMachineContext(const zol_mcontext64* context);
uintptr_t zol_programCounterOfMachineContext(const zol_mcontext64* context);
uintptr_t zol_linkRegisterOfMachineContext(const zol_mcontext64* context);

/* Parking ("suspend") of another thread of this process. The thread runs the
 * library's signal handler and waits there until zol_resumeThread. Returns 0
 * on success, else an errno value: ETIMEDOUT when the thread did not answer
 * within timeoutMs (the late signal then returns at once), EDEADLK for the
 * calling thread or a thread that is itself parking others, EBUSY when every
 * parking slot is taken, ESRCH for an unknown thread. */
int zol_suspendThread(zol_thread_t thread, int timeoutMs);
/* Parks several threads at once: all signals go out before waiting, so the
 * threads answer in parallel. results[i] is 0 or an errno value as for
 * zol_suspendThread. Returns the number of threads parked. */
int zol_suspendThreads(const zol_thread_t* threads, int count, int timeoutMs, int* results);
/* Releases a thread parked by zol_suspendThread; 0, ESRCH when it is not
 * parked by us, ETIMEDOUT when it stayed parked past the limit below and
 * already went on by itself. */
int zol_resumeThread(zol_thread_t thread);
/* A parked thread goes on by itself after this many milliseconds even when
 * nobody releases it (default 10000). */
void zol_setMaxParkMilliseconds(int milliseconds);
int zol_maxParkMilliseconds(void);
/* The real-time signal the library parks threads with (0 when none was free). */
int zol_parkSignal(void);
zol_thread_t zol_currentThread(void);

/* Mach-O header helpers: pure parsers of Mach-O bytes. */
const void* zol_firstCmdAfterHeader(const void* header);
bool zol_segmentContainsAddress(const void* loadCommand, uintptr_t address);

/* Loaded images: a snapshot of the loader's list (loader order). The snapshot
 * is refreshed when the loader's list changed and no thread is parked. */
void zol_refreshImages(void);
uint32_t zol_imageCount(void);
bool zol_imageContainsAddress(uint32_t imageIndex, uintptr_t address);
uint32_t zol_imageIndexContainsAddress(uintptr_t address);
const zol_symtab_command* zol_symbolTableCommandOfImage(uint32_t imageIndex);
bool zol_findSymbolAndStringTableOfImage(uint32_t imageIndex,
                                         const Elf64_Sym** symbolTable,
                                         uint64_t* symbolCount,
                                         const char** stringTable,
                                         uint64_t* stringTableSize);
/* The symbol the address lies inside (st_value <= address < st_value +
 * st_size; a symbol of size 0 only at its own address), nearest start first;
 * null when the address lies inside none. */
const Elf64_Sym* zol_findBestMatchSymbolForAddress(uintptr_t address,
                                                   const Elf64_Sym* symbols,
                                                   uint64_t count);
bool zol_symbolicateAddress(uintptr_t address, zol_address_info* info);

/* Backtraces: entry 0 is the instruction pointer, the others return
 * addresses, at most maxCount. Frames are walked with the DWARF call-frame
 * information of the images (.eh_frame); a frame without it is left along
 * its frame record (saved frame pointer, return address). The walk ends at
 * the outermost frame, at unreadable memory, at a return address or saved
 * frame pointer of 0 (a return address of 0 is kept as the last entry), and
 * where the stack stops growing upwards. */
int32_t zol_backtraceThread(zol_thread_t thread, uintptr_t* buffer,
                            int32_t maxCount);
int32_t zol_backtraceMachineContext(const zol_mcontext64* context,
                                    uintptr_t* buffer, int32_t maxCount);
void zol_symbolicateBacktraceBuffer(const uintptr_t* addresses, int count,
                                    zol_address_info* infos);

#ifdef __cplusplus
}
#endif

#endif
