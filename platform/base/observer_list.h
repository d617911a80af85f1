#pragma once

// The observers of a data set or a data source, told in the order they were added, each
// at most once. Telling copies nothing and cannot throw: an observer may add or remove
// observers (itself included) while it is told; a removed one is not told any more, an
// added one is told from the next notification on.

#include <vector>

namespace tableclip {

template <typename Observer>
class ObserverList {
 public:
  // Adding an observer already in the list does nothing.
  void Add(Observer* observer) {
    for (Observer* present : observers_) {
      if (present == observer) return;
    }
    observers_.push_back(observer);
  }

  // Removing one that is not in the list does nothing.
  void Remove(Observer* observer) noexcept {
    for (Observer*& present : observers_) {
      if (present == observer) present = nullptr;
    }
    if (telling_ == 0) Compact();
  }

  // Calls `tell(observer)` for each observer; `tell` must not throw.
  template <typename Tell>
  void ForEach(Tell tell) noexcept {
    ++telling_;
    // Observers added meanwhile land beyond `count`; removed ones become null.
    const std::size_t count = observers_.size();
    for (std::size_t i = 0; i < count; ++i) {
      if (Observer* observer = observers_[i]) tell(*observer);
    }
    if (--telling_ == 0) Compact();
  }

  // Empties the list and returns what it held.
  std::vector<Observer*> TakeAll() noexcept {
    std::vector<Observer*> taken;
    taken.swap(observers_);
    std::erase(taken, nullptr);
    return taken;
  }

 private:
  void Compact() noexcept { std::erase(observers_, nullptr); }

  std::vector<Observer*> observers_;
  int telling_ = 0;
};

}  // namespace tableclip
