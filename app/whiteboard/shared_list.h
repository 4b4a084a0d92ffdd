#pragma once

#include <memory>
#include <vector>

namespace solvane::whiteboard {

// A read-only list shared between copies of an element: copying an element copies a pointer,
// and nobody can change the list once it is built. Equality compares the entries in order.
template <class T>
class SharedList {
 public:
  SharedList() : items_(emptyItems()) {}
  SharedList(std::vector<T> items)  // NOLINT(google-explicit-constructor): a list is a list.
      : items_(std::make_shared<const std::vector<T>>(std::move(items))) {}
  SharedList(std::initializer_list<T> items) : SharedList(std::vector<T>(items)) {}

  const std::vector<T>& items() const { return *items_; }
  std::size_t size() const { return items_->size(); }
  bool empty() const { return items_->empty(); }
  const T& operator[](std::size_t i) const { return (*items_)[i]; }
  const T& front() const { return items_->front(); }
  const T& back() const { return items_->back(); }
  auto begin() const { return items_->begin(); }
  auto end() const { return items_->end(); }

  friend bool operator==(const SharedList& a, const SharedList& b) {
    return a.items_ == b.items_ || *a.items_ == *b.items_;
  }

 private:
  static const std::shared_ptr<const std::vector<T>>& emptyItems() {
    static const auto none = std::make_shared<const std::vector<T>>();
    return none;
  }
  std::shared_ptr<const std::vector<T>> items_;
};

}  // namespace solvane::whiteboard
