#pragma once
// Catches a nested mutable use of a value shared on one thread through std::shared_ptr:
// the value holds a BorrowFlag, and each mutating operation holds a guard for its
// duration. A second guard while one is held is a programming error (a debug assertion).

#include <cassert>

namespace common {

class BorrowFlag {
 public:
  class Guard {
   public:
    explicit Guard(BorrowFlag& flag) : flag_(&flag) {
      assert(!flag.held_ && "nested mutable use of a shared value");
      flag.held_ = true;
    }
    ~Guard() {
      if (flag_) flag_->held_ = false;
    }
    Guard(Guard&& other) noexcept : flag_(other.flag_) { other.flag_ = nullptr; }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;

   private:
    BorrowFlag* flag_;
  };

  BorrowFlag() = default;
  // A copied value is not borrowed.
  BorrowFlag(const BorrowFlag&) {}
  BorrowFlag& operator=(const BorrowFlag&) { return *this; }

  [[nodiscard]] Guard borrow_mut() { return Guard(*this); }
  bool held() const { return held_; }

 private:
  bool held_ = false;
};

}  // namespace common
