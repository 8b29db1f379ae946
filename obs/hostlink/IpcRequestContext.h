// Completion of one request to the host. OnResponse/OnError run on the UI
// thread (where replies are matched).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include <QObject>

#include "JsonRecord.h"
#include <QPointer>

struct ErrorResult {
  int32_t code = 0;
  std::string error;
};

class IpcRequestContext {
 public:
  virtual ~IpcRequestContext() = default;
  virtual void OnResponse(const std::string& data) = 0;
  virtual void OnError(int code, const std::string& error) = 0;
};

// T = std::string hands the reply's data text over as it is. A record type
// (one with JsonMembers) is read from the data text; a text that is not JSON
// goes to the failure function with code 1 and the whole text.
template <class T>
class IpcRequestContextImpl : public IpcRequestContext {
 public:
  using SuccessFn = std::function<void(const T&)>;
  using ErrorFn = std::function<void(const ErrorResult&)>;

  IpcRequestContextImpl(const SuccessFn& on_success, const ErrorFn& on_error)
      : on_success_(on_success), on_error_(on_error) {}
  IpcRequestContextImpl(const IpcRequestContextImpl&) = delete;
  IpcRequestContextImpl& operator=(const IpcRequestContextImpl&) = delete;

  void OnResponse(const std::string& data) override {
    if constexpr (std::is_same_v<T, std::string>) {
      if (on_success_)
        on_success_(data);
    } else {
      static_assert(json_record::IsRecord<T>::value, "reply type must be text or a record");
      T record{};
      if (!JsonStrToClass(data, &record)) {
        if (on_error_)
          on_error_(ErrorResult{1, data});
        return;
      }
      if (on_success_)
        on_success_(record);
    }
  }
  void OnError(int code, const std::string& error) override {
    if (on_error_)
      on_error_(ErrorResult{code, error});
  }

 private:
  SuccessFn on_success_;
  ErrorFn on_error_;
};

// A completion whose callables run only while `guard` (typically the widget
// they touch) is alive: a late reply after the window closed does nothing.
inline std::shared_ptr<IpcRequestContext> MakeGuardedRequestContext(
    QObject* guard, std::function<void(const std::string&)> on_success,
    std::function<void(const ErrorResult&)> on_error = {}) {
  QPointer<QObject> weak(guard);
  auto ok = [weak, on_success = std::move(on_success)](const std::string& data) {
    if (!weak.isNull() && on_success)
      on_success(data);
  };
  auto err = [weak, on_error = std::move(on_error)](const ErrorResult& e) {
    if (!weak.isNull() && on_error)
      on_error(e);
  };
  return std::make_shared<IpcRequestContextImpl<std::string>>(ok, err);
}
