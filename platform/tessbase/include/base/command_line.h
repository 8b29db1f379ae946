// The process command line. Switches are "--name=value" or "--name" (a single
// leading '-' is accepted too); names are exact and case-sensitive; a later
// occurrence of a switch replaces an earlier one; "--" ends switch parsing.
// Thread: every method may be called from any thread; reads are safe while
// another thread appends.
#pragma once

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

class CommandLine {
 public:
  using StringType = std::string;
  using StringVector = std::vector<std::string>;
  using SwitchMap = std::map<std::string, std::string>;

  enum NoProgram { NO_PROGRAM };
  explicit CommandLine(NoProgram);
  CommandLine(int argc, const char* const* argv);
  explicit CommandLine(const StringVector& argv);
  CommandLine(const CommandLine& other);
  CommandLine& operator=(const CommandLine& other);
  ~CommandLine();

  // Fills the process command line once; later calls return false.
  static bool Init(int argc, const char* const* argv);
  // Forgets the process command line (tests).
  static void Reset();
  // The process command line, or null before Init.
  static CommandLine* ForCurrentProcess();

  bool HasSwitch(const std::string& name) const;
  // The value as given (not decoded); empty when absent.
  std::string GetSwitchValueASCII(const std::string& name) const;
  std::string GetSwitchValueNative(const std::string& name) const { return GetSwitchValueASCII(name); }
  SwitchMap GetSwitches() const;

  void AppendSwitch(const std::string& name);
  void AppendSwitchASCII(const std::string& name, const std::string& value);
  void AppendSwitchNative(const std::string& name, const std::string& value) {
    AppendSwitchASCII(name, value);
  }
  void AppendArg(const std::string& arg);

  std::string GetProgram() const;
  // Arguments that are not switches, in order.
  StringVector GetArgs() const;
  // The whole command line as an argument vector (program, switches, args).
  StringVector argv() const;
  std::string GetCommandLineString() const;

 private:
  void ParseFrom(const StringVector& argv);

  mutable std::shared_mutex mutex_;
  std::string program_;
  SwitchMap switches_;
  StringVector switch_order_;  // switches as given/appended, for argv()
  StringVector args_;
};
