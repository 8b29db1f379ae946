// Connects the run modes' start-up events to the host-link usage reporter.
#include <string>

#include "IStartupReporter.h"
#include "hostlink/SorviQMReporter.h"

namespace {

class HostLinkStartupReporter final : public IStartupReporter {
 public:
  // Each commit is passed unchanged to the reporter singleton, looked up again at every call.
  void CommitSorviLaunchConsume() override { SorviQMReporter::Instance()->CommitSorviLaunchConsume(); }
  void CommitScreenResolution() override { SorviQMReporter::Instance()->CommitScreenResolution(); }
  void CommitCrash(bool crashed, const std::string& info) override {
    SorviQMReporter::Instance()->CommitCrash(crashed, info);
  }
};

}  // namespace

void InstallStartupReporter() {
  // A function-local static: built on the first call and alive to program exit, so the pointer
  // handed over never dangles; later calls install the same object again.
  static HostLinkStartupReporter reporter;
  SetStartupReporter(&reporter);
}
