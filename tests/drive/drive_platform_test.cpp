// The Linux layers of the drive helper on real processes and files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "HelperProcess.h"
#include "PLGioFileOpener.h"
#include "PLProcAppIdentity.h"
#include "PLProcOpenFileScanner.h"
#include "TempDir.h"

namespace pellum::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// chmod runs after the write so the mode is exact, whatever the umask.
void WriteFile(const std::string& p, const std::string& text, mode_t mode = 0644) {
  std::ofstream(p) << text;
  chmod(p.c_str(), mode);
}

// Scans until the path has holders or wait has passed, rescanning every 20 ms. Because of the
// do-while, a zero wait still scans once.
std::vector<pid_t> HoldersOf(const std::string& path, std::chrono::milliseconds wait = 2s) {
  PLProcOpenFileScanner scanner;
  const auto end = std::chrono::steady_clock::now() + wait;
  std::vector<pid_t> pids;
  do {
    pids = scanner.holders({path})[path];
    if (!pids.empty()) break;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < end);
  return pids;
}

TEST(ProcScanner, FindsHoldersAndTheirApplication) {
  TempDir tmp;
  const std::string doc = tmp / "doc.txt";
  WriteFile(doc, "x");
  // Points desktop-file lookup only at tmp/apps, so the sleeper entry is the only application
  // found.
  fs::create_directories(tmp / "apps/applications");
  setenv("XDG_DATA_HOME", (tmp / "apps").c_str(), 1);
  setenv("XDG_DATA_DIRS", (tmp / "none").c_str(), 1);
  WriteFile(tmp / "apps/applications/sleeper.desktop", "[Desktop Entry]\nType=Application\nExec=sleep %f\n");

  HelperProcess launched, plain;
  // The shell opens doc as fd 3 and then execs sleep, so the same pid keeps the file open. Here $0
  // is the doc argument. Only this process gets the launch variable.
  ASSERT_TRUE(launched.start("/bin/sh", {"-c", "exec 3<\"$0\"; exec sleep 30", doc},
                             {{"GIO_LAUNCHED_DESKTOP_FILE", "/usr/share/applications/org.example.Editor.desktop"}},
                             tmp / "a.err"));
  ASSERT_TRUE(plain.start("/bin/sh", {"-c", "exec 3<\"$0\"; exec sleep 30", doc}, {}, tmp / "b.err"));
  std::vector<pid_t> pids;
  // Polls up to 100 times, 20 ms apart, until both holders appear.
  for (int i = 0; i < 100 && pids.size() < 2; ++i) {
    pids = HoldersOf(doc, 0ms);
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(pids.size(), 2u);
  PLProcAppIdentity identity;
  EXPECT_EQ(identity.appIdForPid(launched.pid()), "org.example.Editor");
  // Without the launch variable the executable is matched to a desktop file.
  EXPECT_EQ(identity.appIdForPid(plain.pid()), "sleeper");
  // The test process matches no entry, so its id is empty.
  EXPECT_EQ(identity.appIdForPid(getpid()), "");
  // A path that does not exist maps to nobody.
  PLProcOpenFileScanner scanner;
  EXPECT_TRUE(scanner.holders({tmp / "missing"})[tmp / "missing"].empty());
  unsetenv("XDG_DATA_DIRS");
}

TEST(ProcScanner, PathOnlyDescriptorsDoNotHoldAFile) {
  TempDir tmp;
  const std::string doc = tmp / "doc.txt";
  WriteFile(doc, "x");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // The child opens doc with O_PATH, reports over the pipe whether that worked, and waits in pause
  // until killed. The scanner must not count that descriptor as holding the file.
  pid_t child = fork();
  if (child == 0) {
    int fd = open(doc.c_str(), O_PATH);
    (void)!write(ready[1], fd >= 0 ? "y" : "n", 1);
    pause();
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  EXPECT_TRUE(HoldersOf(doc, 300ms).empty());
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
}

// Documents are opened; programs, launchers and scripts are not, whatever
// their mode bits say.
TEST(GioOpener, RefusesRunnableContentByType) {
  TempDir tmp;
  struct Case {
    const char* name;
    std::string content;
    mode_t mode;
    bool runnable;
  };
  // The bytes of /bin/true give a real executable's content type.
  std::ifstream elf("/bin/true", std::ios::binary);
  const std::string elf_bytes((std::istreambuf_iterator<char>(elf)), std::istreambuf_iterator<char>());
  // Mode bits do not decide runnable: notes.txt is 0755 and not runnable, while run.sh is 0644 and
  // runnable.
  const Case cases[] = {
      {"notes.txt", "plain text\n", 0755, false},
      {"report.csv", "a,b\n1,2\n", 0644, false},
      {"run.sh", "#!/bin/sh\necho hi\n", 0644, true},
      {"noext", "#!/bin/sh\necho hi\n", 0755, true},
      {"tool.py", "print('x')\n", 0644, true},
      {"launcher.desktop", "[Desktop Entry]\nType=Application\nExec=xterm\n", 0644, true},
      {"program", elf_bytes, 0755, true},
  };
  for (const Case& c : cases) {
    const std::string path = tmp / c.name;
    WriteFile(path, c.content, c.mode);
    const std::string type = PLGioFileOpener::contentType(path);
    EXPECT_EQ(PLGioFileOpener::isRunnableContentType(type), c.runnable) << c.name << " is " << type;
    // For each runnable type, opening is refused and the error mentions "runnable".
    if (c.runnable) {
      PLGioFileOpener opener;
      std::string error;
      EXPECT_FALSE(opener.openWithDefaultApp(path, &error)) << c.name;
      EXPECT_NE(error.find("runnable"), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace pellum::test
