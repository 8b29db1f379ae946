// "Pellum Drive activeFinderSync" against a real Nautilus in the test's own
// X server (run-gui) and its own D-Bus session. The test process enters a
// mount namespace of its own before any thread starts, and mounts a
// temporary folder over Nautilus's extension folder there: the helper's
// install and every Nautilus the test starts see only that folder, and
// nothing of it reaches the rest of the machine.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "support/skip_reasons.h"
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "HelperProcess.h"
#include "TempDir.h"

// The environment is handed to posix_spawnp so that dbus-daemon inherits the test process's
// environment.
extern char** environ;

namespace pellum::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// This runs during static initialization, before the test main can start any thread, because
// unsharing the mount namespace fails in a multithreaded process. Remounting "/" recursively as
// private keeps the bind mount made in SetUp from propagating outside this namespace. If either
// call fails, the value is false and every test skips.
const bool g_private_mounts = [] {
  return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}();

constexpr const char* kModule = "libPLSyncStatus.so";

std::string ReadFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The condition is checked before the deadline, so even a zero timeout checks it once. After that
// it is polled every 50 ms.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(50ms);
  }
}

// Returns true when some line of the process's memory map ends with path, meaning the file is
// mapped into that process. If the process is gone the map cannot be read, and the result is
// false.
bool Maps(pid_t pid, const std::string& path) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0) return true;
  return false;
}

// A private session bus with no activatable services: only what the test
// starts is on it.
class PrivateBus {
 public:
  ~PrivateBus() { stop(); }
  // Writes a session-bus config into dir that listens on a socket there and allows any name to be
  // owned. It starts dbus-daemon with its stdout on a pipe and reads back the address the daemon
  // prints, then connects to that address.
  bool start(const std::string& dir) {
    const std::string conf = dir + "/session.conf";
    std::ofstream(conf) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:dir="
                        << dir
                        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/></policy></busconfig>\n";
    int out[2];
    // O_CLOEXEC keeps both pipe ends out of the child, except for the copy that adddup2 installs
    // as its fd 1.
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::string a0 = "dbus-daemon", a1 = "--config-file=" + conf, a2 = "--nofork", a3 = "--print-address=1";
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
    const int rc = posix_spawnp(&pid_, "dbus-daemon", &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent closes its write end, so the read loop sees end of file if the daemon exits
    // without printing.
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      pid_ = -1;
      return false;
    }
    char buf[512] = {};
    size_t n = 0;
    // Reads until a newline arrives, end of file, or the buffer holds 511 bytes. One byte is
    // always kept free.
    while (n < sizeof buf - 1) {
      ssize_t r = read(out[0], buf + n, sizeof buf - 1 - n);
      if (r <= 0) break;
      n += size_t(r);
      if (std::memchr(buf, '\n', n)) break;
    }
    close(out[0]);
    address_ = std::string(buf, n);
    // Only the first line is kept. An empty result means the daemon printed no address.
    address_ = address_.substr(0, address_.find('\n'));
    if (address_.empty()) return false;
    GError* error = nullptr;
    // Connects as a client and registers as a bus peer, so that the test can call the bus's own
    // methods.
    bus_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (error) g_error_free(error);
    return bus_ != nullptr;
  }
  // Closes the connection before terminating and reaping the daemon. Each field is reset, so the
  // destructor's later call does nothing.
  void stop() {
    if (bus_) {
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
      bus_ = nullptr;
    }
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  const std::string& address() const { return address_; }

  // Any failed call counts as "not owned".
  bool owned(const char* name) {
    GVariant* r = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                       g_variant_new("(s)", name), "(b)");
    if (!r) return false;
    gboolean has = FALSE;
    g_variant_get(r, "(b)", &has);
    g_variant_unref(r);
    return has;
  }
  // Child objects of Nautilus's window path: its open windows.
  int windows() {
    GVariant* r = call("org.gnome.Nautilus", "/org/gnome/Nautilus/window", "org.freedesktop.DBus.Introspectable",
                       "Introspect", nullptr, "(s)");
    if (!r) return -1;
    const gchar* xml = nullptr;
    g_variant_get(r, "(&s)", &xml);
    int n = 0;
    // Counts each "<node name=" in the introspection XML. Advancing p by one moves the next search
    // past the current match. A failed call, for example when nothing owns the name, gives -1.
    for (const char* p = xml; (p = std::strstr(p, "<node name=")); ++p) ++n;
    g_variant_unref(r);
    return n;
  }

 private:
  // NO_AUTO_START keeps the call from activating a service. The reply must match type within 5000
  // ms, or the result is null.
  GVariant* call(const char* dest, const char* path, const char* iface, const char* method, GVariant* args,
                 const char* type) {
    GError* error = nullptr;
    GVariant* r = g_dbus_connection_call_sync(bus_, dest, path, iface, method, args, G_VARIANT_TYPE(type),
                                              G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &error);
    if (error) g_error_free(error);
    return r;
  }

  pid_t pid_ = -1;
  std::string address_;
  GDBusConnection* bus_ = nullptr;
};

class DriveNautilusTest : public ::testing::Test {
 protected:
  // Skips when a requirement is missing. Otherwise it bind-mounts tmp/ext over the extension
  // folder so that installs land in the temporary folder. mounted_ is set only after the mount
  // succeeds, so TearDown unmounts only what was mounted.
  void SetUp() override {
#ifdef PELLUM_SANITIZER_BUILD
    GTEST_SKIP() << PELLUM_SKIP_SANITIZER_BUILD "Nautilus cannot load a sanitizer-built module";
#endif
    if (!g_private_mounts) GTEST_SKIP() << PELLUM_SKIP_NEEDS_PRIVILEGE "CAP_SYS_ADMIN for a mount namespace";
    if (access("/usr/bin/nautilus", X_OK) != 0) GTEST_SKIP() << "nautilus is not installed";
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs the test's X server (run-gui)";
    build_ = getenv("PELLUM_BUILD_DIR");
    ext_dir_ = PELLUM_NAUTILUS_EXTENSION_DIR;
    installed_ = ext_dir_ + "/" + kModule;
    fs::create_directories(tmp_ / "ext");
    fs::create_directories(ext_dir_);
    ASSERT_EQ(mount((tmp_ / "ext").c_str(), ext_dir_.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    mounted_ = true;
    for (const char* d : {"home", "data", "config", "cache", "runtime", "docs"}) fs::create_directories(tmp_ / d);
    // The XDG base directory rules expect the runtime directory to be accessible to its owner
    // only.
    chmod((tmp_ / "runtime").c_str(), 0700);
    ASSERT_TRUE(bus_.start(tmp_.path()));
    // Every child gets this environment: the private bus, home and XDG folders under tmp,
    // in-memory settings, and no accessibility bus.
    env_ = {{"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
            {"HOME", tmp_ / "home"},
            {"XDG_DATA_HOME", tmp_ / "data"},
            {"XDG_CONFIG_HOME", tmp_ / "config"},
            {"XDG_CACHE_HOME", tmp_ / "cache"},
            {"XDG_RUNTIME_DIR", tmp_ / "runtime"},
            {"GSETTINGS_BACKEND", "memory"},
            {"GIO_USE_VFS", "local"},
            {"NO_AT_BRIDGE", "1"},
            {"GTK_A11Y", "none"},
            {"PELLUM_DRIVE_TIME_SCALE", "1"}};
  }
  // Nautilus stops before its bus. A detached unmount removes the bind mount even if something
  // still has a file open under it.
  void TearDown() override {
    nautilus_.stop();
    bus_.stop();
    if (mounted_) umount2(ext_dir_.c_str(), MNT_DETACH);
  }

  // The file manager's background service, as a desktop session starts it.
  bool startNautilus(const std::string& log) {
    // Nautilus counts as ready once it owns its name on the private bus, waiting up to 30 s.
    if (!nautilus_.start("/usr/bin/nautilus", {"--gapplication-service"}, env_, tmp_ / log)) return false;
    return WaitUntil([&] { return bus_.owned("org.gnome.Nautilus"); }, 30s);
  }
  // A second nautilus with the docs folder hands the request to the running service and exits.
  // Success means the service then reports exactly one window.
  bool openWindow() {
    HelperProcess client;
    if (!client.start("/usr/bin/nautilus", {tmp_ / "docs"}, env_, tmp_ / "nautilus-client.stderr")) return false;
    client.waitExit(30s);
    return WaitUntil([&] { return bus_.windows() == 1; }, 30s);
  }
  // Returns -2 when the helper cannot be started, which keeps it apart from whatever waitExit
  // returns.
  int runActiveFinderSync(const std::string& log) {
    HelperProcess drive;
    if (!drive.start(build_ + "/bin/Pellum Drive", {"activeFinderSync"}, env_, tmp_ / log)) return -2;
    return drive.waitExit(30s);
  }
  // A zero-timeout waitExit returning -1 is read as "not exited yet".
  bool nautilusRunning() { return nautilus_.waitExit(0ms) == -1 && nautilus_.pid() > 0; }
  // The module as built. Each test compares the installed copy to it byte for byte.
  std::string builtModule() const { return ReadFile(build_ + "/lib/nautilus/extensions-4/" + kModule); }

  TempDir tmp_;
  std::string build_, ext_dir_, installed_;
  bool mounted_ = false;
  PrivateBus bus_;
  std::map<std::string, std::string> env_;
  HelperProcess nautilus_;
};

// One window open: the registration installs the module and leaves that
// Nautilus and its window alone; the next Nautilus start loads the module,
// which writes its own log line.
TEST_F(DriveNautilusTest, LeavesAnOpenWindowAndTheNextStartLoadsTheModule) {
  // If the build lacks the module, ReadFile returns empty and the later comparisons would prove
  // nothing.
  ASSERT_FALSE(builtModule().empty());
  ASSERT_TRUE(startNautilus("nautilus-1.stderr")) << ReadFile(tmp_ / "nautilus-1.stderr");
  ASSERT_TRUE(openWindow()) << ReadFile(tmp_ / "nautilus-1.stderr");
  // The pid is kept to show later that the same process survived the registration.
  const pid_t first = nautilus_.pid();
  // This Nautilus started before the install, so it must not have the module mapped.
  EXPECT_FALSE(Maps(first, installed_));

  ASSERT_EQ(runActiveFinderSync("drive.stderr"), 0) << ReadFile(tmp_ / "drive.stderr");
  const std::string drive_log = ReadFile(tmp_ / "drive.stderr");
  EXPECT_NE(drive_log.find("has 1 window(s) open: left running"), std::string::npos) << drive_log;
  EXPECT_TRUE(nautilusRunning());
  EXPECT_EQ(nautilus_.pid(), first);
  EXPECT_EQ(bus_.windows(), 1) << "the user's window stays open";
  EXPECT_EQ(ReadFile(installed_), builtModule());

  // The user's next session: this Nautilus ends, a new one starts.
  nautilus_.stop();
  // Wait for the name to be released. Otherwise startNautilus could see the old owner and report
  // ready at once.
  ASSERT_TRUE(WaitUntil([&] { return !bus_.owned("org.gnome.Nautilus"); }, 10s));
  ASSERT_TRUE(startNautilus("nautilus-2.stderr")) << ReadFile(tmp_ / "nautilus-2.stderr");
  EXPECT_TRUE(WaitUntil([&] { return Maps(nautilus_.pid(), installed_); }, 10s));
  // The module writes its log under the XDG_DATA_HOME set for the children.
  const std::string module_log = tmp_ / "data/PellumMac/log/findersync/nautilus.log";
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(module_log).find("launched from PLSyncStatus") != std::string::npos; },
                        10s))
      << ReadFile(tmp_ / "nautilus-2.stderr");
}

// The other states of the file manager, one row each: not running, running
// without a window (asked to quit, so its next start takes the module), and
// running with the module loaded already (left alone, the file untouched).
TEST_F(DriveNautilusTest, OtherFileManagerStates) {
  // Not running.
  ASSERT_EQ(runActiveFinderSync("drive-none.stderr"), 0);
  // Even with no Nautilus running, the module is installed.
  EXPECT_NE(ReadFile(tmp_ / "drive-none.stderr").find("Nautilus is not running"), std::string::npos)
      << ReadFile(tmp_ / "drive-none.stderr");
  EXPECT_EQ(ReadFile(installed_), builtModule());

  // Loaded already: a second registration rewrites nothing.
  struct stat before {};
  // The inode is recorded before the second registration.
  ASSERT_EQ(stat(installed_.c_str(), &before), 0);
  ASSERT_TRUE(startNautilus("nautilus-loaded.stderr"));
  ASSERT_TRUE(WaitUntil([&] { return Maps(nautilus_.pid(), installed_); }, 10s));
  ASSERT_EQ(runActiveFinderSync("drive-loaded.stderr"), 0);
  EXPECT_NE(ReadFile(tmp_ / "drive-loaded.stderr").find("has PLSyncStatus loaded"), std::string::npos)
      << ReadFile(tmp_ / "drive-loaded.stderr");
  EXPECT_TRUE(nautilusRunning());
  struct stat after {};
  ASSERT_EQ(stat(installed_.c_str(), &after), 0);
  // An unchanged inode shows the installed file was not replaced by a new one.
  EXPECT_EQ(before.st_ino, after.st_ino);
  nautilus_.stop();
  ASSERT_TRUE(WaitUntil([&] { return !bus_.owned("org.gnome.Nautilus"); }, 10s));

  // Running without a window and without the module (started before the
  // install): it is asked to quit.
  ASSERT_EQ(unlink(installed_.c_str()), 0);
  ASSERT_TRUE(startNautilus("nautilus-idle.stderr"));
  ASSERT_EQ(bus_.windows(), 0);
  ASSERT_EQ(runActiveFinderSync("drive-idle.stderr"), 0);
  EXPECT_NE(ReadFile(tmp_ / "drive-idle.stderr").find("has no window open: asking it to quit"), std::string::npos)
      << ReadFile(tmp_ / "drive-idle.stderr");
  // Exit code 0 shows that Nautilus quit on request instead of being stopped by the test.
  EXPECT_EQ(nautilus_.waitExit(10s), 0);
  EXPECT_EQ(ReadFile(installed_), builtModule());
}

}  // namespace
}  // namespace pellum::test
