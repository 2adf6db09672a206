#pragma once
// The first entry of each name of an entry list, found without scanning the list.

#include <string_view>
#include <unordered_map>

#include "dataformat/section.h"

namespace track {

// Answers as SectionList::get does. Holds views of the list's names: the list must not
// change while the index is in use.
template <class T>
class FirstByName {
 public:
  explicit FirstByName(const datafile::SectionList<T>& list) {
    by_name_.reserve(list.items.size());
    for (const auto& item : list.items) by_name_.try_emplace(item.name, &item);
  }

  const T* get(std::string_view name) const {
    const datafile::Named<T>* item = named(name);
    return item ? &item->value : nullptr;
  }
  // The whole entry, with its name and where it was read from.
  const datafile::Named<T>* named(std::string_view name) const {
    const auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : it->second;
  }

 private:
  std::unordered_map<std::string_view, const datafile::Named<T>*> by_name_;
};

}  // namespace track
