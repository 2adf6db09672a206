#pragma once
// Typed lists of named entries and the two interfaces that the document kinds implement:
// `Section` (one entry type, settled at compile time) and `Sections` (a document's set of
// lists, an abstract interface so the parsing and import machinery need no templates).

#include <concepts>
#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dataformat/blocks.h"
#include "dataformat/error.h"

namespace datafile {

// Entry name to qualified name ("Alias::name") of one aliased import.
using RenameMap = std::unordered_map<std::string, std::string>;

// An entry type. Required:
//   static constexpr std::string_view section_name;            the '#' block it lives in
//   static Result<T> parse(const Lines& lines);                  body lines, numbered from 1
//   void serialize(std::string& out) const;                      body lines, each ended by LF
// Optional hooks (the defaults apply when a type does not declare them):
//   static Result<T> parse_nested(const Instance& entry);  default: parse_entry_body<T>
//   void rename_references(const RenameMap& map);          default: nothing
//   static bool merge_onto(const T& first, T& later);      default: declines (false); true
//       means `later`, as changed, replaces the first definition's value
template <class T>
concept Section = std::movable<T> && requires(const Lines& lines, const T& value, std::string& out) {
  { T::section_name } -> std::convertible_to<std::string_view>;
  { T::parse(lines) } -> std::same_as<Result<T>>;
  { value.serialize(out) } -> std::same_as<void>;
};

// The default of parse_nested: parse of the body lines, a SectionAt error made absolute
// with the entry's first body line. Nested entries are ignored.
template <Section T>
Result<T> parse_entry_body(const Instance& entry) {
  Result<T> r = T::parse(entry.lines);
  if (!r) return std::move(r).error().shifted(entry.line);
  return r;
}

namespace section_hooks {

template <class T>
Result<T> parse_nested(const Instance& entry) {
  if constexpr (requires { &T::parse_nested; }) {
    static_assert(std::same_as<decltype(T::parse_nested(entry)), Result<T>>,
                  "parse_nested must be: static Result<T> parse_nested(const datafile::Instance&)");
    return T::parse_nested(entry);
  } else {
    return parse_entry_body<T>(entry);
  }
}

template <class T>
void rename_references(T& value, const RenameMap& map) {
  if constexpr (requires { &T::rename_references; }) {
    static_assert(requires { value.rename_references(map); },
                  "rename_references must be: void rename_references(const datafile::RenameMap&)");
    value.rename_references(map);
  }
}

template <class T>
bool merge_onto(const T& first, T& later) {
  if constexpr (requires { &T::merge_onto; }) {
    static_assert(std::same_as<decltype(T::merge_onto(first, later)), bool>,
                  "merge_onto must be: static bool merge_onto(const T& first, T& later)");
    return T::merge_onto(first, later);
  } else {
    return false;
  }
}

}  // namespace section_hooks

namespace detail {
// "# name" with the list's free lines, after the separator.
void write_section_header(std::string& out, std::string_view name, const Lines& lines);
// "## name" after the separator.
void write_entry_header(std::string& out, std::string_view name);
}  // namespace detail

// One entry of a list.
template <class T>
struct Named {
  std::string name;
  T value;
  std::optional<std::string> origin;  // the resolved path of the import that defined it

  bool operator==(const Named&) const = default;
};

// The position of the first entry of each name in a list's items. It holds positions and
// reads the names through the vector it was built on, so it stays right while that vector
// only grows through `add` and none of its names change.
template <class T>
class FirstPositions {
 public:
  explicit FirstPositions(const std::vector<Named<T>>& items)
      : positions_(items.size(), Hash{&items}, Equal{&items}) {
    for (std::size_t i = 0; i < items.size(); ++i) positions_.insert(i);
  }

  std::optional<std::size_t> find(std::string_view name) const {
    const auto it = positions_.find(name);
    if (it == positions_.end()) return std::nullopt;
    return *it;
  }

  // The entry just put at `position`; kept only when its name is new.
  void add(std::size_t position) { positions_.insert(position); }

  bool indexes(const std::vector<Named<T>>& items) const { return positions_.hash_function().items == &items; }

 private:
  struct Hash {
    using is_transparent = void;
    const std::vector<Named<T>>* items;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    std::size_t operator()(std::size_t i) const { return (*this)(std::string_view((*items)[i].name)); }
  };
  struct Equal {
    using is_transparent = void;
    const std::vector<Named<T>>* items;
    std::string_view name(std::string_view n) const { return n; }
    std::string_view name(std::size_t i) const { return (*items)[i].name; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return name(a) == name(b);
    }
  };
  std::unordered_set<std::size_t, Hash, Equal> positions_;
};

// All entries of one section name in one document.
template <Section T>
struct SectionList {
  Lines lines;                     // free text of the section's blocks, in file order
  std::vector<Named<T>> items;     // in file and merge order; names may repeat

  // One entry per '##' entry, parsed with the type's parse_nested; lines stay empty.
  static Result<SectionList> from_blocks(std::span<const Instance> entries) {
    SectionList list;
    list.items.reserve(entries.size());
    for (const Instance& entry : entries) {
      Result<T> value = section_hooks::parse_nested<T>(entry);
      if (!value) return std::move(value).error();
      list.items.push_back(Named<T>{entry.name, std::move(value).value(), std::nullopt});
    }
    return list;
  }

  // The value of the first entry of that name, or null.
  const T* get(std::string_view name) const {
    for (const Named<T>& item : items) {
      if (item.name == name) return &item.value;
    }
    return nullptr;
  }
  T* get(std::string_view name) { return const_cast<T*>(std::as_const(*this).get(name)); }

  // Every entry without an origin gets this one.
  void set_origin(const std::string& path) {
    for (Named<T>& item : items) {
      if (!item.origin) item.origin = path;
    }
  }

  // Nothing for a list without lines and entries.
  void serialize(std::string& out) const {
    if (lines.empty() && items.empty()) return;
    detail::write_section_header(out, T::section_name, lines);
    for (const Named<T>& item : items) {
      detail::write_entry_header(out, item.name);
      item.value.serialize(out);
    }
  }

  // Adds to `map` every name of this (imported) list that `other` also defines.
  void collisions_into(const SectionList& other, std::string_view alias, RenameMap& map) const {
    if (items.empty() || other.items.empty()) return;
    collisions_into(FirstPositions<T>(other.items), alias, map);
  }
  // The same against the names of the other list's index.
  void collisions_into(const FirstPositions<T>& other, std::string_view alias, RenameMap& map) const {
    for (const Named<T>& item : items) {
      if (other.find(item.name)) map.insert_or_assign(item.name, std::string(alias) + "::" + item.name);
    }
  }
  RenameMap collisions(const SectionList& other, std::string_view alias) const {
    RenameMap map;
    collisions_into(other, alias, map);
    return map;
  }

  // Renames entries found in the map and rewrites every entry's references.
  void apply_renames(const RenameMap& map) {
    if (map.empty()) return;
    for (Named<T>& item : items) {
      if (auto it = map.find(item.name); it != map.end()) item.name = it->second;
      section_hooks::rename_references(item.value, map);
    }
  }

  // Takes the other (imported) list's lines and the entries of new names; for a name
  // already present the entry type's merge_onto decides.
  void merge_first_wins(SectionList&& other) {
    if (other.items.empty()) {
      merge_lines(std::move(other));
    } else {
      FirstPositions<T> index(items);
      merge_first_wins(std::move(other), index);
    }
  }
  // The same with the index of this list's names, which the merge keeps up to date.
  void merge_first_wins(SectionList&& other, FirstPositions<T>& index) {
    if (!index.indexes(items)) return merge_first_wins(std::move(other));
    for (Named<T>& incoming : other.items) {
      if (const std::optional<std::size_t> at = index.find(incoming.name)) {
        Named<T>& present = items[*at];
        if (section_hooks::merge_onto(std::as_const(present.value), incoming.value)) {
          present.value = std::move(incoming.value);
        }
      } else {
        items.push_back(std::move(incoming));
        index.add(items.size() - 1);
      }
    }
    merge_lines(std::move(other));
  }

  bool operator==(const SectionList&) const = default;

 private:
  void merge_lines(SectionList&& other) {
    lines.append(other.lines);
    other.lines.clear();
    other.items.clear();
  }
};

// A document's set of lists. A new set has all its lists empty; one list per section
// name, in a fixed order that is the order of writing and merging.
class Sections {
 public:
  virtual ~Sections() = default;

  // Claims a block by its exact name: true when taken (its entries and lines appended to
  // that list), false when the name is not one of this set's; an entry's error leaves the
  // set unchanged. `line` is the block's first body line (entry errors already carry
  // absolute lines, so most sets ignore it).
  virtual Result<bool> try_parse_into(std::string_view name, const Lines& lines,
                                      std::span<const Instance> instances, std::size_t line) = 0;
  virtual void set_origin(const std::string& path) = 0;
  // This set is the importing one; `other`, a set of the same type, is used up.
  virtual void merge_first_wins(Sections&& other) = 0;
  // This set is the imported one: its entries whose names `target` (a set of the same
  // type) also defines, in any list, take "alias::name", and references follow.
  virtual void qualify_collisions(const Sections& target, std::string_view alias) = 0;

  // The names of a set's lists, for merging many imports into the set without rescanning
  // it each time. It serves the set it was made of (another set's index is not used) while
  // that set changes only through merge_first_wins with it.
  class Index {
   public:
    virtual ~Index() = default;
  };
  virtual std::unique_ptr<Index> make_index() const = 0;
  // merge_first_wins and qualify_collisions with the index of this set and of `target`.
  virtual void merge_first_wins(Sections&& other, Index& index) = 0;
  virtual void qualify_collisions(const Sections& target, const Index& target_index, std::string_view alias) = 0;

  virtual void serialize(std::string& out) const = 0;
  // A new, empty set of the same type (for reading imports).
  virtual std::unique_ptr<Sections> make_empty() const = 0;

 protected:
  Sections() = default;
  Sections(const Sections&) = default;
  Sections(Sections&&) = default;
  Sections& operator=(const Sections&) = default;
  Sections& operator=(Sections&&) = default;
};

// Implements Sections for a struct of SectionLists. The struct names its lists, in
// writer order, with
//   static auto lists(auto& self) { return std::tie(self.a, self.b, ...); }
// and derives from SectionSet<itself>.
template <class Derived>
class SectionSet : public Sections {
 public:
  Result<bool> try_parse_into(std::string_view name, const Lines& lines,
                              std::span<const Instance> instances, std::size_t /*line*/) override {
    std::optional<ParseError> error;
    const bool claimed = std::apply(
        [&](auto&... list) { return (claim(list, name, lines, instances, error) || ...); }, Derived::lists(self()));
    if (error) return std::move(*error);
    return claimed;
  }

  void set_origin(const std::string& path) override {
    std::apply([&](auto&... list) { (list.set_origin(path), ...); }, Derived::lists(self()));
  }

  void merge_first_wins(Sections&& other) override {
    if (auto* o = dynamic_cast<Derived*>(&other)) {
      each_pair(Derived::lists(self()), Derived::lists(*o), [](auto& mine, auto& theirs) {
        mine.merge_first_wins(std::move(theirs));
      });
    }
  }

  void qualify_collisions(const Sections& target, std::string_view alias) override {
    const auto* t = dynamic_cast<const Derived*>(&target);
    if (!t) return;
    RenameMap map;
    each_pair(Derived::lists(std::as_const(self())), Derived::lists(*t),
              [&](const auto& mine, const auto& theirs) { mine.collisions_into(theirs, alias, map); });
    std::apply([&](auto&... list) { (list.apply_renames(map), ...); }, Derived::lists(self()));
  }

  std::unique_ptr<Index> make_index() const override { return std::make_unique<SetIndex>(self()); }

  void merge_first_wins(Sections&& other, Index& index) override {
    auto* o = dynamic_cast<Derived*>(&other);
    auto* ix = dynamic_cast<SetIndex*>(&index);
    if (!o) return;
    if (!ix || ix->set != &self()) return merge_first_wins(std::move(other));
    each_zipped([](auto& mine, auto& theirs, auto& index) { mine.merge_first_wins(std::move(theirs), index); },
                Derived::lists(self()), Derived::lists(*o), ix->lists);
  }

  void qualify_collisions(const Sections& target, const Index& target_index, std::string_view alias) override {
    const auto* t = dynamic_cast<const Derived*>(&target);
    const auto* ix = dynamic_cast<const SetIndex*>(&target_index);
    if (!t) return;
    if (!ix || ix->set != t) return qualify_collisions(target, alias);
    RenameMap map;
    each_zipped([&](const auto& mine, const auto& index) { mine.collisions_into(index, alias, map); },
                Derived::lists(std::as_const(self())), ix->lists);
    std::apply([&](auto&... list) { (list.apply_renames(map), ...); }, Derived::lists(self()));
  }

  void serialize(std::string& out) const override {
    std::apply([&](const auto&... list) { (list.serialize(out), ...); }, Derived::lists(self()));
  }

  std::unique_ptr<Sections> make_empty() const override { return std::make_unique<Derived>(); }

  bool operator==(const SectionSet& other) const {
    return Derived::lists(self()) == Derived::lists(static_cast<const Derived&>(other));
  }

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
  const Derived& self() const { return static_cast<const Derived&>(*this); }

  // One FirstPositions per list, in writer order.
  static auto index_lists(const Derived& set) {
    return std::apply([](const auto&... list) { return std::make_tuple(FirstPositions(list.items)...); },
                      Derived::lists(set));
  }
  struct SetIndex final : Index {
    explicit SetIndex(const Derived& s) : set(&s), lists(index_lists(s)) {}
    const Derived* set;
    decltype(index_lists(std::declval<const Derived&>())) lists;
  };

  template <class T>
  static bool claim(SectionList<T>& list, std::string_view name, const Lines& lines,
                    std::span<const Instance> instances, std::optional<ParseError>& error) {
    if (name != std::string_view(T::section_name)) return false;
    Result<SectionList<T>> parsed = SectionList<T>::from_blocks(instances);
    if (!parsed) {
      error.emplace(std::move(parsed).error());
      return true;
    }
    auto& items = parsed->items;
    if (list.items.empty()) {
      list.items = std::move(items);
    } else {
      list.items.insert(list.items.end(), std::make_move_iterator(items.begin()),
                        std::make_move_iterator(items.end()));
    }
    list.lines.append(lines);
    return true;
  }

  // f(a[i], b[i], ...) for each position i of tuples of one size.
  template <class F, class A, class... B>
  static void each_zipped(F&& f, A&& a, B&&... b) {
    static_assert(((std::tuple_size_v<std::remove_cvref_t<A>> == std::tuple_size_v<std::remove_cvref_t<B>>) && ...));
    const auto at = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
      f(std::get<I>(a), std::get<I>(b)...);
    };
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (at(std::integral_constant<std::size_t, I>{}), ...);
    }(std::make_index_sequence<std::tuple_size_v<std::remove_cvref_t<A>>>{});
  }

  template <class A, class B, class F>
  static void each_pair(A&& a, B&& b, F&& f) {
    static_assert(std::tuple_size_v<std::remove_cvref_t<A>> == std::tuple_size_v<std::remove_cvref_t<B>>);
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (f(std::get<I>(a), std::get<I>(b)), ...);
    }(std::make_index_sequence<std::tuple_size_v<std::remove_cvref_t<A>>>{});
  }
};

}  // namespace datafile
