/*
 * Splits an RTMP address after its app segment and masks whatever follows it.
 */
#include "StreamUrl.h"

StreamUrlParts SplitStreamUrl(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t hostEnd = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  const size_t appEnd = hostEnd == std::string::npos ? std::string::npos : url.find('/', hostEnd + 1);
  if (appEnd == std::string::npos) return {url, std::string()};
  return {url.substr(0, appEnd), url.substr(appEnd + 1)};
}

std::string RedactStreamUrl(const std::string& url) {
  StreamUrlParts parts = SplitStreamUrl(url);
  if (parts.key.empty()) return url;
  return parts.server + "/****";
}
