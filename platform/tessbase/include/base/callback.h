// Closures: a reference-counted bound state run through base::Callback.
// Copying a callback shares the state; the state is released after the last
// holder lets go. Running a callback from several threads at once is the
// caller's business; copying and destroying are thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace base {
namespace internal {

class BindStateBase {
 public:
  virtual ~BindStateBase() = default;
};

template <typename Sig>
class BindState;

template <typename R, typename... Args>
class BindState<R(Args...)> : public BindStateBase {
 public:
  explicit BindState(std::function<R(Args...)> f) : functor_(std::move(f)) {}
  R Run(Args... args) const { return functor_(std::forward<Args>(args)...); }

 private:
  std::function<R(Args...)> functor_;
};

}  // namespace internal

template <typename Sig>
class Callback;

template <typename R, typename... Args>
class Callback<R(Args...)> {
 public:
  using RunType = R(Args...);

  Callback() = default;

  // Any callable with a matching signature (function, lambda, functor).
  template <typename F,
            typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Callback> &&
                                        std::is_invocable_r_v<R, F&, Args...>>>
  Callback(F&& f)  // NOLINT: implicit by design
      : state_(std::make_shared<internal::BindState<R(Args...)>>(
            std::function<R(Args...)>(std::forward<F>(f)))) {}

  bool is_null() const { return !state_; }
  explicit operator bool() const { return static_cast<bool>(state_); }
  void Reset() { state_.reset(); }
  bool Equals(const Callback& other) const { return state_ == other.state_; }

  // Running a null callback does nothing (and returns a value-initialised R).
  R Run(Args... args) const {
    if (!state_) {
      if constexpr (std::is_void_v<R>)
        return;
      else
        return R();
    }
    return state_->Run(std::forward<Args>(args)...);
  }

 private:
  std::shared_ptr<const internal::BindState<R(Args...)>> state_;
};

using Closure = Callback<void()>;

}  // namespace base
