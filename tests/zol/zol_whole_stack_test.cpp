// Whole stacks: threads blocked in system calls inside named functions,
// spinning threads and a frame without call-frame information are walked
// down to the thread's start, and every name a report prints is checked
// against the images' ELF symbol tables (read here with libelf).
#include <cxxabi.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gelf.h>
#include <gtest/gtest.h>
#include <libelf.h>
#include <link.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ZOLThreadTraceMac/ZOLThreadTraceMac.h"
#include "zol_known_frames.h"
#include "zol_stall_frames.h"

namespace {

using namespace std::chrono_literals;

// ThreadSanitizer runs the handler of an asynchronous signal later, at a
// point of its own choosing, except inside the calls it treats as blocking
// (poll, condition waits): a spinning thread's registers then point into the
// sanitizer, and a thread in read(2) only takes the signal once the call
// returns, so it cannot be parked while blocked there.
#ifdef PELLUM_TSAN_BUILD
constexpr bool kSanitizerDefersSignals = true;
#else
constexpr bool kSanitizerDefersSignals = false;
#endif

constexpr long kSysRead = 0, kSysPoll = 7, kSysFutex = 202, kSysPpoll = 271;

// The system call the thread is blocked in (from /proc), -1 while it runs.
long blockedSyscall(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  std::string first;
  in >> first;
  if (first.empty() || first == "running") return -1;
  return std::strtol(first.c_str(), nullptr, 10);
}

template <typename Pred>
bool waitFor(Pred pred, std::chrono::milliseconds limit = 10000ms) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    close(fds[0]);
    close(fds[1]);
  }
  void poke() const { EXPECT_EQ(write(fds[1], "x", 1), 1); }
};

enum class Kind { kRead, kPoll, kCondition, kSpin, kNoUnwindInfo };

struct KindInfo {
  Kind kind;
  const char* prefix;             // thread name prefix
  std::vector<const char*> must;  // functions its stack must show, innermost first
  std::set<long> syscalls;        // the blocking call, empty for spinners
};

const std::vector<KindInfo>& kinds() {
  static const std::vector<KindInfo> table = {
      {Kind::kRead, "zs-read", {"zolStallBlockedInRead"}, {kSysRead}},
      {Kind::kPoll, "zs-poll", {"zolStallBlockedInPoll"}, {kSysPoll, kSysPpoll}},
      {Kind::kCondition, "zs-cond", {"zolStallWaitingOnCondition"}, {kSysFutex}},
      {Kind::kSpin, "zs-spin", {"zolStallSpinning"}, {}},
      {Kind::kNoUnwindInfo,
       "zs-nocfi",
       {"zolStallBlockedInRead", "zolStallReadFromCallback", "zolStallNoUnwindInfo", "zolStallOuterOfNoUnwindInfo"},
       {kSysRead}},
  };
  return table;
}

// One test thread of a kind, blocked or spinning inside its function.
class StallThread {
 public:
  StallThread(const KindInfo& info, int index) : info_(info), name_(std::string(info.prefix) + "-" + std::to_string(index)) {
    thread_ = std::thread([this] {
      pthread_setname_np(pthread_self(), name_.c_str());
      tid_.store(zol_currentThread());
      int fd = pipe_.fds[0];
      switch (info_.kind) {
        case Kind::kRead: zolStallBlockedInRead(fd); break;
        case Kind::kPoll: zolStallBlockedInPoll(fd); break;
        case Kind::kCondition: zolStallWaitingOnCondition(&condition_); break;
        case Kind::kSpin: zolStallSpinning(&spin_); break;
        case Kind::kNoUnwindInfo: zolStallOuterOfNoUnwindInfo(zolStallReadFromCallback, &fd); break;
      }
    });
  }
  ~StallThread() {
    pipe_.poke();
    pthread_mutex_lock(&condition_.mutex);
    condition_.go = true;
    pthread_cond_signal(&condition_.cond);
    pthread_mutex_unlock(&condition_.mutex);
    spin_.stop.store(true);
    thread_.join();
  }
  StallThread(const StallThread&) = delete;
  StallThread& operator=(const StallThread&) = delete;

  // Blocked in its system call, or spinning.
  bool settled() const {
    const pid_t tid = tid_.load();
    if (tid == 0) return false;
    if (info_.syscalls.empty()) return spin_.entered.load();
    return info_.syscalls.count(blockedSyscall(tid)) > 0;
  }
  const KindInfo& info() const { return info_; }
  const std::string& name() const { return name_; }

 private:
  const KindInfo& info_;
  std::string name_;
  Pipe pipe_;
  StallCondition condition_;
  StallSpin spin_;
  std::atomic<pid_t> tid_{0};
  std::thread thread_;
};

struct Frame {
  std::string image;
  uintptr_t address = 0;
  std::string location;
  bool named() const { return !std::regex_match(location, std::regex("0x[0-9a-f]+ \\+ \\d+")); }
};

// Report sections by thread name ("Thread 0 Crashed:" is filed as "0").
std::map<std::string, std::vector<Frame>> parseSections(const std::string& report) {
  std::map<std::string, std::vector<Frame>> out;
  std::istringstream in(report);
  std::string line;
  std::vector<Frame>* current = nullptr;
  const std::regex head("^Thread (\\d+)(?: Crashed:|: (.*))$");
  const std::regex frame("^\\d+\\s+(\\S+)\\s+0x([0-9a-f]{16}) (.+)$");
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_match(line, m, head)) {
      current = &out[m[2].matched ? m[2].str() : m[1].str()];
    } else if (current && std::regex_match(line, m, frame)) {
      current->push_back({m[1].str(), static_cast<uintptr_t>(std::stoull(m[2].str(), nullptr, 16)), m[3].str()});
    } else if (line.empty() || line.rfind("Thread 0 crashed with", 0) == 0) {
      current = nullptr;
    }
  }
  return out;
}

std::string demangle(const char* name) {
  int status = 0;
  char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string out = status == 0 && text ? text : name;
  std::free(text);
  return out;
}

// Every symbol of a file's .symtab and .dynsym by demangled name: (value,
// size). A file without .symtab adds that of its detached symbol file
// (/usr/lib/debug/.build-id/xx/yyyy.debug).
class ElfSymbolIndex {
 public:
  using Symbols = std::multimap<std::string, std::pair<uint64_t, uint64_t>>;

  const Symbols* of(const std::string& path) {
    auto it = files_.find(path);
    if (it != files_.end()) return &it->second;
    Symbols& symbols = files_[path];
    std::string buildId;
    if (!read(path, &symbols, &buildId) && buildId.size() > 2)
      read("/usr/lib/debug/.build-id/" + buildId.substr(0, 2) + "/" + buildId.substr(2) + ".debug", &symbols,
           &buildId);
    return &symbols;
  }

 private:
  // Returns whether the file has a .symtab; fills its build id as hex text.
  static bool read(const std::string& path, Symbols* symbols, std::string* buildId) {
    elf_version(EV_CURRENT);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool hasSymtab = false;
    if (Elf* elf = elf_begin(fd, ELF_C_READ, nullptr)) {
      Elf_Scn* section = nullptr;
      while ((section = elf_nextscn(elf, section)) != nullptr) {
        GElf_Shdr header;
        if (!gelf_getshdr(section, &header)) continue;
        Elf_Data* data = elf_getdata(section, nullptr);
        if (!data) continue;
        if (header.sh_type == SHT_NOTE) {
          GElf_Nhdr note;
          size_t offset = 0, nameOffset = 0, descOffset = 0;
          while ((offset = gelf_getnote(data, offset, &note, &nameOffset, &descOffset)) > 0) {
            if (note.n_type != NT_GNU_BUILD_ID) continue;
            std::ostringstream hex;
            for (size_t i = 0; i < note.n_descsz; ++i)
              hex << std::hex << std::setw(2) << std::setfill('0')
                  << static_cast<int>(static_cast<const uint8_t*>(data->d_buf)[descOffset + i]);
            *buildId = hex.str();
          }
        }
        if ((header.sh_type != SHT_SYMTAB && header.sh_type != SHT_DYNSYM) || header.sh_entsize == 0) continue;
        hasSymtab = hasSymtab || header.sh_type == SHT_SYMTAB;
        for (size_t i = 0; i < header.sh_size / header.sh_entsize; ++i) {
          GElf_Sym sym;
          if (!gelf_getsym(data, static_cast<int>(i), &sym)) continue;
          const char* name = elf_strptr(elf, header.sh_link, sym.st_name);
          if (name && *name) symbols->emplace(demangle(name), std::make_pair(sym.st_value, sym.st_size));
        }
      }
      elf_end(elf);
    }
    close(fd);
    return hasSymtab;
  }

  std::map<std::string, Symbols> files_;
};

std::string executablePath() {
  char exe[4096] = {};
  return readlink("/proc/self/exe", exe, sizeof(exe) - 1) > 0 ? exe : "";
}

// Checks a named frame against the symbol tables of the file the loader
// mapped the address from. Returns false with a reason when the name is wrong.
bool nameLiesAroundAddress(ElfSymbolIndex& index, const Frame& frame, std::string* why, bool* checked) {
  *checked = false;
  Dl_info info;
  link_map* map = nullptr;
  if (!dladdr1(reinterpret_cast<void*>(frame.address), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) ||
      !map) {
    *why = "the loader knows no image at this address";
    return false;
  }
  std::string path = map->l_name ? map->l_name : "";
  if (path.empty()) {
    char exe[4096] = {};
    if (readlink("/proc/self/exe", exe, sizeof(exe) - 1) <= 0) return true;
    path = exe;
  }
  if (path[0] != '/') return true;  // the vDSO: no file to read
  const auto* symbols = index.of(path);
  if (!symbols || symbols->empty()) return true;
  *checked = true;
  const uint64_t rel = frame.address - map->l_addr;
  auto range = symbols->equal_range(frame.location);
  for (auto it = range.first; it != range.second; ++it) {
    const uint64_t value = it->second.first, size = it->second.second;
    if (value <= rel && (size ? rel - value < size : rel == value)) return true;
  }
  *why = "no symbol \"" + frame.location + "\" of " + path + " contains offset 0x" +
         [&] {
           std::ostringstream s;
           s << std::hex << rel;
           return s.str();
         }();
  return false;
}

bool reachesThreadStart(const std::vector<Frame>& frames) {
  return std::any_of(frames.begin(), frames.end(),
                     [](const Frame& f) { return f.location == "start_thread" || f.location == "clone3"; });
}

std::string describe(const std::vector<Frame>& frames) {
  std::string out;
  for (const Frame& f : frames) out += "  " + f.image + " " + f.location + "\n";
  return out;
}

TEST(ZolWholeStacks, BlockedAndSpinningThreadsShowTheirFunctionsDownToTheThreadStart) {
  ASSERT_EQ(zol_currentThread(), getpid()) << "the test body must run on the main thread";
  std::vector<std::unique_ptr<StallThread>> threads;
  for (const KindInfo& info : kinds()) {
    const int count = info.kind == Kind::kNoUnwindInfo ? 1 : 3;
    for (int i = 0; i < count; ++i) threads.push_back(std::make_unique<StallThread>(info, i));
  }
  for (auto& t : threads) ASSERT_TRUE(waitFor([&] { return t->settled(); })) << t->name() << " did not settle";

  // A reporter thread reports while the main thread is blocked in poll.
  Pipe mainPipe;
  std::string report;
  bool mainWasBlocked = false;
  std::thread reporter([&] {
    mainWasBlocked = waitFor([] {
      const long call = blockedSyscall(getpid());
      return call == kSysPoll || call == kSysPpoll;
    });
    report = ZOLThreadTracer::generateTraceReport(ZOLThreadTracer::kReportAll, true);
    mainPipe.poke();
  });
  zolStallMainThreadPoll(mainPipe.fds[0]);
  reporter.join();
  ASSERT_TRUE(mainWasBlocked);

  const std::map<std::string, std::vector<Frame>> sections = parseSections(report);
  const std::optional<std::string> mainStack = ZOLThreadTracer::getMainStackTrace();
  ASSERT_TRUE(mainStack.has_value());
  EXPECT_NE(mainStack->find("zolStallMainThreadPoll"), std::string::npos) << *mainStack;
  ASSERT_TRUE(sections.count("0"));
  EXPECT_TRUE(std::any_of(sections.at("0").begin(), sections.at("0").end(),
                          [](const Frame& f) { return f.location == "zolStallMainThreadPoll"; }))
      << describe(sections.at("0"));

  for (const auto& t : threads) {
    SCOPED_TRACE(t->name());
    const Kind kind = t->info().kind;
    if (kSanitizerDefersSignals && kind != Kind::kPoll && kind != Kind::kCondition) continue;
    auto it = sections.find(t->name());
    ASSERT_NE(it, sections.end()) << report;
    const std::vector<Frame>& frames = it->second;
    // The functions appear in order, innermost first.
    size_t from = 0;
    for (const char* name : t->info().must) {
      auto found = std::find_if(frames.begin() + static_cast<long>(from), frames.end(),
                                [&](const Frame& f) { return f.location == name; });
      ASSERT_NE(found, frames.end()) << name << " missing:\n" << describe(frames);
      from = static_cast<size_t>(found - frames.begin()) + 1;
    }
    EXPECT_TRUE(reachesThreadStart(frames)) << describe(frames);
  }

  // Every name the report prints is a symbol the address lies inside.
  ElfSymbolIndex index;
  size_t checked = 0;
  for (const auto& section : sections) {
    for (const Frame& frame : section.second) {
      if (!frame.named()) continue;
      std::string why;
      bool wasChecked = false;
      EXPECT_TRUE(nameLiesAroundAddress(index, frame, &why, &wasChecked))
          << "thread " << section.first << ": " << frame.location << " at 0x" << std::hex << frame.address << ": "
          << why;
      if (wasChecked) ++checked;
    }
  }
  EXPECT_GE(checked, threads.size() * 2);
}

TEST(ZolWholeStacks, CallingThreadWalkReachesTheThreadStart) {
  std::vector<std::string> names;
  std::thread worker([&] {
    uintptr_t frames[100];
    const int32_t n = zol_backtraceThread(zol_currentThread(), frames, 100);
    for (int32_t i = 0; i < n; ++i) {
      zol_address_info info;
      zol_symbolicateAddress(frames[i], &info);
      names.push_back(info.dli_sname ? info.dli_sname : "");
    }
  });
  worker.join();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names[0], "zol_backtraceThread");
  EXPECT_TRUE(std::find(names.begin(), names.end(), "start_thread") != names.end() ||
              std::find(names.begin(), names.end(), "clone3") != names.end());
}

// An address in the padding after a function lies inside no symbol: it is
// named by nothing, and reports show it as image base and offset.
TEST(ZolWholeStacks, AddressInsideNoSymbolIsNotNamed) {
  ElfSymbolIndex index;
  const auto* symbols = index.of(executablePath());
  ASSERT_NE(symbols, nullptr);
  Dl_info info;
  link_map* map = nullptr;
  ASSERT_TRUE(dladdr1(reinterpret_cast<void*>(&zolStallSpinning), &info, reinterpret_cast<void**>(&map),
                      RTLD_DL_LINKMAP));
  const std::vector<ZOLBinaryImageInfo> images = ZOLBinaryImageInfo::loadedBinaryImages();
  // Symbol ends in the code that no symbol of the file covers (alignment
  // padding after a function).
  std::vector<uint64_t> gaps;
  for (const auto& entry : *symbols) {
    const uint64_t end = entry.second.first + entry.second.second;
    if (entry.second.second == 0 || entry.second.first == 0) continue;
    if (!ZOLThreadTracer::findImageContainingAddr(map->l_addr + end, images)) continue;
    bool covered = false;
    for (const auto& other : *symbols) {
      const uint64_t value = other.second.first, size = other.second.second;
      if (value <= end && (size ? end - value < size : end == value)) {
        covered = true;
        break;
      }
    }
    if (!covered) gaps.push_back(end);
    if (gaps.size() >= 5) break;
  }
  ASSERT_FALSE(gaps.empty());
  for (uint64_t gap : gaps) {
    const uintptr_t address = map->l_addr + gap;
    zol_address_info named;
    ASSERT_TRUE(zol_symbolicateAddress(address, &named));
    EXPECT_EQ(named.dli_sname, nullptr) << named.dli_sname << " at +0x" << std::hex << gap;
    EXPECT_EQ(std::string(named.dli_fname), executablePath());
    const std::string text = ZOLThreadTracer::formatThreadCallstacks({address}, images, true, true);
    EXPECT_TRUE(std::regex_search(text, std::regex(" 0x[0-9a-f]+ \\+ \\d+\n$"))) << text;
  }
  ZOLThreadTracer::formattedBinaryImages();
}

// Hostile contexts: an instruction pointer inside real code with unwind
// information, and stack and frame pointers into unreadable memory or into
// random words (some of which point back into the same words). A walk ends
// without a fault and within its limit.
TEST(ZolWholeStacks, WalksOfCorruptStacksEndWithoutFaulting) {
  const uintptr_t code = reinterpret_cast<uintptr_t>(&known_mid) + 4;
  std::vector<uintptr_t> junk(4096);
  const uintptr_t junkBase = reinterpret_cast<uintptr_t>(junk.data());
  std::mt19937_64 random(67);
  uintptr_t out[100];
  struct Case {
    const char* what;
    uintptr_t rip, rsp, rbp;
  };
  const Case fixed[] = {
      {"unreadable stack", code, 0x10, 0x10},
      {"stack at the top of the address space", code, ~uintptr_t(0) - 8, ~uintptr_t(0) - 8},
      {"no stack at all", code, 0, 0},
      {"instruction pointer in no image", 0x1234, junkBase, junkBase},
  };
  for (const Case& c : fixed) {
    zol_mcontext64 context;
    std::memset(&context, 0, sizeof(context));
    context.ss.rip = c.rip;
    context.ss.rsp = c.rsp;
    context.ss.rbp = c.rbp;
    const int32_t n = zol_backtraceMachineContext(&context, out, 100);
    EXPECT_GE(n, 1) << c.what;
    EXPECT_LE(n, 100) << c.what;
    EXPECT_EQ(out[0], c.rip) << c.what;
  }
  const uintptr_t codeTargets[] = {code, reinterpret_cast<uintptr_t>(&known_top) + 4,
                                   reinterpret_cast<uintptr_t>(&zolStallBlockedInRead) + 8};
  for (int round = 0; round < 300; ++round) {
    for (uintptr_t& word : junk) {
      switch (random() % 4) {
        case 0: word = junkBase + (random() % junk.size()) * sizeof(uintptr_t); break;  // into the junk
        case 1: word = codeTargets[random() % 3]; break;                                // looks like a return address
        case 2: word = random(); break;
        default: word = 0; break;
      }
    }
    zol_mcontext64 context;
    std::memset(&context, 0, sizeof(context));
    context.ss.rip = codeTargets[round % 3];
    context.ss.rsp = junkBase + (random() % junk.size()) * sizeof(uintptr_t);
    context.ss.rbp = junk[random() % junk.size()];
    const int32_t n = zol_backtraceMachineContext(&context, out, 100);
    ASSERT_GE(n, 1) << "round " << round;
    ASSERT_LE(n, 100) << "round " << round;
  }
}

}  // namespace
