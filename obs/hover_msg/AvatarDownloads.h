// Avatar pictures of the link-mic panel, fetched on the worker pool with one
// download per URL at a time: a request for a URL already being fetched
// waits for that download's result instead of starting another. On success
// the bytes go into the main window's avatar cache (when it exists) before
// the waiters run; on failure the waiters run with ok = false.
// Thread: UI thread only (the download itself runs on worker_pool, its
// result comes back through the UI message loop).
#pragma once

#include <functional>
#include <string>

namespace avatar_downloads {

using Done = std::function<void(bool ok, const std::string& bytes)>;

void Fetch(const std::string& url, Done done);
// Downloads started (not joined) since the start of the process.
int StartedCount();
// URLs being fetched now.
int InFlightCount();

}  // namespace avatar_downloads
