#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace solvane {

// Readable type names and value texts for the text forms of records and results.
// A record type opts in by declaring `static constexpr const char* kTypeName` and a
// `std::string toString() const`.
template <class T>
struct TypeName;

template <class T>
concept NamedRecord = requires {
  { T::kTypeName } -> std::convertible_to<const char*>;
};

template <NamedRecord T>
struct TypeName<T> {
  static std::string name() { return T::kTypeName; }
};

#define SOLVANE_TYPE_NAME(Type, Text)          \
  template <>                                  \
  struct TypeName<Type> {                      \
    static std::string name() { return Text; } \
  };

SOLVANE_TYPE_NAME(void, "void")
SOLVANE_TYPE_NAME(bool, "bool")
SOLVANE_TYPE_NAME(int, "int")
SOLVANE_TYPE_NAME(std::int64_t, "int")
SOLVANE_TYPE_NAME(double, "double")
SOLVANE_TYPE_NAME(std::string, "String")
SOLVANE_TYPE_NAME(QString, "String")
SOLVANE_TYPE_NAME(QByteArray, "Uint8List")
#undef SOLVANE_TYPE_NAME

template <class T>
struct TypeName<std::vector<T>> {
  static std::string name() { return "List<" + TypeName<T>::name() + ">"; }
};

template <class T>
struct TypeName<std::optional<T>> {
  static std::string name() { return TypeName<T>::name() + "?"; }
};

template <class T>
std::string typeNameOf() {
  return TypeName<T>::name();
}

// The text of one value as the records' text forms print it: "null" for an absent value,
// "[a, b]" for a list.
template <class T>
std::string textOf(const T& value);

namespace detail {
template <class T>
concept HasToString = requires(const T& v) {
  { v.toString() } -> std::convertible_to<std::string>;
};
}  // namespace detail

template <class T>
std::string textOf(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_arithmetic_v<T>) {
    std::ostringstream out;
    out << value;
    return out.str();
  } else if constexpr (std::is_same_v<T, std::string>) {
    return value;
  } else if constexpr (std::is_same_v<T, QString>) {
    return value.toStdString();
  } else if constexpr (std::is_same_v<T, QByteArray>) {
    return "[" + std::to_string(value.size()) + " bytes]";
  } else if constexpr (detail::HasToString<T>) {
    return value.toString();
  } else {
    static_assert(sizeof(T) == 0, "no text form for this type");
  }
}

template <class T>
std::string textOf(const std::optional<T>& value) {
  return value ? textOf(*value) : std::string("null");
}

template <class T>
std::string textOf(const std::vector<T>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += textOf(values[i]);
  }
  return out + "]";
}

}  // namespace solvane
