// base::Bind: binds a function, member function or callable to copies of all
// its arguments and yields a callback with no arguments. For a member
// function the first argument is the object (a raw pointer is not owned: the
// caller keeps the object alive while the callback may run).
#pragma once

#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/callback.h"

namespace base {

template <typename F, typename... BoundArgs>
auto Bind(F&& f, BoundArgs&&... args) {
  using Functor = std::decay_t<F>;
  using R = std::invoke_result_t<Functor&, std::decay_t<BoundArgs>&...>;
  return Callback<R()>(
      [fn = Functor(std::forward<F>(f)),
       bound = std::make_tuple(std::forward<BoundArgs>(args)...)]() mutable -> R {
        return std::apply(
            [&fn](auto&... a) -> R { return std::invoke(fn, a...); }, bound);
      });
}

// A raw pointer marked as deliberately not owned (kept for call sites that
// spell it out).
template <typename T>
T* Unretained(T* p) {
  return p;
}

}  // namespace base
