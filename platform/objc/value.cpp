/*
 * Implements a tagged value whose variant index doubles as its kind. Constructors move strings,
 * data, collections and blocks into shared constant storage, and typed readers hand back a copy, a
 * pointer into that storage, or nothing. Lookup, printing and comparison are built on those
 * readers. Printing and comparing recurse through nested collections, so their cost grows with the
 * whole tree.
 */
#include "platform/objc/value.h"

#include "platform/objc/code_owner.h"

#include "platform/objc/object.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace objc {

// The payload moves into one shared constant allocation, so copying the Value later only raises a
// reference count.
Value::Value(std::string s) : v_(std::make_shared<const std::string>(std::move(s))) {}
Value::Value(objc::Data d) : v_(std::make_shared<const objc::Data>(std::move(d))) {}
Value::Value(objc::Array a) : v_(std::make_shared<const objc::Array>(std::move(a))) {}
Value::Value(objc::Dictionary d) : v_(std::make_shared<const objc::Dictionary>(std::move(d))) {}
// A null pointer leaves v_ at its first alternative, so the kind is Nil rather than Object.
// description() relies on this, since it dereferences the object without a check.
Value::Value(ObjectRef o) {
  if (o) v_ = std::move(o);
}
Value::Value(objc::Block b) {
  // A block the library makes runs as its code, whoever calls it.
  if (b) v_ = std::make_shared<const objc::Block>(ownedByRunningCode(std::move(b)));
}

// For a value that is not an object asObject() is null, so the reference starts out expired and
// lock() gives nil.
WeakRef::WeakRef(const Value& value) : ref_(value.asObject()) {}
Value WeakRef::lock() const {
  return Value(ref_.lock());
}

bool Value::isNumber() const {
  Kind k = kind();
  return k == Kind::Int || k == Kind::UInt || k == Kind::Double;
}

std::optional<bool> Value::asBool() const {
  if (auto* b = std::get_if<bool>(&v_)) return *b;
  return std::nullopt;
}

// An unsigned value converts only up to INT64_MAX: 5u reads as 5, while 2^63 gives nothing.
// Doubles are refused even when whole, so 1.0 has no integer reading.
std::optional<int64_t> Value::asInt() const {
  if (auto* i = std::get_if<int64_t>(&v_)) return *i;
  if (auto* u = std::get_if<uint64_t>(&v_); u && *u <= uint64_t(INT64_MAX)) return int64_t(*u);
  return std::nullopt;
}

std::optional<uint64_t> Value::asUInt() const {
  if (auto* u = std::get_if<uint64_t>(&v_)) return *u;
  if (auto* i = std::get_if<int64_t>(&v_); i && *i >= 0) return uint64_t(*i);
  return std::nullopt;
}

// Integers beyond 2^53 in magnitude may round here, which is why compareNumbers tries the integer
// readers first.
std::optional<double> Value::asDouble() const {
  if (auto* d = std::get_if<double>(&v_)) return *d;
  if (auto* i = std::get_if<int64_t>(&v_)) return double(*i);
  if (auto* u = std::get_if<uint64_t>(&v_)) return double(*u);
  return std::nullopt;
}

// The pointer leads into the shared storage and stays valid only while some Value still holds that
// storage. Don't keep it past a temporary Value.
const std::string* Value::asString() const {
  auto* p = std::get_if<StringPtr>(&v_);
  return p ? p->get() : nullptr;
}
const objc::Data* Value::asData() const {
  auto* p = std::get_if<DataPtr>(&v_);
  return p ? p->get() : nullptr;
}
std::optional<objc::Date> Value::asDate() const {
  if (auto* d = std::get_if<objc::Date>(&v_)) return *d;
  return std::nullopt;
}
const objc::Array* Value::asArray() const {
  auto* p = std::get_if<ArrayPtr>(&v_);
  return p ? p->get() : nullptr;
}
const objc::Dictionary* Value::asDictionary() const {
  auto* p = std::get_if<DictPtr>(&v_);
  return p ? p->get() : nullptr;
}
// Returns a counted reference, so the object outlives this Value for as long as the caller keeps
// the result.
ObjectRef Value::asObject() const {
  if (auto* p = std::get_if<ObjectRef>(&v_)) return *p;
  return nullptr;
}
Object* Value::objectPointer() const {
  auto* p = std::get_if<ObjectRef>(&v_);
  return p ? p->get() : nullptr;
}
const objc::Block* Value::asBlock() const {
  auto* p = std::get_if<BlockPtr>(&v_);
  return p ? p->get() : nullptr;
}
std::optional<objc::Rect> Value::asRect() const {
  if (auto* r = std::get_if<objc::Rect>(&v_)) return *r;
  return std::nullopt;
}
std::optional<objc::Point> Value::asPoint() const {
  if (auto* r = std::get_if<objc::Point>(&v_)) return *r;
  return std::nullopt;
}
std::optional<objc::Size> Value::asSize() const {
  if (auto* r = std::get_if<objc::Size>(&v_)) return *r;
  return std::nullopt;
}

std::string Value::stringOr(std::string_view fallback) const {
  if (auto* s = asString()) return *s;
  return std::string(fallback);
}

// The map's transparent comparator lets find() take the string_view without building a temporary
// std::string.
Value Value::operator[](std::string_view key) const {
  if (auto* d = asDictionary()) {
    auto it = d->find(key);
    if (it != d->end()) return it->second;
  }
  return {};
}

Value Value::at(size_t index) const {
  if (auto* a = asArray(); a && index < a->size()) return (*a)[index];
  return {};
}

size_t Value::count() const {
  if (auto* a = asArray()) return a->size();
  if (auto* d = asDictionary()) return d->size();
  if (auto* s = asString()) return s->size();
  if (auto* d = asData()) return d->size();
  return 0;
}

Value Value::call(const objc::Array& args) const {
  if (auto* b = asBlock()) return (*b)(args);
  return {};
}

namespace {

// Whole numbers below 1e15 print without point or exponent, so 3.0 gives "3". The rest get the
// shortest of 15, 16 or 17 digits that reads back as the same double: 0.1 stops at 15, while 0.1 +
// 0.2 needs 17 and prints 0.30000000000000004.
std::string formatDouble(double d) {
  // NSNumber prints a double with up to 17 significant digits and no trailing zeros.
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  if (d == std::floor(d) && std::fabs(d) < 1e15) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", d);
    return buf;
  }
  char buf[40];
  for (int precision = 15; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, d);
    // Seventeen digits are enough to restore any finite double, so the last pass leaves a faithful
    // text in buf.
    if (std::strtod(buf, nullptr) == d) break;
  }
  return buf;
}

// Strings inside a collection's description are quoted when they hold anything but letters, digits and '_'.
std::string quotedIfNeeded(const std::string& s) {
  // An empty string is quoted, otherwise nothing would show in its place.
  bool plain = !s.empty();
  // The unsigned type matters: std::isalnum is undefined for negative values, which a plain char
  // can hold for UTF-8 bytes.
  for (unsigned char c : s) {
    // Dots and bytes from 0x80 up also count as plain, so non-ASCII text alone doesn't cause
    // quoting.
    if (!(std::isalnum(c) || c == '_' || c == '.' || c >= 0x80)) plain = false;
  }
  if (plain) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// Appends to out, with indent counting levels of four spaces. The first line gets no padding
// because the caller has already written it. Only nested strings are quoted: a top-level "a b"
// stays bare, but inside an array it prints with quotes.
void describe(const Value& v, int indent, std::string& out, bool nested) {
  std::string pad(size_t(indent) * 4, ' ');
  std::string innerPad(size_t(indent + 1) * 4, ' ');
  switch (v.kind()) {
    case Value::Kind::String:
      out += nested ? quotedIfNeeded(*v.asString()) : *v.asString();
      return;
    case Value::Kind::Array: {
      const auto& a = *v.asArray();
      out += "(\n";
      for (size_t i = 0; i < a.size(); ++i) {
        out += innerPad;
        describe(a[i], indent + 1, out, true);
        // Commas separate array elements, so the last has none; dictionary entries below each end
        // in a semicolon.
        out += i + 1 < a.size() ? ",\n" : "\n";
      }
      out += pad + ")";
      return;
    }
    case Value::Kind::Dictionary: {
      out += "{\n";
      // The map iterates in key order, so equal dictionaries list their keys in the same order.
      for (const auto& [k, item] : *v.asDictionary()) {
        out += innerPad + quotedIfNeeded(k) + " = ";
        describe(item, indent + 1, out, true);
        out += ";\n";
      }
      out += pad + "}";
      return;
    }
    default:
      // Scalars, objects and the like go back to description(). That calls describe() only for
      // arrays and dictionaries, which have their own cases above, so the two don't loop on one
      // value.
      out += v.description();
  }
}

}  // namespace

std::string Value::description() const {
  switch (kind()) {
    case Kind::Nil:
      return "(null)";
    case Kind::Bool:
      return *asBool() ? "1" : "0";
    case Kind::Int:
      return std::to_string(std::get<int64_t>(v_));
    case Kind::UInt:
      return std::to_string(std::get<uint64_t>(v_));
    case Kind::Double:
      return formatDouble(std::get<double>(v_));
    case Kind::String:
      return *asString();
    case Kind::Data: {
      const auto& d = *asData();
      static const char* hex = "0123456789abcdef";
      std::string out = "{length = " + std::to_string(d.size()) + ", bytes = 0x";
      // Up to 24 bytes print in full. Longer data shows its first 8 and last 4: for 30 bytes,
      // indexes 0 to 7, " ... ", then 26 to 29. The cut at 24 also keeps d.size() - 4 below from
      // wrapping.
      size_t shown = d.size() <= 24 ? d.size() : 8;
      for (size_t i = 0; i < shown; ++i) {
        out += hex[d[i] >> 4];
        out += hex[d[i] & 15];
      }
      if (shown < d.size()) {
        out += " ... ";
        for (size_t i = d.size() - 4; i < d.size(); ++i) {
          out += hex[d[i] >> 4];
          out += hex[d[i] & 15];
        }
      }
      return out + "}";
    }
    case Kind::Date: {
      // Outside the years 1 to 9999 (or not finite) as the number of seconds, which always converts.
      if (!asDate()->isStorable()) return "date " + std::to_string(asDate()->secondsSince1970) + " s";
      // floor rounds down before 1970 too: -0.5 becomes -1 and prints 23:59:59 on 1969-12-31,
      // where a plain cast would give 0 and the next day.
      std::time_t t = std::time_t(std::floor(asDate()->secondsSince1970));
      std::tm tm{};
      gmtime_r(&t, &tm);
      char buf[40];
      std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
      return buf;
    }
    case Kind::Array:
    case Kind::Dictionary: {
      std::string out;
      // Starts with nested false because this collection is the outermost one; its elements are
      // described with true.
      describe(*this, 0, out, false);
      return out;
    }
    case Kind::Object:
      return asObject()->description();
    case Kind::Block:
      return "<__NSMallocBlock__>";
    case Kind::Rect: {
      auto r = *asRect();
      return "{{" + formatDouble(r.origin.x) + ", " + formatDouble(r.origin.y) + "}, {" +
             formatDouble(r.size.width) + ", " + formatDouble(r.size.height) + "}}";
    }
    case Kind::Point: {
      auto p = *asPoint();
      return "{" + formatDouble(p.x) + ", " + formatDouble(p.y) + "}";
    }
    case Kind::Size: {
      auto s = *asSize();
      return "{" + formatDouble(s.width) + ", " + formatDouble(s.height) + "}";
    }
  }
  return {};
}

namespace {

// Numbers compare by value across their kinds. -1 less, 0 equal, 1 greater.
int compareNumbers(const Value& a, const Value& b) {
  // Both operands must be numbers. Integer pairs are settled without doubles, so large neighbours
  // stay distinct: Int 5 and UInt 7 both fit int64_t and give -1, while two values above INT64_MAX
  // are left to the unsigned line. The right-hand comparison yields 0 or 1 as the result.
  if (auto ai = a.asInt(), bi = b.asInt(); ai && bi) return *ai < *bi ? -1 : *ai > *bi;
  if (auto au = a.asUInt(), bu = b.asUInt(); au && bu) return *au < *bu ? -1 : *au > *bu;
  // One side is a negative Int and the other a UInt above INT64_MAX, or a double is involved.
  if (a.kind() != Value::Kind::Double && b.kind() != Value::Kind::Double)
    return a.kind() == Value::Kind::Int ? -1 : 1;
  double ad = *a.asDouble(), bd = *b.asDouble();
  return ad < bd ? -1 : ad > bd;
}

// Sorting rank: all numbers share one rank so that they order by value.
int rank(Value::Kind k) {
  switch (k) {
    case Value::Kind::Int:
    case Value::Kind::UInt:
    case Value::Kind::Double:
      // Without the shared rank UInt 1 would sort after Int 5, as its kind comes later. Other
      // kinds keep their enum position, so reordering Kind changes the sort order.
      return int(Value::Kind::Int);
    default:
      return int(k);
  }
}

}  // namespace

bool operator==(const Value& a, const Value& b) {
  // Must come before the kind check, which would otherwise make 1 and 1.0 unequal.
  if (a.isNumber() && b.isNumber()) return compareNumbers(a, b) == 0;
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::Nil:
      return true;
    case Value::Kind::String:
      // Compares the contents. Comparing the variants would only compare shared pointers, and
      // equal strings in separate allocations would differ.
      return *a.asString() == *b.asString();
    case Value::Kind::Data:
      return *a.asData() == *b.asData();
    case Value::Kind::Array:
      return *a.asArray() == *b.asArray();
    case Value::Kind::Dictionary:
      return *a.asDictionary() == *b.asDictionary();
    case Value::Kind::Block:
      // Identity is the address of the stored block. Copies of one Value are equal, but two Values
      // built separately from the same function are not.
      return a.asBlock() == b.asBlock();
    default:
      return a.v_ == b.v_;
  }
}

bool operator<(const Value& a, const Value& b) {
  int ra = rank(a.kind()), rb = rank(b.kind());
  // Past this line both sides are numbers or share one kind, so the readers below can be
  // dereferenced for b as well as a.
  if (ra != rb) return ra < rb;
  switch (a.kind()) {
    case Value::Kind::Nil:
      return false;
    case Value::Kind::Int:
    case Value::Kind::UInt:
    case Value::Kind::Double:
      return compareNumbers(a, b) < 0;
    case Value::Kind::String:
      return *a.asString() < *b.asString();
    case Value::Kind::Data:
      return *a.asData() < *b.asData();
    case Value::Kind::Array:
      // Lexicographic, calling this operator for the elements: (1, 2) sorts before (1, 3), and a
      // prefix before the longer array.
      return *a.asArray() < *b.asArray();
    case Value::Kind::Dictionary:
      return *a.asDictionary() < *b.asDictionary();
    case Value::Kind::Object:
      // std::less orders unrelated pointers consistently, which a bare < doesn't promise. The
      // order follows addresses, so it can differ between runs.
      return std::less<>()(a.asObject().get(), b.asObject().get());
    case Value::Kind::Block:
      return std::less<>()(a.asBlock(), b.asBlock());
    case Value::Kind::Rect: {
      auto x = *a.asRect(), y = *b.asRect();
      // The first differing field decides, with origin before size.
      return std::tie(x.origin.x, x.origin.y, x.size.width, x.size.height) <
             std::tie(y.origin.x, y.origin.y, y.size.width, y.size.height);
    }
    case Value::Kind::Point: {
      auto x = *a.asPoint(), y = *b.asPoint();
      return std::tie(x.x, x.y) < std::tie(y.x, y.y);
    }
    case Value::Kind::Size: {
      auto x = *a.asSize(), y = *b.asSize();
      return std::tie(x.width, x.height) < std::tie(y.width, y.height);
    }
    default:
      return a.v_ < b.v_;
  }
}

const char* kindName(Value::Kind kind) {
  // Indexed by the enum's number without a bounds check, so a new Kind needs its name at the same
  // position here and its type at the same position in the variant.
  static const char* names[] = {"nil",   "bool",       "int",    "uint",  "double", "string", "data", "date",
                                "array", "dictionary", "object", "block", "rect",   "point",  "size"};
  return names[int(kind)];
}

}  // namespace objc
