/*
 * Turns the JSON text of an answer into typed records, or into an error that says what did not
 * fit. DomBuilder receives the parser's events and builds a tree, with a limit on depth and a mark
 * on repeated members. Fields then gives a record's members by index, from an object or from an
 * array, and the small readers check each value and throw ShapeError on a mismatch. client::parse
 * joins the two steps and turns both kinds of failure into an UnexpectedAnswer.
 * client::read_document stops after the first step and hands out the bare tree.
 */
#include "viggle/records.h"

#include <fmt/format.h>

#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "viggle/limits.h"

namespace viggle {
namespace {

using json = nlohmann::json;

// The key under which a repeated member is kept, so that only the members a record reads
// fail on a repeat.
std::string duplicate_key(std::string_view name) { return std::string("\0dup:", 5) + std::string(name); }

// Builds the document like the reader's own DOM parser, but no deeper than kAnswerDepth (the
// parse stops at the first array or object past it, before it is built) and, unless asked to
// overwrite them, keeping repeated members apart.
class DomBuilder final : public nlohmann::json_sax<json> {
 public:
  // By default {"id":1,"id":2} keeps 1 under "id" and 2 under the duplicate key, which Fields::at
  // looks for. With overwrite_repeats the last value wins and no mark is left.
  explicit DomBuilder(bool overwrite_repeats = false) : overwrite_repeats_(overwrite_repeats) {}

  // Complete only when the parse succeeded; after a failure it holds whatever was built until
  // then.
  json root;
  std::string error;

  bool null() override { return put(json(nullptr)); }
  bool boolean(bool v) override { return put(json(v)); }
  bool number_integer(number_integer_t v) override { return put(json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(json(v)); }
  bool string(string_t& v) override { return put(json(std::move(v))); }
  // JSON text has no binary values; the interface demands the method all the same.
  bool binary(binary_t&) override { return put(json(nullptr)); }
  bool start_object(std::size_t) override { return open(json::object()); }
  // Arrives just before the member's value and inside an open object, so the stack is not empty
  // and its top is that object. A third repeat lands on the same duplicate key as the second.
  bool key(string_t& k) override {
    json& object = *stack_.back();
    key_ = !overwrite_repeats_ && object.contains(k) ? duplicate_key(k) : std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = e.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (const auto at = error.find("] "); error.starts_with("[json.exception") && at != std::string::npos) {
      error.erase(0, at + 2);
    }
    // Returning false ends the parse, and sax_parse then returns false too.
    return false;
  }

 private:
  bool overwrite_repeats_;
  // The open containers, innermost last, as pointers into root. They stay valid because a
  // container gains no new element while one inside it is open, so nothing on the stack is moved.
  std::vector<json*> stack_;
  // Name for the next value placed in an object. Members of a nested object may overwrite it,
  // since the nested object has already taken its place by then.
  std::string key_;

  // Puts a value where the parse stands and returns its address in the tree, which open needs for
  // the stack. With nothing open the value is the document itself.
  json* place(json value) {
    if (stack_.empty()) {
      root = std::move(value);
      return &root;
    }
    json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(value));
      return &top.back();
    }
    // Creates the member, or finds the earlier one when repeats are overwritten; the assignment
    // then replaces it.
    json& slot = top[key_];
    slot = std::move(value);
    return &slot;
  }
  bool put(json value) {
    place(std::move(value));
    return true;
  }
  bool open(json container) {
    // Checked before the container joins the tree: with 64 open, the 65th is refused. Plain values
    // add no level. The error is set here because the parser does not call parse_error when a
    // handler returns false.
    if (stack_.size() >= kAnswerDepth) {
      error = fmt::format("the answer nests deeper than {} levels", kAnswerDepth);
      return false;
    }
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    // The parser reports an end only after its matching start, so there is an entry to remove.
    stack_.pop_back();
    return true;
  }
};

// Thrown by Fields and the readers below and caught in client::parse, so it does not leave this
// file.
struct ShapeError {
  std::string text;
};

const char* type_name(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::string: return "a string";
    case json::value_t::array: return "a sequence";
    case json::value_t::object: return "a map";
    case json::value_t::number_float: return "a floating point number";
    // Signed and unsigned integers are separate types in the library and share this name.
    default: return "an integer";
  }
}

// Never returns, so callers can use the value right after their check without an else.
[[noreturn]] void wrong_type(const json& v, std::string_view name, std::string_view expected) {
  throw ShapeError{fmt::format("invalid type for `{}`: {}, expected {}", name, type_name(v), expected)};
}

// The members of one record, from an object or from an array in member order.
class Fields {
 public:
  // An array must hold at least as many elements as there are names, which keeps the index in at()
  // within range; extra elements are ignored. An object is not checked for missing members here,
  // as that depends on who reads them.
  Fields(const json& v, std::string_view record, std::initializer_list<std::string_view> names)
      : v_(v), names_(names) {
    if (v.is_array()) {
      if (v.size() < names_.size()) {
        throw ShapeError{fmt::format("invalid length {}, expected struct {} with {} elements",
                                     v.size(), record, names_.size())};
      }
    } else if (!v.is_object()) {
      throw ShapeError{fmt::format("invalid type: {}, expected struct {}", type_name(v), record)};
    }
  }

  std::string_view name(std::size_t i) const { return names_[i]; }

  // The member's value, or null when it is missing.
  const json* at(std::size_t i) const {
    if (v_.is_array()) return &v_[i];
    const std::string key(names_[i]);
    // Looked for first, so a repeated member fails even if both values are equal. Repeats of
    // members that no record reads go unnoticed.
    if (v_.contains(duplicate_key(key))) throw ShapeError{fmt::format("duplicate field `{}`", key)};
    const auto it = v_.find(key);
    return it == v_.end() ? nullptr : &*it;
  }

  // A null counts as present here; it is the type check of the caller that refuses it.
  const json& required(std::size_t i) const {
    const json* v = at(i);
    if (!v) throw ShapeError{fmt::format("missing field `{}`", names_[i])};
    return *v;
  }

  // Missing or null.
  bool absent(std::size_t i) const {
    const json* v = at(i);
    return !v || v->is_null();
  }

 private:
  // Only a reference: the tree must outlive the Fields made from it.
  const json& v_;
  // Copied, because the array behind an initializer_list is gone once the constructor call ends.
  std::vector<std::string_view> names_;
};

std::string text(const json& v, std::string_view name) {
  if (!v.is_string()) wrong_type(v, name, "a string");
  return v.get<std::string>();
}

std::string text(const Fields& f, std::size_t i) { return text(f.required(i), f.name(i)); }

std::optional<std::string> optional_text(const Fields& f, std::size_t i) {
  if (f.absent(i)) return std::nullopt;
  return text(*f.at(i), f.name(i));
}

// Only a missing member gives the empty string. A null is refused as a wrong type, unlike in
// optional_text; texts_or_empty and kind_or_render treat null the same way.
std::string text_or_empty(const Fields& f, std::size_t i) {
  const json* v = f.at(i);
  return v ? text(*v, f.name(i)) : std::string();
}

std::vector<std::string> texts_or_empty(const Fields& f, std::size_t i) {
  const json* v = f.at(i);
  std::vector<std::string> out;
  if (!v) return out;
  if (!v->is_array()) wrong_type(*v, f.name(i), "a sequence");
  for (const json& item : *v) out.push_back(text(item, f.name(i)));
  return out;
}

// Reads a number that must fit T. A number out of range is an invalid value (300 for a u8, -1 for
// a u32), while a fraction such as 5.0 is a wrong type.
template <class T>
T integer(const json& v, std::string_view name) {
  // Names just the three types in use: int64_t, uint8_t and uint32_t. Another T would need its own
  // name here.
  const char* expected = std::numeric_limits<T>::is_signed ? "an i64" : (sizeof(T) == 1 ? "a u8" : "a u32");
  // Must come before the signed test, because is_number_integer is true for unsigned numbers as
  // well.
  if (v.is_number_unsigned()) {
    const auto n = v.get<uint64_t>();
    if (n <= static_cast<uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(n);
  } else if (v.is_number_integer()) {
    const auto n = v.get<int64_t>();
    // The n < 0 test keeps a negative number from the cast to unsigned, where it would turn into a
    // huge one.
    if (n >= static_cast<int64_t>(std::numeric_limits<T>::min()) &&
        (n < 0 || static_cast<uint64_t>(n) <= static_cast<uint64_t>(std::numeric_limits<T>::max()))) {
      return static_cast<T>(n);
    }
  } else {
    wrong_type(v, name, expected);
  }
  throw ShapeError{fmt::format("invalid value for `{}`: {}, expected {}", name, v.dump(), expected)};
}

// The bound is that of a u8, so values from 101 to 255 pass as well.
std::optional<uint8_t> optional_percent(const Fields& f, std::size_t i) {
  if (f.absent(i)) return std::nullopt;
  return integer<uint8_t>(*f.at(i), f.name(i));
}

types::Status status(const Fields& f, std::size_t i) {
  const std::string s = text(f.required(i), f.name(i));
  using S = types::Status;
  if (s == "queued") return S::Queued;
  if (s == "processing") return S::Processing;
  if (s == "ready") return S::Ready;
  if (s == "failed") return S::Failed;
  if (s == "cancelled") return S::Cancelled;
  // A word not listed here does not fail the record, but a missing status or one that is not a
  // string does.
  return S::Unknown;
}

types::AssetKind kind_or_render(const Fields& f, std::size_t i) {
  const json* v = f.at(i);
  if (!v) return types::AssetKind::Render;
  const std::string s = text(*v, f.name(i));
  using K = types::AssetKind;
  if (s == "render") return K::Render;
  if (s == "vsplat") return K::Vsplat;
  if (s == "glb") return K::Glb;
  if (s == "all") return K::All;
  return K::Unknown;
}

types::ResourceError resource_error(const json& v) {
  const Fields f(v, "ResourceError", {"code", "message"});
  return {text(f, 0), text(f, 1)};
}

std::optional<types::ResourceError> optional_error(const Fields& f, std::size_t i) {
  if (f.absent(i)) return std::nullopt;
  return resource_error(*f.at(i));
}

types::VsplatExtraction vsplat_extraction(const json& v) {
  const Fields f(v, "VsplatExtraction", {"status", "error"});
  return {status(f, 0), optional_error(f, 1)};
}

types::GlbExtraction glb_extraction(const json& v) {
  const Fields f(v, "GlbExtraction", {"status", "skeletons", "error"});
  return {status(f, 0), texts_or_empty(f, 1), optional_error(f, 2)};
}

types::Asset asset(const json& v) {
  // The position in this list is the index used below and also the order of the array form, so the
  // names and the indices must change together.
  const Fields f(v, "Asset",
                 {"id", "status", "name", "progress", "capabilities", "created_at", "completed_at",
                  "type", "vsplat", "glb"});
  types::Asset a;
  // Members are read in order, so the first one that does not fit is the one the error names.
  a.id = text(f, 0);
  a.status = status(f, 1);
  a.name = text_or_empty(f, 2);
  a.progress = optional_percent(f, 3);
  a.capabilities = texts_or_empty(f, 4);
  a.created_at = optional_text(f, 5);
  a.completed_at = optional_text(f, 6);
  a.type = kind_or_render(f, 7);
  if (!f.absent(8)) a.vsplat = vsplat_extraction(*f.at(8));
  if (!f.absent(9)) a.glb = glb_extraction(*f.at(9));
  return a;
}

types::GeneratedImage generated_image(const json& v) {
  const Fields f(v, "GeneratedImage", {"url", "width", "height", "seed"});
  return {optional_text(f, 0), integer<uint32_t>(f.required(1), f.name(1)),
          integer<uint32_t>(f.required(2), f.name(2)), integer<int64_t>(f.required(3), f.name(3))};
}

// Has no general body: a record type without a specialization below does not build.
template <class T>
T read(const json& v);

template <>
types::Asset read(const json& v) {
  return asset(v);
}

template <>
types::AssetList read(const json& v) {
  const Fields f(v, "AssetList", {"data"});
  const json& data = f.required(0);
  if (!data.is_array()) wrong_type(data, "data", "a sequence");
  types::AssetList list;
  for (const json& item : data) list.data.push_back(asset(item));
  return list;
}

template <>
types::CreditBalance read(const json& v) {
  const Fields f(v, "CreditBalance", {"balance"});
  const json& b = f.required(0);
  // Accepts integers too, so a balance of 1 is read as 1.0.
  if (!b.is_number()) wrong_type(b, "balance", "f64");
  return {b.get<double>()};
}

template <>
types::CharacterExport read(const json& v) {
  const Fields f(v, "CharacterExport", {"id", "status", "vsplat_url", "thumbnail_url", "error"});
  return {text(f, 0), status(f, 1), optional_text(f, 2), optional_text(f, 3), optional_error(f, 4)};
}

template <>
types::MotionExport read(const json& v) {
  const Fields f(v, "MotionExport",
                 {"id", "status", "mixamo_url", "metahuman_url", "metahuman_body_url", "error"});
  return {text(f, 0),          status(f, 1),          optional_text(f, 2),
          optional_text(f, 3), optional_text(f, 4), optional_error(f, 5)};
}

template <>
types::Video read(const json& v) {
  const Fields f(v, "Video", {"id", "status", "progress", "video_url", "alpha_url", "error"});
  return {text(f, 0),          status(f, 1),          optional_percent(f, 2),
          optional_text(f, 3), optional_text(f, 4), optional_error(f, 5)};
}

template <>
types::Image read(const json& v) {
  const Fields f(v, "Image", {"id", "status", "progress", "images", "error"});
  types::Image image{text(f, 0), status(f, 1), optional_percent(f, 2), {}, optional_error(f, 4)};
  // A missing list leaves images empty, but a null is refused as a wrong type.
  if (const json* list = f.at(3)) {
    if (!list->is_array()) wrong_type(*list, "images", "a sequence");
    for (const json& item : *list) image.images.push_back(generated_image(item));
  }
  return image;
}

}  // namespace

// When both extractions failed, the error of vsplat is returned and that of glb is not seen.
std::optional<types::ResourceError> types::Asset::extraction_error() const {
  if (vsplat && vsplat->error) return vsplat->error;
  if (glb && glb->error) return glb->error;
  return std::nullopt;
}

// Reads any JSON, not a particular record, and lets the last of repeated members win. On failure
// only error is written, on success only document.
bool client::read_document(std::string_view text, json& document, std::string& error) {
  DomBuilder dom(true);
  if (!json::sax_parse(text.begin(), text.end(), &dom)) {
    error = std::move(dom.error);
    return false;
  }
  document = std::move(dom.root);
  return true;
}

// An empty or malformed text and a too deep one fail in the parser with DomBuilder's message; a
// text that is valid JSON but the wrong shape fails in read. Other exceptions, such as
// std::bad_alloc, pass through to the caller.
template <class T>
Result<T> client::parse(std::string_view text) {
  DomBuilder dom;
  const bool ok = json::sax_parse(text.begin(), text.end(), &dom);
  if (!ok) return Error{Error::UnexpectedAnswer{dom.error}};
  try {
    return read<T>(dom.root);
  } catch (const ShapeError& e) {
    return Error{Error::UnexpectedAnswer{e.text}};
  }
}

// The body of parse and the read functions are visible only in this file, so callers elsewhere can
// link just the types listed here. A new record needs a read specialization and a line in this
// list.
template Result<types::Asset> client::parse(std::string_view);
template Result<types::AssetList> client::parse(std::string_view);
template Result<types::CreditBalance> client::parse(std::string_view);
template Result<types::CharacterExport> client::parse(std::string_view);
template Result<types::MotionExport> client::parse(std::string_view);
template Result<types::Video> client::parse(std::string_view);
template Result<types::Image> client::parse(std::string_view);

}  // namespace viggle
