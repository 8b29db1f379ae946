// Masking of secrets before text reaches a log, the system log or the user:
// stream keys in push addresses, credentials and the values of secret keys.
// One place for the studio, its host link and the libobs plug-ins; each
// function keeps the form its readers know.
// Pure functions; any thread.
#pragma once

#include <string>

class SecretMask {
 public:
  SecretMask() = delete;

  // A URL cut where PushUrl cuts it; the query starts at the first '?' or
  // '#' after the authority.
  struct UrlParts {
    std::string scheme;     // including "://"; empty without one
    std::string authority;  // user information, host and port
    std::string path;       // from the first '/' after the authority, without the query
    bool has_query = false;
  };
  static UrlParts SplitUrl(const std::string& url);

  // A push address with user information, the path after the application
  // name (the stream key) and any query replaced by "****":
  // "rtmp://u:p@h:1935/live/abc?x=1" -> "rtmp://****@h:1935/live/****?****".
  static std::string PushUrl(const std::string& url);

  // Log lines ("****"): the stream key part (with its query) of rtmp/rtmps
  // addresses, and the values of query parameters, JSON members and
  // "name=value" / "name: value" pairs whose names say key, token, secret,
  // password, sign or auth.
  static std::string LogText(const std::string& text);
  // Only the rtmp/rtmps addresses of LogText: "rtmp://h/app/key?x" ->
  // "rtmp://h/app/****".
  static std::string LogPushUrls(const std::string& text);

  // Host-link messages ("***"): the string values of secret JSON keys
  // ("token", "key", "password", ...), the last path segment and the query of
  // URL-valued keys ("liveUrl", "pushUrl", "server", ...), the same inside
  // JSON carried in a JSON string, and bare rtmp/rtmps/srt/rtsp addresses.
  static std::string MessageText(const std::string& text);
};
