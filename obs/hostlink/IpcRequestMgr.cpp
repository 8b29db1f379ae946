#include "IpcRequestMgr.h"

#include <cstring>

#include <obs/util/base.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "IPCClientManager.h"
#include "IpcRecords.h"

IpcRequestMgr::IpcRequestMgr()
    : post_([](int cmd, const std::string& text) { IPCClientManager::instance()->PostMsg(cmd, text); }) {}

IpcRequestMgr::IpcRequestMgr(PostFn post) : post_(std::move(post)) {}

void IpcRequestMgr::Init() {}

std::string IpcRequestMgr::WriteRequestEnvelope(int64_t seq_id, const std::string& data) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("seq_id");
  writer.Int64(seq_id);
  writer.Key("data");
  writer.String(data.c_str(), static_cast<rapidjson::SizeType>(std::strlen(data.c_str())));
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

void IpcRequestMgr::SendRequest(int cmd, const std::string& text, std::shared_ptr<IpcRequestContext> context) {
  int64_t seq;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    seq = next_seq_++;
    pending_[seq] = std::move(context);
  }
  post_(cmd, WriteRequestEnvelope(seq, text));
}

bool IpcRequestMgr::HandleRequestAndResponseCmds(int cmd, const std::string& text) {
  rapidjson::Document doc;
  if (!json_record::ParseJson(text, &doc))
    return false;
  IpcReponseDataPack reply;
  json_record::ReadRecord<false>(doc, &reply);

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
