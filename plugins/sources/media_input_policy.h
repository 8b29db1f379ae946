// Which media inputs "ffmpeg_source" may open, and with which FFmpeg
// protocol whitelist. Network input comes from outside (the host hands over
// play and pull addresses), so only streaming protocols are allowed there;
// local files are opened with the file protocol alone.
#pragma once

#include <string>

namespace sorvi_plugins {

extern const char kNetworkProtocolWhitelist[];  // "rtmp,rtmps,http,https,tcp,tls,crypto,hls"
extern const char kLocalProtocolWhitelist[];    // "file"

// The URL's scheme in lower case as FFmpeg would select the protocol: the
// characters before the first ':' when they are all scheme characters
// (letters, digits, '+', '-', '.'), else "" (a plain path).
std::string MediaUrlScheme(const std::string& url);

// True when `url` may be opened as network input. Otherwise `reason` (when
// given) names the refused protocol; the URL itself is never copied into it,
// as it may carry credentials.
bool NetworkInputAllowed(const std::string& url, std::string* reason);

}  // namespace sorvi_plugins
