/*
 * Wraps one libcurl easy handle for a blocking GET or POST. Init creates the handle, applies a
 * fixed option table and the optional process-wide CA bundle. Get and Post clear the body, set the
 * method and URL, and then PerformAndTakeBody runs CurlPerform and accepts only a 200 answer.
 * During the transfer libcurl calls OnBody, which appends to body_ up to the process-wide size
 * limit, and OnHeader, which records a few headers. Uinit frees the handle and is also run by the
 * destructor; the http_util helpers use a throwaway object per request.
 */
#include "CHttpUtil.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include <curl/curl.h>
#include <obs/util/base.h>

#include "base/file_util.h"
#include "http_util.h"

namespace {

// Guards g_ca_bundle; Init copies the path under the lock, so SetCaBundle affects only later Init
// calls.
std::mutex g_settings_mutex;
std::string g_ca_bundle;
// Default 128 MiB (134,217,728 bytes); atomic so OnBody reads it without the lock.
std::atomic<size_t> g_max_body{128u * 1024u * 1024u};

void LogFailure(const char* what, int code) { blog(LOG_WARNING, "http_util: %s failed! err_code:%d", what, code); }

}  // namespace

CHttpUtil::CHttpUtil() = default;
CHttpUtil::~CHttpUtil() { Uinit(); }

void CHttpUtil::SetCaBundle(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_settings_mutex);
  g_ca_bundle = path;
}

void CHttpUtil::SetMaxBodySize(size_t bytes) { g_max_body.store(bytes); }

// Returning fewer bytes than size*count aborts the transfer. Example: limit 10, 8 bytes held, a
// 4-byte chunk gives 12 > 10, so the flag is set, 0 is returned, the perform fails, and Get
// returns false.
size_t CHttpUtil::OnBody(char* data, size_t size, size_t count, void* self) {
  auto* http = static_cast<CHttpUtil*>(self);
  const size_t n = size * count;
  if (http->body_.size() + n > g_max_body.load()) {
    http->body_too_large_ = true;
    return 0;  // ends the transfer with a write error
  }
  http->body_.append(data, n);
  return n;
}

size_t CHttpUtil::OnHeader(char* data, size_t size, size_t count, void* self) {
  const size_t n = size * count;
  static_cast<CHttpUtil*>(self)->OnHeaderLine(std::string(data, n));
  return n;
}

// Header names are matched as substrings in the order shown. The value is the text after the first
// colon, with spaces trimmed. For "Content-Length: 42", stoll yields 42; a non-numeric value gives
// 0.
void CHttpUtil::OnHeaderLine(const std::string& line) {
  std::string* target = nullptr;
  bool length = false;
  if (line.find("Content-Encoding") != std::string::npos)
    target = &content_encoding_;
  else if (line.find("Content-Type") != std::string::npos)
    target = &content_type_;
  else if (line.find("Last-Modified") != std::string::npos)
    target = &last_modified_;
  else if (line.find("Content-Length") != std::string::npos)
    length = true;
  else
    return;
  const size_t colon = line.find(':');
  if (colon == std::string::npos)
    return;
  std::string value = line.substr(colon + 1);
  const size_t first = value.find_first_not_of(' ');
  const size_t last = value.find_last_not_of(' ');
  value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
  if (length) {
    try {
      content_length_ = std::stoll(value);
    } catch (...) {
      content_length_ = 0;
    }
  } else {
    *target = value;
  }
}

// Once init_ok_ is set this returns at once; any failed option returns false with init_ok_ unset,
// so Get and Post refuse to run.
bool CHttpUtil::Init() {
  if (init_ok_)
    return true;
  curl_ = curl_easy_init();
  if (curl_ == nullptr)
    return false;
  std::string ca_bundle;
  {
    std::lock_guard<std::mutex> lock(g_settings_mutex);
    ca_bundle = g_ca_bundle;
  }
  // curl_easy_setopt is variadic, so kind selects whether a long or a pointer is passed, matching
  // the type each option expects.
  struct Step {
    const char* name;
    CURLoption option;
    enum { kLong, kPtr } kind;
    long l;
    const void* p;
  };
  // WRITEDATA and WRITEHEADER hand `this` to the static callbacks, so the object must outlive the
  // handle, which the destructor's Uinit ensures. The 10-second timeout can be changed afterwards
  // with SetTimeout.
  const Step steps[] = {
      {"CURLOPT_WRITEFUNCTION", CURLOPT_WRITEFUNCTION, Step::kPtr, 0, reinterpret_cast<const void*>(&OnBody)},
      {"CURLOPT_WRITEDATA", CURLOPT_WRITEDATA, Step::kPtr, 0, this},
      {"CURLOPT_HEADERFUNCTION", CURLOPT_HEADERFUNCTION, Step::kPtr, 0, reinterpret_cast<const void*>(&OnHeader)},
      {"CURLOPT_WRITEHEADER", CURLOPT_WRITEHEADER, Step::kPtr, 0, this},
      {"CURLOPT_VERBOSE", CURLOPT_VERBOSE, Step::kLong, 0, nullptr},
      {"CURLOPT_ERRORBUFFER", CURLOPT_ERRORBUFFER, Step::kPtr, 0, error_},
      {"CURLOPT_TIMEOUT", CURLOPT_TIMEOUT, Step::kLong, 10, nullptr},
      {"CURLOPT_FOLLOWLOCATION", CURLOPT_FOLLOWLOCATION, Step::kLong, 1, nullptr},
      // Redirects are bounded and stay on HTTP(S).
      {"CURLOPT_MAXREDIRS", CURLOPT_MAXREDIRS, Step::kLong, kMaxRedirects, nullptr},
      {"CURLOPT_PROTOCOLS", CURLOPT_PROTOCOLS, Step::kLong, CURLPROTO_HTTP | CURLPROTO_HTTPS, nullptr},
      {"CURLOPT_REDIR_PROTOCOLS", CURLOPT_REDIR_PROTOCOLS, Step::kLong, CURLPROTO_HTTP | CURLPROTO_HTTPS, nullptr},
      // TLS peers and host names are verified.
      {"CURLOPT_SSL_VERIFYPEER", CURLOPT_SSL_VERIFYPEER, Step::kLong, 1, nullptr},
      {"CURLOPT_SSL_VERIFYHOST", CURLOPT_SSL_VERIFYHOST, Step::kLong, 2, nullptr},
      {"CURLOPT_NOSIGNAL", CURLOPT_NOSIGNAL, Step::kLong, 1, nullptr},
  };
  for (const Step& s : steps) {
    CURLcode rc = s.kind == Step::kLong ? curl_easy_setopt(curl_, s.option, s.l)
                                        : curl_easy_setopt(curl_, s.option, s.p);
    if (rc != CURLE_OK) {
      LogFailure(s.name, rc);
      return false;
    }
  }
  // Without a configured bundle, libcurl's default CA store stays in use.
  if (!ca_bundle.empty()) {
    const CURLcode rc = curl_easy_setopt(curl_, CURLOPT_CAINFO, ca_bundle.c_str());
    if (rc != CURLE_OK) {
      LogFailure("CURLOPT_CAINFO", rc);
      return false;
    }
  }
  init_ok_ = true;
  return true;
}

// Resets the flags and codes, so Init may run again on the same object.
void CHttpUtil::Uinit() {
  if (curl_ != nullptr) {
    curl_easy_cleanup(curl_);
    curl_ = nullptr;
  }
  error_[0] = '\0';
  init_ok_ = false;
  content_length_ = 0;
  response_code_ = 0;
}

// The header list lives for one perform only. HTTPHEADER is unset before the list is freed, so the
// handle holds no dangling pointer, and extra_headers_ is cleared whether the perform succeeded or
// not.
int CHttpUtil::CurlPerform() {
  curl_slist* headers = nullptr;
  for (const auto& line : extra_headers_)
    headers = curl_slist_append(headers, line.c_str());
  if (headers != nullptr)
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
  const CURLcode rc = curl_easy_perform(curl_);
  if (headers != nullptr) {
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
  }
  extra_headers_.clear();
  return rc;
}

// Also stores the code for GetHttpResponseCode.
bool CHttpUtil::IsRespCodeOk() {
  if (curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &response_code_) != CURLE_OK)
    return false;
  return response_code_ == 200;
}

// The body is copied, not moved, so body_ keeps it until the next Get or Post.
bool CHttpUtil::PerformAndTakeBody(std::string* out) {
  const int perform = CurlPerform();
  if (perform != CURLE_OK) {
    LogFailure("CurlPerform", perform);
    return false;
  }
  const CURLcode rc = curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &response_code_);
  if (rc != CURLE_OK) {
    LogFailure("CURLINFO_HTTP_CODE", rc);
    return false;
  }
  if (response_code_ != 200)
    return false;
  *out = body_;
  return true;
}

bool CHttpUtil::Get(const char* url, std::string* out) {
  if (!init_ok_)
    return false;
  body_.clear();
  body_too_large_ = false;
  // HTTPGET switches the handle back to GET after an earlier Post on it.
  CURLcode rc = curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
  if (rc == CURLE_OK)
    rc = curl_easy_setopt(curl_, CURLOPT_URL, url);
  if (rc != CURLE_OK) {
    LogFailure("CURLOPT_URL", rc);
    return false;
  }
  return PerformAndTakeBody(out);
}

bool CHttpUtil::Post(const char* url, const char* fields, std::string* out) {
  if (!init_ok_)
    return false;
  body_.clear();
  body_too_large_ = false;
  // COPYPOSTFIELDS makes libcurl keep its own copy and selects POST; fields must be
  // NUL-terminated, because no size is set.
  CURLcode rc = curl_easy_setopt(curl_, CURLOPT_COPYPOSTFIELDS, fields);
  if (rc != CURLE_OK) {
    LogFailure("CURLOPT_POSTFIELDS", rc);
    return false;
  }
  rc = curl_easy_setopt(curl_, CURLOPT_URL, url);
  if (rc != CURLE_OK) {
    LogFailure("CURLOPT_URL", rc);
    return false;
  }
  return PerformAndTakeBody(out);
}

// SetTimeout and SetPort need the handle from Init; before it they return false.
bool CHttpUtil::SetTimeout(long seconds) {
  return curl_ != nullptr && curl_easy_setopt(curl_, CURLOPT_TIMEOUT, seconds) == CURLE_OK;
}

bool CHttpUtil::SetPort(long port) {
  return curl_ != nullptr && curl_easy_setopt(curl_, CURLOPT_PORT, port) == CURLE_OK;
}

// An empty address returns false without touching the handle. CURLAUTH_ANY lets libcurl choose the
// proxy authentication method.
bool CHttpUtil::SetProxy(const std::string& address, const std::string& credentials, long proxy_type) {
  if (address.empty() || curl_ == nullptr)
    return false;
  CURLcode rc = curl_easy_setopt(curl_, CURLOPT_PROXYTYPE, proxy_type);
  if (rc != CURLE_OK) {
    LogFailure("CURLOPT_PROXYTYPE", rc);
    return false;
  }
  rc = curl_easy_setopt(curl_, CURLOPT_PROXY, address.c_str());
  if (rc != CURLE_OK) {
    LogFailure("CURLOPT_PROXY", rc);
    return false;
  }
  if (!credentials.empty()) {
    rc = curl_easy_setopt(curl_, CURLOPT_PROXYUSERPWD, credentials.c_str());
    if (rc != CURLE_OK) {
      LogFailure("CURLOPT_PROXYUSERPWD", rc);
      return false;
    }
  }
  rc = curl_easy_setopt(curl_, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
  if (rc != CURLE_OK) {
    LogFailure("CURLOPT_PROXYAUTH", rc);
    return false;
  }
  return true;
}

// The lines are sent only with the next perform, which then clears them.
bool CHttpUtil::SetHttpExtraHeader(const std::list<std::string>& lines) {
  extra_headers_ = lines;
  return true;
}

// A length of 0 makes libcurl measure text with strlen.
bool CHttpUtil::UrlEncode(const char* text, int length, std::string* out) {
  if (curl_ == nullptr)
    return false;
  char* escaped = curl_easy_escape(curl_, text, length);
  if (escaped == nullptr)
    return false;
  out->assign(escaped);
  curl_free(escaped);
  return true;
}

std::string CHttpUtil::ErrorMsg() const { return error_; }

namespace http_util {

// The result of Init is not checked here; when it failed, Get returns false because init_ok_ stays
// unset.
bool HttpGet(const std::string& url, std::string* out) {
  CHttpUtil http;
  http.Init();
  const bool ok = http.Get(url.c_str(), out);
  http.Uinit();
  return ok;
}

// The file is written only after the whole body has arrived; this succeeds only when WriteFile
// reports a positive count.
bool DownloadToFile(const std::string& url, const base::FilePath& path) {
  std::string body;
  if (!HttpGet(url, &body))
    return false;
  return base::WriteFile(path, body.data(), static_cast<int>(body.size())) > 0;
}

}  // namespace http_util
