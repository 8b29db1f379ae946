// Splitting and redacting RTMP push addresses ("rtmp://host:port/app/key").
// Pure; any thread.
#pragma once

#include <string>

struct StreamUrlParts {
  std::string server;  // scheme, host and app
  std::string key;     // everything after the app; empty when there is none
};

StreamUrlParts SplitStreamUrl(const std::string& url);
// The address with the key replaced by "****"; unchanged when it has no key.
std::string RedactStreamUrl(const std::string& url);
