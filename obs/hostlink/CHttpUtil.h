// One blocking HTTP(S) request through a libcurl easy handle. One object per
// request; not shared between threads (separate objects may run at once).
#pragma once

#include <cstdint>
#include <list>
#include <string>

typedef void CURL;

class CHttpUtil {
 public:
  CHttpUtil();
  ~CHttpUtil();
  CHttpUtil(const CHttpUtil&) = delete;
  CHttpUtil& operator=(const CHttpUtil&) = delete;

  bool Init();
  void Uinit();
  // True only for HTTP 200; then the body is copied to `out`.
  bool Get(const char* url, std::string* out);
  bool Post(const char* url, const char* fields, std::string* out);
  int CurlPerform();
  bool IsRespCodeOk();
  bool SetTimeout(long seconds);
  bool SetPort(long port);
  bool SetProxy(const std::string& address, const std::string& credentials, long proxy_type);
  bool SetHttpExtraHeader(const std::list<std::string>& lines);
  bool UrlEncode(const char* text, int length, std::string* out);
  std::string ErrorMsg() const;

  const std::string& GetContentEncoding() const { return content_encoding_; }
  const std::string& GetContentType() const { return content_type_; }
  const std::string& GetLastModified() const { return last_modified_; }
  int64_t GetContentLength() const { return content_length_; }
  long GetHttpResponseCode() const { return response_code_; }
  bool IsInitOk() const { return init_ok_; }

  // Process-wide: a CA bundle used instead of the system's (empty = system).
  static void SetCaBundle(const std::string& path);
  // Process-wide: the largest body accepted (bytes); larger answers fail.
  static void SetMaxBodySize(size_t bytes);
  static constexpr long kMaxRedirects = 5;

 private:
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  void OnHeaderLine(const std::string& line);
  // Runs the prepared request; true with the body in *out on a 200 answer.
  bool PerformAndTakeBody(std::string* out);

  CURL* curl_ = nullptr;
  char error_[356] = {};
  std::string body_;
  bool body_too_large_ = false;
  bool init_ok_ = false;
  std::string content_encoding_;
  std::string content_type_;
  std::string last_modified_;
  int64_t content_length_ = 0;
  std::list<std::string> extra_headers_;
  long response_code_ = 0;
};
