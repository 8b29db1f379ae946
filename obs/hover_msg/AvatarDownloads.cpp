/*
 * Keeps one download per avatar URL. Fetch either adds its callback to the list of a URL already
 * in Waiting() or creates that list and posts a blocking GET to the task pool. The worker's result
 * comes back through PostToUi to Finish on the UI thread, which takes the list out of the map,
 * fills the host's avatar cache on success and then runs each waiter. The map and the started
 * counter are touched only on the UI thread.
 */
#include "AvatarDownloads.h"

#include <QMetaObject>
#include <QCoreApplication>

#include <map>
#include <memory>
#include <vector>

#include "LinkMicPanelHost.h"
#include "base/bind.h"
#include "base/message_loop.h"
#include "hostlink/http_util.h"
#include "obs/base/task_pool.h"

namespace avatar_downloads {
namespace {

std::map<std::string, std::vector<Done>>& Waiting() {
  static std::map<std::string, std::vector<Done>> waiting;
  return waiting;
}
int started = 0;

void Finish(const std::string& url, bool ok, const std::string& bytes) {
  auto it = Waiting().find(url);
  if (it == Waiting().end()) return;
  // The entry is erased before any waiter runs, so a waiter that fetches the same URL again starts
  // a new download instead of joining a finished list.
  std::vector<Done> waiters = std::move(it->second);
  Waiting().erase(it);
  if (ok) {
    if (LinkMicPanelHost* host = GetLinkMicPanelHost()) host->SetAvatarUrlCache(url, bytes);
  }
  for (auto& done : waiters) done(ok, bytes);
}

void PostToUi(const std::string& url, bool ok, std::string bytes) {
  auto finish = [url, ok, bytes = std::move(bytes)] { Finish(url, ok, bytes); };
  if (base::MessageLoop* ui = base::GetUIMessageLoop())
    ui->PostTask(FROM_HERE, base::Closure(finish));
  else if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, finish, Qt::QueuedConnection);
}

}  // namespace

void Fetch(const std::string& url, Done done) {
  auto& waiting = Waiting();
  auto it = waiting.find(url);
  if (it != waiting.end()) {
    it->second.push_back(std::move(done));
    return;
  }
  waiting[url].push_back(std::move(done));
  ++started;
  task_pool::PostTask(base::Closure([url] {
    std::string body;
    const bool ok = http_util::HttpGet(url, &body);
    PostToUi(url, ok, ok ? std::move(body) : std::string());
  }));
}

int StartedCount() { return started; }
int InFlightCount() { return int(Waiting().size()); }

}  // namespace avatar_downloads
