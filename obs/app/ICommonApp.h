// What shared widgets need of the running application, whether it is the
// live/tools application (OBSApp) or the conference one (ConferenceApp).
// Thread: main thread, except GlobalConfig reads by the log handler.
#pragma once

#include <util/config-file.h>
#include <util/text-lookup.h>

class ICommonApp {
 public:
  virtual lookup_t* GetTextLookup() const = 0;
  virtual config_t* GlobalConfig() const = 0;
  // The locale text of `key`, or `key` itself when there is none.
  virtual const char* GetString(const char* key) const = 0;

 protected:
  ~ICommonApp() = default;
};

// The running application as ICommonApp, or null.
ICommonApp* CommonApp();
