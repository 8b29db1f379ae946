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
  // The locale text of `key`, or null when the locale has none.
  virtual const char* FindText(const char* key) const {
    const char* out = nullptr;
    lookup_t* lookup = GetTextLookup();
    if (lookup && key && text_lookup_getstr(lookup, key, &out) && out) return out;
    return nullptr;
  }

 protected:
  ~ICommonApp() = default;
};

// The running application as ICommonApp, or null.
ICommonApp* CommonApp();
