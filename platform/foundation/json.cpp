/*
 * Reads JSON text into objc::Value trees and writes such trees back as text, with failures
 * returned as Errors in the Cocoa domain. For reading, nlohmann's SAX parser sends events to a
 * ValueBuilder, which assembles the containers on its own stack. For writing, a Writer walks the
 * tree recursively, appending to one string and tracking the path to the current value for its
 * messages. Both refuse nesting beyond kMaxJsonDepth and stop at the first failure: a false return
 * ends the work, and the partial result is not handed out.
 */
#include "platform/foundation/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace foundation {
namespace {

using objc::Value;

constexpr const char* kCocoaDomain = "NSCocoaErrorDomain";

Error readError(std::string message) {
  return Error{kCocoaDomain, kJsonReadCorruptError, std::move(message)};
}

// nlohmann's messages start with "[json.exception.parse_error.101] "; the rest is the useful part.
std::string withoutExceptionTag(const std::string& what) {
  if (!what.empty() && what[0] == '[') {
    size_t end = what.find("] ");
    // Skips the bracket and the space after it.
    if (end != std::string::npos) return what.substr(end + 2);
  }
  return what;
}

// The 1-based offset of the bracket that opens nesting level kMaxJsonDepth + 1, outside strings.
size_t offsetOfTooDeepBracket(std::string_view text) {
  // The builder's start events carry no text position, so once it has refused a level the text is
  // scanned again to find the place. Brackets within strings must not count, hence the small
  // string tracker.
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') {
        // Steps over the escaped character, so that an escaped quote does not end the string.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return i + 1;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return text.size();
}

// Builds a Value from nlohmann's SAX events with an explicit stack, so deep input never recurses.
class ValueBuilder {
 public:
  using Json = nlohmann::json;

  // Each event handler answers whether parsing may go on; false makes sax_parse stop and return
  // false.
  bool null() { return add(Value()); }
  bool boolean(bool b) { return add(Value(b)); }
  bool number_integer(Json::number_integer_t i) { return add(Value(i)); }
  // nlohmann sends non-negative integers here and negative ones to number_integer. So 7 becomes a
  // signed value, while 9223372036854775808, one past INT64_MAX, stays unsigned.
  bool number_unsigned(Json::number_unsigned_t u) {
    // Only what does not fit a signed 64-bit integer is unsigned.
    if (u <= uint64_t(INT64_MAX)) return add(Value(static_cast<int64_t>(u)));
    return add(Value(u));
  }
  // Integers too large for 64 bits also arrive here, already rounded to a double.
  bool number_float(Json::number_float_t d, const Json::string_t&) { return add(Value(d)); }
  bool string(Json::string_t& s) { return add(Value(std::move(s))); }
  bool binary(Json::binary_t&) { return false; }  // JSON text has no binary values

  bool start_object(std::size_t) { return push(true); }
  // Keys arrive only inside an open object, so the stack is not empty. The key waits in the frame
  // until add() receives its value, which may be a whole container finished much later.
  bool key(Json::string_t& k) {
    stack_.back().key = std::move(k);
    return true;
  }
  bool end_object() { return pop(); }
  bool start_array(std::size_t) { return push(false); }
  bool end_array() { return pop(); }

  // sax_parse itself reports only success or failure, so the message is kept here for parseJson to
  // return.
  bool parse_error(std::size_t position, const std::string&, const Json::exception& ex) {
    error_ = readError("Invalid JSON around character " + std::to_string(position) + ": " +
                       withoutExceptionTag(ex.what()));
    return false;
  }

  bool depthExceeded() const { return depthExceeded_; }
  const std::optional<Error>& error() const { return error_; }
  Value takeRoot() { return std::move(root_); }

 private:
  // One container still being filled; isObject decides whether dict or array is the one in use.
  struct Frame {
    bool isObject = false;
    objc::Dictionary dict;
    objc::Array array;
    std::string key;  // the key whose value comes next, in an object
  };

  // The stack size is the number of open containers, so checking before the push allows exactly
  // kMaxJsonDepth levels. Only a flag is set, as the position is unknown here.
  bool push(bool isObject) {
    if (stack_.size() >= size_t(kMaxJsonDepth)) {
      depthExceeded_ = true;
      return false;
    }
    stack_.emplace_back().isObject = isObject;
    return true;
  }

  // The frame leaves the stack before add() runs, so the finished container lands in its parent.
  // For [1,{"a":2}] the object's frame is popped first and appended to the array's frame; then the
  // array is popped, the stack is empty, and it becomes the root.
  bool pop() {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    if (frame.isObject) return add(Value(std::move(frame.dict)));
    return add(Value(std::move(frame.array)));
  }

  bool add(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Frame& top = stack_.back();
    if (top.isObject) {
      // A repeated key keeps its last value.
      top.dict.insert_or_assign(std::move(top.key), std::move(v));
      // A moved-from string has unspecified contents, so it is emptied explicitly.
      top.key.clear();
    } else {
      top.array.push_back(std::move(v));
    }
    return true;
  }

  std::vector<Frame> stack_;
  Value root_;
  std::optional<Error> error_;
  bool depthExceeded_ = false;
};

// --- Writing
// -----------------------------------------------------------------------------------------------------

// Decodes one UTF-8 sequence at s[i]; answers the code point and advances i, or nothing for an invalid
// sequence (overlong forms, surrogates and values above U+10FFFF included).
std::optional<char32_t> decodeUtf8(std::string_view s, size_t& i) {
  // The lead byte gives the length and the top bits, and each further byte adds six. For E2 82 AC:
  // extra is 2 and cp starts at 0x2, becomes 0x82, then 0x20AC. The index i moves only on success,
  // which lessInUtf16 relies on to spot an invalid byte.
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int extra;
  char32_t cp;
  // The smallest code point that needs this length. C0 80 decodes to 0, below 0x80, and is refused
  // as overlong.
  char32_t min;
  if ((c & 0xE0) == 0xC0) {
    extra = 1, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3, cp = c & 0x07, min = 0x10000;
  } else {
    // A continuation byte without a lead, or a byte from 0xF8 up, cannot start a sequence.
    return std::nullopt;
  }
  // i + extra is the index of the last byte needed, so a sequence cut off by the end of the text
  // is refused before it is read.
  if (i + extra >= s.size()) return std::nullopt;
  for (int k = 1; k <= extra; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (cc & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  i += extra + 1;
  return cp;
}

// Orders code points as their UTF-16 code units compare: characters beyond U+FFFF (surrogate pairs,
// 0xD800...) sort before U+E000..U+FFFF.
uint32_t utf16Rank(char32_t cp) {
  // The offset lifts this range above 0x10FFFF. U+FFFD ranks as 0x20FFFD and U+1F600 stays
  // 0x1F600, so the latter sorts first, just as its leading unit 0xD83D is below 0xFFFD.
  return cp >= 0xE000 && cp <= 0xFFFF ? cp + 0x200000 : cp;
}

bool lessInUtf16(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    size_t i0 = i, j0 = j;
    char32_t ca = decodeUtf8(a, i).value_or(static_cast<unsigned char>(a[i0]));
    char32_t cb = decodeUtf8(b, j).value_or(static_cast<unsigned char>(b[j0]));
    if (i == i0) ++i;  // an invalid byte counts as itself; the writer refuses it anyway
    if (j == j0) ++j;
    if (ca != cb) return utf16Rank(ca) < utf16Rank(cb);
  }
  // With no difference found, a proper prefix sorts first. Equal strings answer false, as
  // std::stable_sort requires of a comparison.
  return i == a.size() && j < b.size();
}

// Good for one document. After write() returns true, take() has the text; after false, error() is
// set, while out_, path_ and depth_ stay as they were at the point of failure.
class Writer {
 public:
  explicit Writer(WriteOptions options) : options_(options) {}

  bool write(const Value& v) {
    switch (v.kind()) {
      case Value::Kind::Nil:
        out_ += "null";
        return true;
      case Value::Kind::Bool:
        out_ += *v.asBool() ? "true" : "false";
        return true;
      case Value::Kind::Int:
        out_ += std::to_string(*v.asInt());
        return true;
      case Value::Kind::UInt:
        out_ += std::to_string(*v.asUInt());
        return true;
      case Value::Kind::Double:
        return writeDouble(*v.asDouble());
      case Value::Kind::String:
        return writeString(*v.asString());
      case Value::Kind::Array:
        return writeArray(*v.asArray());
      case Value::Kind::Dictionary:
        return writeDictionary(*v.asDictionary());
      default:
        return fail(std::string("Invalid type in JSON write (") + objc::kindName(v.kind()) + ")");
    }
  }

  std::string take() { return std::move(out_); }
  const std::optional<Error>& error() const { return error_; }

 private:
  using Segment = std::variant<std::string_view, size_t>;

  // Returns false so that callers can fail and return in one step. It must run while path_ still
  // leads to the offending value, which is why segments are popped only after success.
  bool fail(const std::string& what) {
    std::string message = what;
    message += " at ";
    message += pathString();
    error_ = Error{kCocoaDomain, kJsonWriteInvalidError, std::move(message)};
    return false;
  }

  // Keys made of ASCII letters, digits and underscores follow a dot; others are quoted in
  // brackets. A bad value under "items", index 0, key "a b" is reported at $.items[0]["a b"].
  std::string pathString() const {
    std::string p = "$";
    for (const Segment& s : path_) {
      if (const size_t* index = std::get_if<size_t>(&s)) {
        p += '[';
        p += std::to_string(*index);
        p += ']';
        continue;
      }
      std::string_view key = std::get<std::string_view>(s);
      bool plain = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
      });
      if (plain) {
        p += ".";
        p += key;
      } else {
        p += "[\"";
        for (char c : key) {
          if (c == '"' || c == '\\') p += '\\';
          p += c;
        }
        p += "\"]";
      }
    }
    return p;
  }

  bool writeDouble(double d) {
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(d)) return fail("Invalid number value (NaN or infinity) in JSON write");
    char buffer[32];
    // Gives the shortest text that reads back as the same double, whatever the locale, in at most
    // 24 characters. A whole number loses its fraction: 1.0 is written as 1, which parseJson reads
    // back as an integer.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
    if (ec != std::errc()) return fail("Unwritable number in JSON write");
    out_.append(buffer, end);
    return true;
  }

  bool writeString(std::string_view s) {
    static const char kHex[] = "0123456789abcdef";
    out_ += '"';
    size_t i = 0;
    while (i < s.size()) {
      size_t start = i;
      std::optional<char32_t> cp = decodeUtf8(s, i);
      if (!cp) return fail("Invalid UTF-8 in JSON string at byte " + std::to_string(start));
      switch (*cp) {
        case '"':
          out_ += "\\\"";
          break;
        case '\\':
          out_ += "\\\\";
          break;
        case '/':
          // JSON allows a slash to be escaped but does not demand it; it reads back as a plain
          // slash.
          out_ += "\\/";
          break;
        case '\b':
          out_ += "\\b";
          break;
        case '\f':
          out_ += "\\f";
          break;
        case '\n':
          out_ += "\\n";
          break;
        case '\r':
          out_ += "\\r";
          break;
        case '\t':
          out_ += "\\t";
          break;
        default:
          if (*cp < 0x20) {
            out_ += "\\u00";
            out_ += kHex[*cp >> 4];
            out_ += kHex[*cp & 0xF];
          } else {
            // Copies the original bytes of the sequence, so text beyond ASCII stays as UTF-8 and
            // is not escaped.
            out_.append(s.substr(start, i - start));
          }
      }
    }
    out_ += '"';
    return true;
  }

  // Called before any element is visited, so it also bounds the recursion through write(). Each
  // success must be matched by the --depth_ at the container's end.
  bool enter() {
    if (++depth_ > kMaxJsonDepth) return fail("Too deeply nested value in JSON write");
    return true;
  }

  void newlineAndIndent(int level) {
    if (!options_.prettyPrinted) return;
    out_ += '\n';
    out_.append(size_t(level) * 2, ' ');
  }

  bool writeArray(const objc::Array& items) {
    if (!enter()) return false;
    out_ += '[';
    // This newline is written even for an empty array, and the closing one follows it, so a
    // pretty-printed empty array has a blank line between its brackets.
    if (options_.prettyPrinted) out_ += '\n';
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out_ += options_.prettyPrinted ? ",\n" : ",";
      if (options_.prettyPrinted) out_.append(size_t(depth_) * 2, ' ');
      path_.emplace_back(i);
      if (!write(items[i])) return false;
      path_.pop_back();
    }
    // Lowering depth_ first leaves this level and gives the closing bracket the indent of the line
    // that opened it.
    newlineAndIndent(--depth_);
    out_ += ']';
    return true;
  }

  bool writeDictionary(const objc::Dictionary& dict) {
    if (!enter()) return false;
    // Pointers are sorted, so no key or value is copied. Without sortedKeys the dictionary's own
    // iteration order is kept.
    std::vector<const objc::Dictionary::value_type*> entries;
    entries.reserve(dict.size());
    for (const auto& entry : dict) entries.push_back(&entry);
    if (options_.sortedKeys) {
      std::stable_sort(entries.begin(), entries.end(),
                       [](const auto* a, const auto* b) { return lessInUtf16(a->first, b->first); });
    }
    out_ += '{';
    if (options_.prettyPrinted) out_ += '\n';
    bool first = true;
    for (const auto* entry : entries) {
      if (!first) out_ += options_.prettyPrinted ? ",\n" : ",";
      first = false;
      if (options_.prettyPrinted) out_.append(size_t(depth_) * 2, ' ');
      // The segment is a view of the key inside dict, which must stay unchanged while writing. It
      // is added before the key is written, so invalid UTF-8 in the key itself is reported at that
      // key.
      path_.emplace_back(std::string_view(entry->first));
      if (!writeString(entry->first)) return false;
      out_ += options_.prettyPrinted ? " : " : ":";
      if (!write(entry->second)) return false;
      path_.pop_back();
    }
    newlineAndIndent(--depth_);
    out_ += '}';
    return true;
  }

  WriteOptions options_;
  std::string out_;
  std::vector<Segment> path_;
  int depth_ = 0;
  std::optional<Error> error_;
};

}  // namespace

Result<objc::Value> parseJson(std::string_view text) {
  // nlohmann stops at a NUL byte as if the input ended there; JSON text never holds one, so it is an error.
  if (size_t nul = text.find('\0'); nul != std::string_view::npos) {
    return readError("Invalid JSON around character " + std::to_string(nul + 1) + ": unexpected NUL byte");
  }
  ValueBuilder builder;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &builder);
  } catch (const std::exception& e) {
    // The builder never throws by design; an allocation failure on huge input still must not escape.
    return readError(std::string("Unable to read JSON: ") + e.what());
  }
  if (ok) return builder.takeRoot();
  // When push() refuses a level, the parser stops without calling parse_error, so error() is empty
  // and this flag is the only trace of the cause.
  if (builder.depthExceeded()) {
    return readError("Too many nested arrays or dictionaries around character " +
                     std::to_string(offsetOfTooDeepBracket(text)));
  }
  if (builder.error()) return *builder.error();
  return readError("Invalid JSON");
}

Result<std::string> writeJson(const objc::Value& value, WriteOptions options) {
  Writer writer(options);
  try {
    // Each false from write() goes back to a call of fail(), which sets the error, so the
    // dereference is valid.
    if (!writer.write(value)) return *writer.error();
  } catch (const std::exception& e) {
    return Error{kCocoaDomain, kJsonWriteInvalidError, std::string("Unable to write JSON: ") + e.what()};
  }
  return writer.take();
}

}  // namespace foundation
