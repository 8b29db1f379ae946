/*
 * Installs the Nautilus extension module into its folder through a temporary file and a rename. It
 * queries the session bus for a running Nautilus: its unique name, process id and window count. It
 * reads that process's /proc maps to see whether the module is loaded. It also runs "nautilus -q"
 * with a bounded wait. Each query opens its own private bus connection and closes it before
 * returning, so calls share no state.
 */
#include "PLNautilusRegistration.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

constexpr int kBusTimeoutMs = 3000;

// Gives true with an empty string for an empty file. Gives false when the file cannot be opened or
// a read fails.
bool ReadWhole(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return !in.bad();
}

// Returns the part after the last slash: "/usr/lib/x/mod.so" gives "mod.so", and a name without a
// slash is returned whole.
std::string BaseName(const std::string& p) {
  auto slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Continues after partial writes and retries on EINTR. A write that returns 0 counts as failure
// instead of looping forever.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// The session bus without starting one: no address means no session.
GDBusConnection* SessionBus() {
  std::string address;
  if (const char* a = getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) {
    address = a;
  } else if (const char* rt = getenv("XDG_RUNTIME_DIR"); rt && *rt) {
    const std::string socket = std::string(rt) + "/bus";
    struct stat st;
    if (stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) address = "unix:path=" + socket;
  }
  if (address.empty()) return nullptr;
  GError* error = nullptr;
  // A private connection to that address. MESSAGE_BUS_CONNECTION makes it register with the bus so
  // names can be queried. Any error yields null and the error is dropped; the caller must close
  // and unref the connection.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (error) g_error_free(error);
  return bus;
}

// NO_AUTO_START stops a query from launching a service that is not running. A null reply covers
// every failure, including a reply whose type differs from reply_type. The caller unrefs a
// non-null reply.
GVariant* Call(GDBusConnection* bus, const char* dest, const char* path, const char* iface, const char* method,
               GVariant* args, const char* reply_type) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, dest, path, iface, method, args, G_VARIANT_TYPE(reply_type),
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, kBusTimeoutMs, nullptr, &error);
  if (error) g_error_free(error);
  return reply;
}

// GtkApplication publishes each of its windows as a child object of
// "<application path>/window".
int CountWindows(GDBusConnection* bus, const char* owner) {
  GVariant* reply = Call(bus, owner, "/org/gnome/Nautilus/window", "org.freedesktop.DBus.Introspectable",
                         "Introspect", nullptr, "(s)");
  if (!reply) return -1;
  const gchar* xml = nullptr;
  // xml points into reply, so reply is unrefed only after the XML has been parsed.
  g_variant_get(reply, "(&s)", &xml);
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, &error);
  // Stays -1 when the XML cannot be parsed; otherwise it becomes the number of child nodes, which
  // is 0 with no windows.
  int count = -1;
  if (node) {
    count = 0;
    for (GDBusNodeInfo** n = node->nodes; n && *n; ++n) ++count;
    g_dbus_node_info_unref(node);
  }
  if (error) g_error_free(error);
  g_variant_unref(reply);
  return count;
}

// An unreadable maps file gives false.
bool MapsFile(pid_t pid, const std::string& path) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    // The line must end with the path: "... /x/mod.so" matches, and "... /x/mod.so (deleted)" does
    // not.
    const size_t at = line.find(path);
    // A module replaced on disk shows as "(deleted)": that is not this file.
    if (at != std::string::npos && line.size() == at + path.size()) return true;
  }
  return false;
}

}  // namespace

bool PLInstallNautilusModule(const std::string& source, const std::string& extension_dir, std::string* error) {
  const std::string target = extension_dir + "/" + BaseName(source);
  std::string bytes, present;
  // A missing or empty source is accepted when a readable target already exists.
  if (!ReadWhole(source, &bytes) || bytes.empty()) {
    // Not carried with this helper: a package may have installed it.
    if (access(target.c_str(), R_OK) == 0) return true;
    *error = "no module at " + source;
    return false;
  }
  // When the bytes are identical, nothing is rewritten, so repeated installs leave the file alone.
  if (ReadWhole(target, &present) && present == bytes) return true;
  // The temporary file sits in the target folder so the rename stays within one filesystem;
  // mkostemp replaces the six X's.
  std::string temp = extension_dir + "/." + BaseName(source) + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = std::string("cannot write to ") + extension_dir + ": " + std::strerror(errno);
    return false;
  }
  // mkostemp creates the file as 0600, so it is widened to 0644. fsync runs before the rename so
  // the renamed file holds all the bytes.
  const bool written = WriteAll(fd, bytes) && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
  // errno is saved before close, which may overwrite it.
  const int write_errno = errno;
  close(fd);
  // The reported errno comes from the rename when the write succeeded, and from the saved write
  // errno otherwise. The temporary file is removed in both cases.
  if (!written || rename(temp.c_str(), target.c_str()) != 0) {
    *error = "cannot place " + target + ": " + std::strerror(written ? errno : write_errno);
    unlink(temp.c_str());
    return false;
  }
  return true;
}

PLNautilusState PLQueryNautilus(const std::string& module_path) {
  PLNautilusState state;
  GDBusConnection* bus = SessionBus();
  if (!bus) return state;
  // GetNameOwner fails when nothing owns the name, which leaves running false and every other
  // field at its default.
  if (GVariant* owner = Call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "GetNameOwner", g_variant_new("(s)", "org.gnome.Nautilus"), "(s)")) {
    const gchar* unique = nullptr;
    g_variant_get(owner, "(&s)", &unique);
    state.running = true;
    if (GVariant* pid = Call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "GetConnectionUnixProcessID", g_variant_new("(s)", unique), "(u)")) {
      guint32 value = 0;
      g_variant_get(pid, "(u)", &value);
      state.pid = pid_t(value);
      g_variant_unref(pid);
    }
    state.windows = CountWindows(bus, unique);
    // The maps are read only once a pid is known.
    if (state.pid > 0) state.moduleLoaded = MapsFile(state.pid, module_path);
    g_variant_unref(owner);
  }
  // The private connection is closed and released on every path that opened it.
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return state;
}

bool PLQuitNautilus(int timeout_ms) {
  char prog[] = "nautilus";
  char quit[] = "-q";
  char* argv[] = {prog, quit, nullptr};
  pid_t pid = -1;
  // posix_spawnp searches PATH and runs the program directly, with this process's environment.
  if (posix_spawnp(&pid, prog, nullptr, nullptr, argv, environ) != 0) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // Polls the child every 20 ms. Returns true only when it exits with status 0 before the
  // deadline; returns false on timeout, on a wait error other than EINTR, or on any other exit.
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (r < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
