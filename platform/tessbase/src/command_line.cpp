/*
 * Parses an argument vector into a program name, a switch map with its first-seen order, and loose
 * arguments, and rebuilds a normalized argv from them. A single process-wide instance is created
 * by Init, read through ForCurrentProcess and deleted by Reset under a global mutex. Each instance
 * guards its fields with a shared_mutex: readers take shared locks, and AppendSwitch and AppendArg
 * take exclusive ones.
 */
#include "base/command_line.h"

#include <atomic>
#include <mutex>

namespace {

std::mutex g_init_mutex;
std::atomic<CommandLine*> g_current{nullptr};

// "--name=value", "--name", "-name": true with name and value filled.
bool SplitSwitch(const std::string& arg, std::string* name, std::string* value) {
  // Examples: "--a=b" gives name a and value b, "-v" gives v with an empty value, and "---x" gives
  // name "-x". "-", "--" and "x" are not switches.
  size_t prefix = 0;
  if (arg.size() > 2 && arg[0] == '-' && arg[1] == '-')
    prefix = 2;
  else if (arg.size() > 1 && arg[0] == '-' && arg[1] != '-')
    prefix = 1;
  else
    return false;
  std::string body = arg.substr(prefix);
  auto eq = body.find('=');
  if (eq == 0) return false;  // "--=x" is not a switch
  if (eq == std::string::npos) {
    *name = body;
    value->clear();
  } else {
    *name = body.substr(0, eq);
    *value = body.substr(eq + 1);
  }
  return true;
}

}  // namespace

CommandLine::CommandLine(NoProgram) {}

CommandLine::CommandLine(int argc, const char* const* argv) {
  StringVector args;
  // Null argv entries become empty strings rather than being skipped, so positions are kept.
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  ParseFrom(args);
}

CommandLine::CommandLine(const StringVector& argv) { ParseFrom(argv); }

CommandLine::CommandLine(const CommandLine& other) {
  std::shared_lock<std::shared_mutex> lock(other.mutex_);
  program_ = other.program_;
  switches_ = other.switches_;
  switch_order_ = other.switch_order_;
  args_ = other.args_;
}

CommandLine& CommandLine::operator=(const CommandLine& other) {
  if (this == &other) return *this;
  // The copy is taken under other's shared lock before this object's exclusive lock, so the two
  // locks are never held together.
  CommandLine copy(other);
  std::unique_lock<std::shared_mutex> lock(mutex_);
  program_ = std::move(copy.program_);
  switches_ = std::move(copy.switches_);
  switch_order_ = std::move(copy.switch_order_);
  args_ = std::move(copy.args_);
  return *this;
}

CommandLine::~CommandLine() = default;

void CommandLine::ParseFrom(const StringVector& argv) {
  // An empty vector leaves the program, switches and args all empty.
  if (argv.empty()) return;
  program_ = argv[0];
  bool switches_done = false;
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    // Only the first "--" is consumed. Every later argument, including a second "--", becomes a
    // plain argument.
    if (!switches_done && arg == "--") {
      switches_done = true;
      continue;
    }
    std::string name, value;
    if (!switches_done && SplitSwitch(arg, &name, &value)) {
      // A repeated switch keeps its first position in switch_order_, while the last value wins.
      if (!switches_.count(name)) switch_order_.push_back(name);
      switches_[name] = value;
    } else {
      args_.push_back(arg);
    }
  }
}

bool CommandLine::Init(int argc, const char* const* argv) {
  std::lock_guard<std::mutex> lock(g_init_mutex);
  // Only the first Init takes effect. Later calls return false until Reset clears the instance.
  if (g_current.load()) return false;
  g_current.store(new CommandLine(argc, argv));
  return true;
}

void CommandLine::Reset() {
  std::lock_guard<std::mutex> lock(g_init_mutex);
  delete g_current.exchange(nullptr);
}

// Null before Init and after Reset.
CommandLine* CommandLine::ForCurrentProcess() { return g_current.load(); }

bool CommandLine::HasSwitch(const std::string& name) const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  return switches_.count(name) != 0;
}

std::string CommandLine::GetSwitchValueASCII(const std::string& name) const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  auto it = switches_.find(name);
  return it == switches_.end() ? std::string() : it->second;
}

CommandLine::SwitchMap CommandLine::GetSwitches() const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  return switches_;
}

void CommandLine::AppendSwitch(const std::string& name) { AppendSwitchASCII(name, std::string()); }

void CommandLine::AppendSwitchASCII(const std::string& name, const std::string& value) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  if (!switches_.count(name)) switch_order_.push_back(name);
  switches_[name] = value;
}

void CommandLine::AppendArg(const std::string& arg) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  args_.push_back(arg);
}

std::string CommandLine::GetProgram() const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  return program_;
}

CommandLine::StringVector CommandLine::GetArgs() const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  return args_;
}

CommandLine::StringVector CommandLine::argv() const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  StringVector out;
  out.push_back(program_);
  for (const auto& name : switch_order_) {
    // at() cannot throw here, since every name in switch_order_ was also put in switches_.
    const std::string& value = switches_.at(name);
    // Output is always --name or --name=value, so "-v" comes back as "--v" and an empty value
    // drops the '='.
    out.push_back(value.empty() ? "--" + name : "--" + name + "=" + value);
  }
  if (!args_.empty()) {
    // Arguments follow a "--" so that reparsing treats them as arguments, even ones that look like
    // switches.
    out.push_back("--");
    out.insert(out.end(), args_.begin(), args_.end());
  }
  return out;
}

std::string CommandLine::GetCommandLineString() const {
  std::string out;
  for (const auto& a : argv()) {
    // Parts are joined with single spaces and no quoting, so an argument holding a space reads
    // back as two.
    if (!out.empty()) out += ' ';
    out += a;
  }
  return out;
}
