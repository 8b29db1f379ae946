/*
 * Handles the pasteboard helper's two message types on a shared messenger. install registers
 * handlers for the query and answer types, and the destructor unregisters both. A query carries
 * the change count the asker last saw. When the clipboard has changed since then, the handler
 * takes a snapshot, copies it into the store and answers with both counts and the store's name.
 * Answer messages are passed on to the registered observers.
 */
#include "PLPBMessages.h"

#include "PLIPCJson.h"
#include "pllog/pllog.h"

PLPBMessages::PLPBMessages(std::shared_ptr<PLIPCMessager> messenger, IClipboardSource& clipboard,
                           PLPasteboardStore& store)
    : messenger_(std::move(messenger)), clipboard_(clipboard), store_(store) {}

PLPBMessages::~PLPBMessages() {
  // Unregistering stops the messenger from calling lambdas that capture this object after it is
  // gone.
  messenger_->setHandler(PLIPCMessageQueryPB, nullptr);
  messenger_->setHandler(PLIPCMessageAnswerPB, nullptr);
}

void PLPBMessages::install() {
  messenger_->setHandler(PLIPCMessageQueryPB, [this](PLIPCMessager&, const QJsonObject& a) { handleQueryPBWithArgs(a); });
  messenger_->setHandler(PLIPCMessageAnswerPB,
                         [this](PLIPCMessager&, const QJsonObject& a) { handleAnswerPBWithArgs(a); });
}

void PLPBMessages::handleQueryPBWithArgs(const QJsonObject& args) {
  const long query = long(args.value("changeCount").toDouble(0));
  // A cheap check before any snapshot is taken: a query of 5 against a count of 5 returns with no
  // work.
  if (query >= clipboard_.changeCount()) return;
  const PLClipboardSnapshot snap = clipboard_.snapshot();
  if (!snap.taken) {
    PLLogInfo("PL-IPC", "Clipboard closed, query %ld dropped", query);
    return;
  }
  // The check is made again against the count taken with the snapshot. That count can differ from
  // the first reading, and the answer must name the count of the contents actually copied.
  if (query >= snap.changeCount) return;
  if (!store_.replaceContents(snap.items)) {
    PLLogError("PL-IPC", "Copy to %s failed", store_.name().c_str());
    return;
  }
  sendAnswerPBWithArgs(QJsonObject{{"queryCount", double(query)},
                                   {"currentCount", double(snap.changeCount)},
                                   {"pbName", QString::fromStdString(store_.name())}});
}

void PLPBMessages::handleAnswerPBWithArgs(const QJsonObject& args) {
  PLLogWarn("PL-IPC", "Possible Pasteboard is dead!");
  std::vector<Observer> observers;
  {
    // Observers are copied under the lock and called outside it. An observer can then call
    // addUpdateObserver without blocking on the mutex this thread already holds.
    std::lock_guard<std::mutex> lock(observers_mutex_);
    observers = observers_;
  }
  for (auto& o : observers) o(args);
}

bool PLPBMessages::sendAnswerPBWithArgs(const QJsonObject& args) {
  return messenger_->sendMessage(PLIPCToJsonString(args), PLIPCMessageAnswerPB) >= 0;
}

bool PLPBMessages::sendQueryPBWithArgs(const QJsonObject& args) {
  return messenger_->sendMessage(PLIPCToJsonString(args), PLIPCMessageQueryPB) >= 0;
}

void PLPBMessages::addUpdateObserver(Observer observer) {
  std::lock_guard<std::mutex> lock(observers_mutex_);
  observers_.push_back(std::move(observer));
}
