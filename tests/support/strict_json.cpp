/*
 * Decides whether a text is strict JSON by a recursive-descent scan that only moves a cursor and
 * builds nothing. whole_text reads one value between optional whitespace. value picks string,
 * literal, number or container from the first character. container calls value again with the
 * depth plus one, so nesting is bounded by kMaxDepth. Each helper returns false at the first byte
 * the grammar refuses.
 */
#include "tests/support/strict_json.h"

#include <cstddef>
#include <cstring>

namespace mml::test {
namespace {

class StrictChecker {
 public:
  explicit StrictChecker(std::string_view text) : text_(text) {}

  bool whole_text() {
    skip_whitespace();
    if (!value(0))
      return false;
    skip_whitespace();
    // Rejects trailing text, such as the second array in "[1] [2]" or the "1" left after number
    // takes only the "0" of "01".
    return pos_ == text_.size();
  }

 private:
  // Far deeper than anything the programs write; keeps a hostile text from exhausting the stack.
  static constexpr int kMaxDepth = 10000;

  // Gives '\0' past the end, so lookahead never reads outside the view and no rule accepts it.
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool at_end() const { return pos_ >= text_.size(); }

  void skip_whitespace() {
    // The '\0' test is needed because strchr also matches the terminating null of its set, which
    // would count an embedded zero byte as whitespace.
    while (!at_end() && std::strchr(" \t\n\r", text_[pos_]) != nullptr && text_[pos_] != '\0')
      ++pos_;
  }

  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word)
      return false;
    pos_ += word.size();
    return true;
  }

  bool digits() {
    const std::size_t start = pos_;
    while (!at_end() && peek() >= '0' && peek() <= '9')
      ++pos_;
    return pos_ > start;
  }

  // A leading 0 takes one digit only; "+1", ".5", "1." and "1e" fail because no branch accepts a
  // plus sign, a point without digits after it, or an exponent without digits.
  bool number() {
    if (peek() == '-')
      ++pos_;
    if (peek() == '0') {
      ++pos_;
    } else if (peek() >= '1' && peek() <= '9') {
      digits();
    } else {
      return false;
    }
    if (peek() == '.') {
      ++pos_;
      if (!digits())
        return false;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (peek() == '+' || peek() == '-')
        ++pos_;
      if (!digits())
        return false;
    }
    return true;
  }

  bool string() {
    ++pos_;  // opening quotation mark
    while (!at_end()) {
      const unsigned char c = static_cast<unsigned char>(text_[pos_++]);
      if (c == '"')
        return true;
      // Raw control bytes such as a literal tab are refused; inside a string they must be escaped.
      if (c < 0x20)
        return false;
      if (c != '\\')
        continue;
      if (at_end())
        return false;
      const char e = text_[pos_++];
      if (e == 'u') {
        for (int i = 0; i < 4; ++i) {
          const char h = peek();
          const bool hex =
              (h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F');
          if (!hex)
            return false;
          ++pos_;
        }
      } else if (std::strchr("\"\\/bfnrt", e) == nullptr || e == '\0') {
        return false;
      }
    }
    // Reaching the end before a closing quote, as in an unterminated "open, is refused.
    return false;
  }

  bool value(int depth) {
    if (depth > kMaxDepth)
      return false;
    switch (peek()) {
      case '{':
        return container('}', depth, true);
      case '[':
        return container(']', depth, false);
      case '"':
        return string();
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  // Called on the opening bracket. An empty container is accepted only right after it, so in
  // "[1,]" the comma leads value to ']', which number rejects.
  bool container(char close, int depth, bool is_object) {
    ++pos_;
    skip_whitespace();
    if (peek() == close) {
      ++pos_;
      return true;
    }
    while (true) {
      skip_whitespace();
      if (is_object) {
        if (peek() != '"' || !string())
          return false;
        skip_whitespace();
        if (peek() != ':')
          return false;
        ++pos_;
        skip_whitespace();
      }
      if (!value(depth + 1))
        return false;
      skip_whitespace();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() != close)
        return false;
      ++pos_;
      return true;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

bool is_strict_json(std::string_view text) {
  return StrictChecker(text).whole_text();
}

}  // namespace mml::test
