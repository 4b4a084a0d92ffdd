#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace solvane::whiteboard {

// How a scan of a JSON text ended.
enum class PlainScan {
  complete,  // one whole value, every event handed over
  stopped,   // the handler asked to stop
  // Something this scanner leaves to a full JSON parser: a fault of the text, or a form it does
  // not take on (an escape or a byte beyond ASCII in a string, a byte order mark, a number a
  // double cannot hold). What it handed over so far is to be thrown away.
  notPlain,
};

// A fast scanner for the plain JSON a program writes: it hands the handler the events of a SAX
// parser (null, boolean, number_integer / number_unsigned / number_float, string, key,
// start_object / end_object, start_array / end_array; each answering whether to go on), with the
// values a strict full parser gives them, and gives up on anything else (see PlainScan).
// Numbers are read as that parser reads them: an integer that fits 64 bits as one, anything else
// as the nearest double.
template <class Handler>
class PlainJsonScanner {
 public:
  PlainJsonScanner(std::string_view text, Handler& handler)
      : at_(text.data()), end_(text.data() + text.size()), handler_(handler) {}

  PlainScan scan() {
    // The containers open around the current position: true for an object.
    std::vector<bool> open;
    skipSpace();
    while (true) {
      // A value.
      if (at_ == end_) return PlainScan::notPlain;
      switch (*at_) {
        case '{':
        case '[': {
          const bool object = *at_ == '{';
          ++at_;
          const bool goOn = object ? handler_.start_object(std::size_t(-1))
                                   : handler_.start_array(std::size_t(-1));
          if (!goOn) return PlainScan::stopped;
          skipSpace();
          if (at_ != end_ && *at_ == (object ? '}' : ']')) {
            ++at_;
            if (!close(object)) return PlainScan::stopped;
            break;
          }
          open.push_back(object);
          if (object) {
            if (const auto next = key(); next != PlainScan::complete) return next;
          }
          continue;
        }
        case '"': {
          if (!string()) return PlainScan::notPlain;
          if (!handler_.string(text_)) return PlainScan::stopped;
          break;
        }
        case 't':
          if (!literal("true")) return PlainScan::notPlain;
          if (!handler_.boolean(true)) return PlainScan::stopped;
          break;
        case 'f':
          if (!literal("false")) return PlainScan::notPlain;
          if (!handler_.boolean(false)) return PlainScan::stopped;
          break;
        case 'n':
          if (!literal("null")) return PlainScan::notPlain;
          if (!handler_.null()) return PlainScan::stopped;
          break;
        default:
          if (const auto next = number(); next != PlainScan::complete) return next;
          break;
      }
      // After a value: the end of the text, the next entry, or the end of containers.
      while (true) {
        skipSpace();
        if (open.empty()) return at_ == end_ ? PlainScan::complete : PlainScan::notPlain;
        if (at_ == end_) return PlainScan::notPlain;
        const bool inObject = open.back();
        if (*at_ == ',') {
          ++at_;
          skipSpace();
          if (inObject) {
            if (const auto next = key(); next != PlainScan::complete) return next;
          }
          break;
        }
        if (*at_ != (inObject ? '}' : ']')) return PlainScan::notPlain;
        ++at_;
        open.pop_back();
        if (!close(inObject)) return PlainScan::stopped;
      }
    }
  }

 private:
  bool close(bool object) { return object ? handler_.end_object() : handler_.end_array(); }

  void skipSpace() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
  }

  // A key and its colon, the value's first byte next.
  PlainScan key() {
    if (at_ == end_ || *at_ != '"' || !string()) return PlainScan::notPlain;
    skipSpace();
    if (at_ == end_ || *at_ != ':') return PlainScan::notPlain;
    ++at_;
    skipSpace();
    return handler_.key(text_) ? PlainScan::complete : PlainScan::stopped;
  }

  // A string of printable ASCII without escapes, into text_.
  bool string() {
    const char* const start = ++at_;
    while (at_ != end_) {
      const auto c = static_cast<unsigned char>(*at_);
      if (c == '"') {
        text_.assign(start, at_);
        ++at_;
        return true;
      }
      if (c < 0x20 || c >= 0x80 || c == '\\') return false;
      ++at_;
    }
    return false;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - at_) < word.size() ||
        std::string_view(at_, word.size()) != word) {
      return false;
    }
    at_ += word.size();
    return true;
  }

  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  // A number in JSON's own form: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
  PlainScan number() {
    const char* const start = at_;
    if (at_ != end_ && *at_ == '-') ++at_;
    if (at_ == end_ || !isDigit(*at_)) return PlainScan::notPlain;
    if (*at_ == '0') {
      ++at_;
    } else {
      while (at_ != end_ && isDigit(*at_)) ++at_;
    }
    bool integer = true;
    if (at_ != end_ && *at_ == '.') {
      integer = false;
      ++at_;
      if (at_ == end_ || !isDigit(*at_)) return PlainScan::notPlain;
      while (at_ != end_ && isDigit(*at_)) ++at_;
    }
    if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
      integer = false;
      ++at_;
      if (at_ != end_ && (*at_ == '+' || *at_ == '-')) ++at_;
      if (at_ == end_ || !isDigit(*at_)) return PlainScan::notPlain;
      while (at_ != end_ && isDigit(*at_)) ++at_;
    }
    if (integer) {
      if (*start == '-') {
        std::int64_t value = 0;
        const auto [ptr, ec] = std::from_chars(start, at_, value);
        if (ec == std::errc() && ptr == at_) {
          return handler_.number_integer(value) ? PlainScan::complete : PlainScan::stopped;
        }
      } else {
        std::uint64_t value = 0;
        const auto [ptr, ec] = std::from_chars(start, at_, value);
        if (ec == std::errc() && ptr == at_) {
          return handler_.number_unsigned(value) ? PlainScan::complete : PlainScan::stopped;
        }
      }
    }
    double value = 0;
    const auto [ptr, ec] = std::from_chars(start, at_, value);
    // Out of a double's range (either way) is for the full parser to judge.
    if (ec != std::errc() || ptr != at_) return PlainScan::notPlain;
    text_.clear();
    return handler_.number_float(value, text_) ? PlainScan::complete : PlainScan::stopped;
  }

  const char* at_;
  const char* const end_;
  Handler& handler_;
  std::string text_;
};

}  // namespace solvane::whiteboard
