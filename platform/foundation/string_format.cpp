/*
 * Expands a printf-style format over a vector of objc::Value. format copies plain text and parses
 * each directive in a fixed order: position, flags, width, precision, length modifier, conversion.
 * It then picks a formatter, which appends to the shared output string. Arguments are drawn
 * through one cursor, so a '*' takes its width or precision before the value is read. Text widths
 * and precisions count UTF-16 units, although the output is UTF-8.
 */
#include "platform/foundation/string_format.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "platform/foundation/ns_string.h"

namespace foundation {

namespace {

// Caps both width and precision, which bounds the padding one directive can ask for: "%5000d" is
// padded to 1024.
constexpr int kMaxWidth = 1024;

// None, Char and Short narrow a negative value in unsignedOf; the other modifiers keep 64 bits.
enum class Length { None, Char, Short, Long, LongLong, Size, PtrDiff, IntMax, LongDouble };

struct Directive {
  bool left = false, zero = false, plus = false, space = false, alt = false;
  int width = 0;
  // Unset differs from 0: for the value 0, "%d" prints "0" but "%.0d" prints nothing.
  std::optional<int> precision;
  Length length = Length::None;
  char conversion = 0;
};

// Reads the arguments in order, or by position, and answers nothing for one that was not passed.
class Arguments {
 public:
  // Keeps a reference, so the vector must outlive this object.
  explicit Arguments(const std::vector<objc::Value>& args) : args_(args) {}
  const objc::Value* next() { return at(next_++); }
  // Also moves the cursor, so after "%2$@" a plain "%@" reads the third argument. `oneBased` must
  // be at least 1, which readPosition ensures by refusing a leading zero.
  const objc::Value* position(size_t oneBased) {
    next_ = oneBased;
    return at(oneBased - 1);
  }

 private:
  const objc::Value* at(size_t index) const { return index < args_.size() ? &args_[index] : nullptr; }
  const std::vector<objc::Value>& args_;
  size_t next_ = 0;
};

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads a decimal number at `i`, saturating well above any width we accept.
int readNumber(std::string_view fmt, size_t& i) {
  int n = 0;
  // Clamping at every digit keeps n * 10 + 9 within int, while the loop still consumes the whole
  // run of digits.
  for (; i < fmt.size() && isDigit(fmt[i]); ++i) n = std::min(n * 10 + (fmt[i] - '0'), 1000000);
  return n;
}

// "n$" at `i`: the argument position, consuming it; otherwise nothing and `i` unchanged.
std::optional<size_t> readPosition(std::string_view fmt, size_t& i) {
  size_t j = i;
  // In "%05d" the leading 0 must be left for the flag loop. In "%5d" the number is read through
  // `j`, and without a '$' `i` stays put so that the width can be read again.
  if (j >= fmt.size() || !isDigit(fmt[j]) || fmt[j] == '0') return std::nullopt;
  int n = readNumber(fmt, j);
  if (j >= fmt.size() || fmt[j] != '$') return std::nullopt;
  i = j + 1;
  return size_t(n);
}

// The width or precision that a '*' takes from the arguments.
const objc::Value* starArgument(std::string_view fmt, size_t& i, Arguments& args) {
  if (auto pos = readPosition(fmt, i)) return args.position(*pos);
  return args.next();
}

// `bodyUnits` is passed separately because body.size() counts UTF-8 bytes: "年" is three bytes but
// one unit, so a width of 3 adds two spaces.
void pad(std::string& out, const std::string& body, size_t bodyUnits, const Directive& d, char fill = ' ') {
  size_t width = size_t(d.width);
  if (bodyUnits >= width) {
    out += body;
  } else if (d.left) {
    out += body;
    out.append(width - bodyUnits, ' ');
  } else {
    out.append(width - bodyUnits, fill);
    out += body;
  }
}

// A signed reading of an argument for the integer conversions.
struct Integer {
  bool negative = false;
  uint64_t magnitude = 0;
};

Integer integerOf(const objc::Value& v) {
  // UInt values are taken first so that magnitudes above INT64_MAX do not go through the signed
  // reading.
  if (auto u = v.asUInt(); u && v.kind() == objc::Value::Kind::UInt) return {false, *u};
  int64_t i = longLongValue(v);
  // Subtracting as unsigned also works for INT64_MIN, whose signed negation would overflow; its
  // magnitude comes out as 2^63.
  if (i < 0) return {true, uint64_t(0) - uint64_t(i)};
  return {false, uint64_t(i)};
}

// An unsigned conversion of a negative value wraps at the width its length modifier names, as in C.
uint64_t unsignedOf(const objc::Value& v, Length length) {
  Integer n = integerOf(v);
  if (!n.negative) return n.magnitude;
  // For -1 this sets all 64 bits; Char then gives 255, Short 65535 and None 4294967295.
  uint64_t bits = uint64_t(0) - n.magnitude;
  switch (length) {
    case Length::Char:
      return bits & 0xFF;
    case Length::Short:
      return bits & 0xFFFF;
    case Length::None:
      return bits & 0xFFFFFFFF;
    default:
      return bits;
  }
}

std::string digits(uint64_t value, unsigned base, bool upper) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string s;
  // The body runs before the test, so 0 yields "0" and not an empty string.
  do {
    s.insert(s.begin(), set[value % base]);
    value /= base;
  } while (value != 0);
  return s;
}

void formatInteger(std::string& out, const Directive& d, bool negative, uint64_t magnitude, unsigned base,
                   bool isSigned) {
  std::string body = digits(magnitude, base, d.conversion == 'X');
  if (d.precision) {
    if (*d.precision == 0 && magnitude == 0) body.clear();
    // Precision is a minimum digit count: "%.3d" of 7 gives "007".
    if (body.size() < size_t(*d.precision)) body.insert(0, size_t(*d.precision) - body.size(), '0');
  }
  std::string prefix;
  if (isSigned) {
    if (negative) {
      prefix = "-";
    } else if (d.plus) {
      prefix = "+";
    } else if (d.space) {
      prefix = " ";
    }
  }
  if (d.alt && magnitude != 0 && (d.conversion == 'x' || d.conversion == 'X'))
    prefix += d.conversion == 'x' ? "0x" : "0X";
  // Runs after the precision zeros, so "%#.3o" of 8 is already "010" and gets no further zero.
  if (d.alt && d.conversion == 'o' && (body.empty() || body[0] != '0')) body.insert(0, "0");
  // Zeros go between sign and digits: "%05d" of -42 has a one-character prefix and two digits, so
  // two zeros give "-0042". A precision or '-' turns this off, and the size test keeps the
  // unsigned subtraction from wrapping.
  if (d.zero && !d.left && !d.precision && prefix.size() + body.size() < size_t(d.width)) {
    body.insert(0, size_t(d.width) - prefix.size() - body.size(), '0');
  }
  std::string all = prefix + body;
  pad(out, all, all.size(), d);
}

double doubleOf(const objc::Value& v) {
  return doubleValue(v);
}

// Rebuilds the directive for snprintf, which does the padding here instead of pad. The length
// modifier is left out because the argument is passed as a double, and the conversion must be a
// floating one, as the switch in format ensures.
void formatFloating(std::string& out, const Directive& d, double value) {
  std::string directive = "%";
  if (d.left) directive += '-';
  if (d.zero) directive += '0';
  if (d.plus) directive += '+';
  if (d.space) directive += ' ';
  if (d.alt) directive += '#';
  if (d.width > 0) directive += std::to_string(d.width);
  if (d.precision) directive += "." + std::to_string(*d.precision);
  directive += d.conversion;
  // The first call only measures. The buffer has one extra byte for the terminator, which the
  // resize then drops.
  int n = std::snprintf(nullptr, 0, directive.c_str(), value);
  if (n <= 0) return;
  std::string buf(size_t(n) + 1, '\0');
  std::snprintf(buf.data(), buf.size(), directive.c_str(), value);
  buf.resize(size_t(n));
  out += buf;
}

// At most `limit` UTF-16 units of `text`, never ending inside a surrogate pair.
std::string truncated(const std::string& text, size_t limit) {
  if (length(text) <= limit) return text;
  std::u16string u = toUtf16(text);
  size_t cut = limit;
  // Cutting "😀" to one unit would leave half a pair, so the cut moves back to 0. The early return
  // above guarantees that u[cut - 1] exists.
  if (cut > 0 && u[cut - 1] >= 0xD800 && u[cut - 1] <= 0xDBFF) --cut;
  return fromUtf16(std::u16string_view(u).substr(0, cut));
}

void formatText(std::string& out, const Directive& d, std::string text) {
  // Truncation comes before padding: "%5.2s" of "abc" is cut to "ab" and then gets three spaces.
  if (d.precision) text = truncated(text, size_t(*d.precision));
  pad(out, text, length(text), d);
}

std::string characterOf(const objc::Value& v) {
  if (auto* s = v.asString()) {
    std::u16string u = toUtf16(*s);
    if (u.empty()) return {};
    // A string argument gives its first code point, two units when it opens with a high surrogate
    // and more text follows.
    size_t n = (u[0] >= 0xD800 && u[0] <= 0xDBFF && u.size() > 1) ? 2 : 1;
    return fromUtf16(std::u16string_view(u).substr(0, n));
  }
  int64_t cp = longLongValue(v);
  if (cp == 0) return {};
  // Numbers outside Unicode and lone surrogates become U+FFFD, the replacement character.
  if (cp < 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  std::u16string u;
  if (cp >= 0x10000) {
    // 0x1F600 less 0x10000 is 0xF600; its upper bits 0x3D give 0xD83D and its low ten bits 0x200
    // give 0xDE00.
    u += char16_t(0xD800 + ((cp - 0x10000) >> 10));
    u += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
  } else {
    u += char16_t(cp);
  }
  return fromUtf16(u);
}

}  // namespace

std::string format(std::string_view fmt, const std::vector<objc::Value>& args) {
  std::string out;
  out.reserve(fmt.size() + 16 * args.size());
  Arguments arguments(args);
  size_t i = 0;
  while (i < fmt.size()) {
    size_t percent = fmt.find('%', i);
    if (percent == std::string_view::npos) {
      out.append(fmt.substr(i));
      break;
    }
    out.append(fmt.substr(i, percent - i));
    size_t start = percent;
    i = percent + 1;

    Directive d;
    std::optional<size_t> position = readPosition(fmt, i);
    for (; i < fmt.size(); ++i) {
      char c = fmt[i];
      if (c == '-') {
        d.left = true;
      } else if (c == '0') {
        d.zero = true;
      } else if (c == '+') {
        d.plus = true;
      } else if (c == ' ') {
        d.space = true;
      } else if (c == '#') {
        d.alt = true;
      } else if (c != '\'') {
        break;
      }
    }
    if (i < fmt.size() && fmt[i] == '*') {
      ++i;
      int64_t w = 0;
      if (const objc::Value* v = starArgument(fmt, i, arguments)) w = longLongValue(*v);
      // A negative '*' width means left alignment with its absolute value. INT64_MIN has no
      // positive counterpart, so it becomes INT64_MAX before the cap.
      if (w < 0) {
        d.left = true;
        w = w == INT64_MIN ? INT64_MAX : -w;
      }
      d.width = int(std::min<int64_t>(w, kMaxWidth));
    } else {
      d.width = std::min(readNumber(fmt, i), kMaxWidth);
    }
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      if (i < fmt.size() && fmt[i] == '*') {
        ++i;
        int64_t p = 0;
        if (const objc::Value* v = starArgument(fmt, i, arguments)) p = longLongValue(*v);
        // A negative '*' precision counts as none given, while a missing argument leaves `p` at 0.
        if (p >= 0) d.precision = int(std::min<int64_t>(p, kMaxWidth));
      } else {
        // A '.' without digits reads as precision 0.
        d.precision = std::min(readNumber(fmt, i), kMaxWidth);
      }
    }
    if (i < fmt.size()) {
      switch (fmt[i]) {
        case 'h':
          d.length = Length::Short;
          if (++i < fmt.size() && fmt[i] == 'h') {
            d.length = Length::Char;
            ++i;
          }
          break;
        case 'l':
          d.length = Length::Long;
          if (++i < fmt.size() && fmt[i] == 'l') {
            d.length = Length::LongLong;
            ++i;
          }
          break;
        case 'q':
          d.length = Length::LongLong;
          ++i;
          break;
        case 'z':
          d.length = Length::Size;
          ++i;
          break;
        case 't':
          d.length = Length::PtrDiff;
          ++i;
          break;
        case 'j':
          d.length = Length::IntMax;
          ++i;
          break;
        case 'L':
          d.length = Length::LongDouble;
          ++i;
          break;
        default:
          break;
      }
    }
    if (i >= fmt.size()) {  // an unfinished directive is copied as it stands
      out.append(fmt.substr(start));
      break;
    }
    d.conversion = fmt[i++];
    if (d.conversion == '%') {
      // No argument is taken for "%%", and any flags or width before the second '%' are dropped.
      out += '%';
      continue;
    }

    // Called inside the cases rather than up front, so an unknown conversion leaves the cursor
    // where it was.
    auto take = [&]() { return position ? arguments.position(*position) : arguments.next(); };
    switch (d.conversion) {
      case '@': {
        const objc::Value* v = take();
        // A missing argument prints "(null)" here; in the other conversions it adds nothing, not
        // even padding.
        formatText(out, d, v ? v->description() : "(null)");
        break;
      }
      case 's': {
        const objc::Value* v = take();
        if (!v) break;
        const std::string* s = v->asString();
        formatText(out, d, s ? *s : v->description());
        break;
      }
      case 'c':
      case 'C': {
        const objc::Value* v = take();
        if (!v) break;
        std::string c = characterOf(*v);
        pad(out, c, length(c), d);
        break;
      }
      case 'd':
      case 'i':
      case 'D': {
        const objc::Value* v = take();
        if (!v) break;
        Integer n = integerOf(*v);
        formatInteger(out, d, n.negative, n.magnitude, 10, true);
        break;
      }
      case 'u':
      case 'U':
      case 'x':
      case 'X':
      case 'o':
      case 'O': {
        const objc::Value* v = take();
        if (!v) break;
        unsigned base = (d.conversion == 'x' || d.conversion == 'X')   ? 16
                        : (d.conversion == 'o' || d.conversion == 'O') ? 8
                                                                       : 10;
        formatInteger(out, d, false, unsignedOf(*v, d.length), base, false);
        break;
      }
      case 'p': {
        const objc::Value* v = take();
        if (!v) break;
        // An object prints its address, and any other value is read as a 64-bit number.
        uint64_t address = v->asObject() ? uint64_t(reinterpret_cast<uintptr_t>(v->asObject().get()))
                                         : unsignedOf(*v, Length::Long);
        Directive hex = d;
        hex.conversion = 'x';
        hex.alt = false;
        std::string body = "0x" + digits(address, 16, false);
        pad(out, body, body.size(), hex);
        break;
      }
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A': {
        const objc::Value* v = take();
        if (!v) break;
        formatFloating(out, d, doubleOf(*v));
        break;
      }
      default:  // unknown (including %n, which never writes anywhere): copied as it stands
        out.append(fmt.substr(start, i - start));
        break;
    }
  }
  return out;
}

}  // namespace foundation
