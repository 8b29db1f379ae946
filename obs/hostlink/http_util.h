// Blocking HTTP(S) GET helpers. Any thread; each call has its own handle.
#pragma once

#include <string>

#include "base/file_path.h"

namespace http_util {

// True only for HTTP 200 (then `out` holds the body); `out` is untouched otherwise.
bool HttpGet(const std::string& url, std::string* out);
// True when the GET succeeded and more than 0 bytes were written to `path`.
bool DownloadToFile(const std::string& url, const base::FilePath& path);

}  // namespace http_util
