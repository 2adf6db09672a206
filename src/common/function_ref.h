#pragma once
// A non-owning reference to a callable, for callbacks that do not outlive the call.

#include <memory>
#include <type_traits>
#include <utility>

namespace common {

template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  // Any callable; an object must outlive this reference, a plain function or a
  // captureless lambda is held as a function pointer.
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef> &&
                                              std::is_invocable_r_v<R, F&, Args...>>>
  FunctionRef(F&& f) noexcept {  // NOLINT: implicit by design
    if constexpr (std::is_convertible_v<F, R (*)(Args...)>) {
      target_.fn = f;
      call_ = [](Target t, Args... args) -> R { return t.fn(std::forward<Args>(args)...); };
    } else {
      target_.object = const_cast<void*>(static_cast<const void*>(std::addressof(f)));
      call_ = [](Target t, Args... args) -> R {
        return (*static_cast<std::add_pointer_t<F>>(t.object))(std::forward<Args>(args)...);
      };
    }
  }

  R operator()(Args... args) const { return call_(target_, std::forward<Args>(args)...); }

 private:
  union Target {
    void* object;
    R (*fn)(Args...);
  };
  Target target_{};
  R (*call_)(Target, Args...) = nullptr;
};

}  // namespace common
