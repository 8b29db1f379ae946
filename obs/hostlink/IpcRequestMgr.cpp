/*
 * Keeps a table of pending completions keyed by a sequence number. SendRequest takes the next
 * number, stores the completion, wraps the text in a seq_id/data envelope and posts it.
 * HandleRequestAndResponseCmds parses a reply, takes the matching completion out of the table and
 * calls its error or response method. One mutex guards the counter and the table, so sending and
 * matching may run on different threads.
 */
#include "IpcRequestMgr.h"

#include <cstring>

#include <obs/util/base.h>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/values.h"

#include "IPCClientManager.h"
#include "IpcRecords.h"

IpcRequestMgr::IpcRequestMgr()
    : post_([](int cmd, const std::string& text) { IPCClientManager::instance()->PostMsg(cmd, text); }) {}

IpcRequestMgr::IpcRequestMgr(PostFn post) : post_(std::move(post)) {}

void IpcRequestMgr::Init() {}

std::string IpcRequestMgr::WriteRequestEnvelope(int64_t seq_id, const std::string& data) {
  base::DictionaryValue envelope;
  envelope.SetInt64("seq_id", seq_id);
  envelope.SetString("data", std::string(data.c_str()));
  std::string text;
  base::JSONWriter::WriteWithOptions(envelope, base::JSONWriter::OPTIONS_OMIT_BINARY_VALUES, &text);
  return text;
}

void IpcRequestMgr::SendRequest(int cmd, const std::string& text, std::shared_ptr<IpcRequestContext> context) {
  int64_t seq;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    seq = next_seq_++;
    // The completion is stored before the envelope is posted, so a reply that arrives at once on
    // another thread already finds it; the first request gets seq 0.
    pending_[seq] = std::move(context);
  }
  // The envelope is built and posted after the lock is released.
  post_(cmd, WriteRequestEnvelope(seq, text));
}

bool IpcRequestMgr::HandleRequestAndResponseCmds(int cmd, const std::string& text) {
  std::unique_ptr<base::Value> root = base::JSONReader::Read(text);
  if (!root)
    return false;
  IpcReponseDataPack reply;
  json_record::ReadRecordFromTreeRoot(root.get(), &reply);

  // The entry is removed under the lock and called only after the lock is released, so each
  // completion runs at most once and its callbacks run with no lock held.
  std::shared_ptr<IpcRequestContext> context;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = pending_.find(reply.seq_id);
    if (it != pending_.end()) {
      context = std::move(it->second);
      pending_.erase(it);
    }
  }
  if (!context) {
    blog(LOG_ERROR, "can not find context! cmd:%d", cmd);
    return false;
  }
  // A nonzero code goes to OnError even when the reply also carries data.
  if (reply.code != 0)
    context->OnError(reply.code, reply.error);
  else
    context->OnResponse(reply.data);
  return true;
}

size_t IpcRequestMgr::PendingCount() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return pending_.size();
}
