/*
 * Builds nlohmann values from JSON text in one pass, with `DomBuilder` receiving the parser's
 * events. A stack of pointers marks the containers still open, and each new value goes to the
 * root, to the end of the open array, or into the slot prepared by the last key. Syntax errors,
 * library exceptions and the depth limit all come out of `read` as a "FormatException".
 * `nestsWithin` measures a finished value with its own stack in place of recursion.
 */
#include "toolkit/core/json_reader.h"

#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace solvane {

namespace {

// Objects kept in key order are a vector of key-value pairs underneath.
template <class Json>
constexpr bool kKeepsKeyOrder = requires {
  typename Json::object_t::Container;
};

// A key given twice keeps its first position and takes the last value, as nlohmann's own
// reader does. Small objects are checked pairwise; larger ones through a hash table.
template <class Object>
void mergeDuplicateKeys(Object& map) {
  using Entries = typename Object::Container;
  Entries& object = map;
  const std::size_t n = object.size();
  if (n < 2) return;
  bool duplicate = false;
  // Eight keys need at most 28 comparisons, and no table has to be allocated.
  if (n <= 8) {
    for (std::size_t i = 0; i < n && !duplicate; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        if (object[i].first == object[j].first) {
          duplicate = true;
          break;
        }
      }
    }
  } else {
    // The views point into the object's own keys, so the object must not change while this table
    // is in use.
    std::unordered_map<std::string_view, std::size_t> seen;
    seen.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (!seen.emplace(object[i].first, i).second) {
        duplicate = true;
        break;
      }
    }
  }
  if (!duplicate) return;
  Entries merged;
  std::unordered_map<std::string, std::size_t> position;
  // For the keys a, b, a with values 1, 2, 3, the third entry finds position 0 and replaces the 1
  // there, leaving a = 3, b = 2.
  for (auto& [key, value] : object) {
    const auto [it, inserted] = position.emplace(key, merged.size());
    if (inserted) {
      merged.emplace_back(key, std::move(value));
    } else {
      merged[it->second].second = std::move(value);
    }
  }
  object = std::move(merged);
}

// Builds the value from the parser's events. Objects that keep their key order take each new
// key at their end without searching the earlier ones; duplicates are merged once the object
// is complete.
template <class Json>
class DomBuilder {
 public:
  using number_integer_t = typename Json::number_integer_t;
  using number_unsigned_t = typename Json::number_unsigned_t;
  using number_float_t = typename Json::number_float_t;
  using string_t = typename Json::string_t;
  using binary_t = typename Json::binary_t;

  DomBuilder(Json& root, int maxNesting) : root_(root), maxNesting_(maxNesting) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(number_integer_t v) { return put(v); }
  bool number_unsigned(number_unsigned_t v) { return put(v); }
  bool number_float(number_float_t v, const string_t& /*text*/) { return put(v); }
  bool string(string_t& v) { return put(std::move(v)); }
  bool binary(binary_t& v) { return put(Json::binary(std::move(v))); }

  bool start_object(std::size_t /*size*/) { return open(Json::value_t::object); }
  bool key(string_t& key) {
    auto& object = stack_.back()->template get_ref<typename Json::object_t&>();
    if constexpr (kKeepsKeyOrder<Json>) {
      auto& entries = static_cast<typename Json::object_t::Container&>(object);
      entries.emplace_back(std::move(key), nullptr);
      // Needed only until this key's value arrives, which is the parser's next event; a later key
      // may move the entries and leave the pointer stale, but it also sets a new one.
      pending_ = &entries.back().second;
    } else {
      // A repeated key finds its existing slot here, and the later value overwrites the earlier
      // one, so this kind of object needs no merge at the end.
      pending_ = &object[std::move(key)];
    }
    return true;
  }
  bool end_object() {
    if constexpr (kKeepsKeyOrder<Json>) {
      // Merging moves entries, so it has to wait until the containers inside this object are
      // closed and the stack holds no pointer into it.
      mergeDuplicateKeys(stack_.back()->template get_ref<typename Json::object_t&>());
    }
    stack_.pop_back();
    return true;
  }

  bool start_array(std::size_t /*size*/) { return open(Json::value_t::array); }
  bool end_array() {
    stack_.pop_back();
    return true;
  }

  // Returning false ends the parse; the text kept here becomes the error message in `read`.
  template <class Exception>
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/, const Exception& error) {
    message_ = error.what();
    return false;
  }

  const std::string& message() const { return message_; }

 private:
  // Stores the value where it belongs and returns its address, which `open` pushes when the value
  // is a container.
  template <class V>
  Json* place(V&& value) {
    if (stack_.empty()) {
      root_ = Json(std::forward<V>(value));
      return &root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      auto& array = parent.template get_ref<typename Json::array_t&>();
      array.emplace_back(std::forward<V>(value));
      return &array.back();
    }
    *pending_ = Json(std::forward<V>(value));
    return pending_;
  }

  template <class V>
  bool put(V&& value) {
    place(std::forward<V>(value));
    return true;
  }

  // The limit is tested before the container is created. With `maxNesting` 2, the text `[[[` opens
  // two arrays, then the third finds a stack of size 2 and stops the parse. Scalars never come
  // through here, so a limit of 0 still admits them.
  bool open(typename Json::value_t type) {
    if (static_cast<int>(stack_.size()) >= maxNesting_) {
      message_ = "the JSON text nests deeper than " + std::to_string(maxNesting_) + " levels";
      return false;
    }
    stack_.push_back(place(type));
    return true;
  }

  Json& root_;
  int maxNesting_;
  // A container gets no new element while one inside it is open, so its storage cannot grow and
  // invalidate the pointers above it.
  std::vector<Json*> stack_;
  Json* pending_ = nullptr;
  std::string message_;
};

template <class Json>
Result<Json> read(std::string_view text, int maxNesting) {
  Json root;
  DomBuilder<Json> builder(root, maxNesting);
  bool complete = false;
  try {
    complete =
        Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                        /*strict=*/true);
  } catch (const nlohmann::json::exception& error) {
    return Result<Json>::error(makeError("FormatException", error.what()));
  }
  // The root may be half built at this point; it is dropped and only the error is returned.
  if (!complete) {
    return Result<Json>::error(makeError(
        "FormatException", builder.message().empty() ? "not a JSON text" : builder.message()));
  }
  return Result<Json>::ok(std::move(root));
}

}  // namespace

Result<nlohmann::ordered_json> readJson(std::string_view text, int maxNesting) {
  return read<nlohmann::ordered_json>(text, maxNesting);
}

Result<nlohmann::json> readSortedJson(std::string_view text, int maxNesting) {
  return read<nlohmann::json>(text, maxNesting);
}

bool nestsWithin(const nlohmann::ordered_json& value, int maxNesting) {
  // Containers still to look into, with the level they are at.
  std::vector<std::pair<const nlohmann::ordered_json*, int>> open;
  // Answers false only for a container beyond the limit. Scalars pass without being queued, as
  // they hold nothing to look into.
  const auto visit = [&](const nlohmann::ordered_json& item, int level) {
    if (!item.is_structured()) return true;
    if (level > maxNesting) return false;
    open.emplace_back(&item, level);
    return true;
  };
  // The outermost container is level 1, so `[[1]]` with a limit of 1 passes here, then fails below
  // when the inner array is visited at level 2.
  if (!visit(value, 1)) return false;
  while (!open.empty()) {
    // Copied out by value, because `pop_back` and the pushes made by `visit` would invalidate a
    // reference into the vector.
    const auto [container, level] = open.back();
    open.pop_back();
    for (const auto& child : *container) {
      if (!visit(child, level + 1)) return false;
    }
  }
  return true;
}

}  // namespace solvane
