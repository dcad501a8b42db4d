// objc::Value: the dynamic `id` and the scalars that pass through host calls.
//
// A Value is nil, a bool (never confused with an integer), a signed or unsigned 64-bit integer, a double, a
// UTF-8 string, data, a date, an array, a dictionary, a reference to an objc::Object, a block, or one of the
// geometry structs. Strings, data, collections and blocks live in shared immutable storage, so copying a
// Value is cheap; "mutating" a collection means building a new one. Typed readers answer nothing for the
// wrong kind and never throw.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace objc {

class Object;
class Value;

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};
struct Size {
  double width = 0, height = 0;
  bool operator==(const Size&) const = default;
};
struct Rect {
  Point origin;
  Size size;
  bool operator==(const Rect&) const = default;
};

// A point in time: seconds since 1970-01-01 00:00:00 UTC.
struct Date {
  double secondsSince1970 = 0;

  // Seconds from 1970-01-01 to 2001-01-01: NSDate's reference date, the epoch of plist and archived dates.
  static constexpr double kSecondsFrom1970To2001 = 978307200.0;
  // The span a property list's XML form can write: the years 1 to 9999 (UTC), from 0001-01-01T00:00:00Z up to
  // (not including) 10000-01-01T00:00:00Z.
  static constexpr double kStorableFrom = -62135596800.0;
  static constexpr double kStorableUntil = 253402300800.0;

  static Date fromReferenceDate(double seconds) { return Date{seconds + kSecondsFrom1970To2001}; }
  double sinceReferenceDate() const { return secondsSince1970 - kSecondsFrom1970To2001; }
  // Within the years 1 to 9999; false for NaN and the infinities. Only such dates are read and written.
  bool isStorable() const { return secondsSince1970 >= kStorableFrom && secondsSince1970 < kStorableUntil; }

  auto operator<=>(const Date&) const = default;
};

using Data = std::vector<uint8_t>;
using Array = std::vector<Value>;
// Dictionary keys are strings, as in every property list and JSON object the system reads or writes.
using Dictionary = std::map<std::string, Value, std::less<>>;
// A block: a copyable callable taking the caller's arguments.
using Block = std::function<Value(const Array& args)>;

using ObjectRef = std::shared_ptr<Object>;

// A zeroing weak reference to an object: lock() answers nil once the object is gone.
class WeakRef {
 public:
  WeakRef() = default;
  WeakRef(const ObjectRef& object) : ref_(object) {}  // NOLINT: implicit like __weak assignment
  WeakRef(const Value& value);                        // NOLINT
  Value lock() const;
  bool expired() const { return ref_.expired(); }

 private:
  std::weak_ptr<Object> ref_;
};

class Value {
 public:
  enum class Kind {
    Nil,
    Bool,
    Int,
    UInt,
    Double,
    String,
    Data,
    Date,
    Array,
    Dictionary,
    Object,
    Block,
    Rect,
    Point,
    Size
  };

  Value() = default;
  Value(std::nullptr_t) {}                              // NOLINT
  Value(bool b) : v_(b) {}                              // NOLINT
  Value(int i) : v_(int64_t{i}) {}                      // NOLINT
  Value(long i) : v_(int64_t{i}) {}                     // NOLINT
  Value(long long i) : v_(int64_t{i}) {}                // NOLINT
  Value(unsigned i) : v_(uint64_t{i}) {}                // NOLINT
  Value(unsigned long i) : v_(uint64_t{i}) {}           // NOLINT
  Value(unsigned long long i) : v_(uint64_t{i}) {}      // NOLINT
  Value(double d) : v_(d) {}                            // NOLINT
  Value(const char* s) : Value(std::string(s)) {}       // NOLINT
  Value(std::string_view s) : Value(std::string(s)) {}  // NOLINT
  Value(std::string s);                                 // NOLINT
  Value(objc::Data d);                                  // NOLINT
  Value(objc::Date d) : v_(d) {}                        // NOLINT
  Value(objc::Array a);                                 // NOLINT
  Value(objc::Dictionary d);                            // NOLINT
  Value(std::initializer_list<std::pair<const std::string, Value>> entries)
      : Value(objc::Dictionary(entries)) {}  // NOLINT: {{"k", v}} builds a dictionary
  Value(ObjectRef o);                        // NOLINT: a null pointer is nil
  Value(objc::Block b);                      // NOLINT: an empty function is nil
  Value(objc::Rect r) : v_(r) {}             // NOLINT
  Value(objc::Point p) : v_(p) {}            // NOLINT
  Value(objc::Size s) : v_(s) {}             // NOLINT
  template <class T>
  Value(T*) = delete;  // a stray pointer must not become a bool

  static Value array(std::initializer_list<Value> items) { return Value(objc::Array(items)); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNil() const { return kind() == Kind::Nil; }
  explicit operator bool() const = delete;  // say isNil() or asBool(); never guess

  bool isNumber() const;  // Int, UInt, Double (a Bool is not a number here)
  bool isCollection() const { return kind() == Kind::Array || kind() == Kind::Dictionary; }

  // Typed readers: nothing for the wrong kind.
  std::optional<bool> asBool() const;
  std::optional<int64_t> asInt() const;    // Int, or UInt that fits
  std::optional<uint64_t> asUInt() const;  // UInt, or non-negative Int
  std::optional<double> asDouble() const;  // any number
  const std::string* asString() const;
  const objc::Data* asData() const;
  std::optional<objc::Date> asDate() const;
  const objc::Array* asArray() const;
  const objc::Dictionary* asDictionary() const;
  ObjectRef asObject() const;
  // The object without taking a reference: valid while this value holds it. Null for anything else.
  Object* objectPointer() const;
  const objc::Block* asBlock() const;
  std::optional<objc::Rect> asRect() const;
  std::optional<objc::Point> asPoint() const;
  std::optional<objc::Size> asSize() const;

  // Convenience: the string, or `fallback` for any other kind.
  std::string stringOr(std::string_view fallback = {}) const;
  // Dictionary entry or nil (nil for a non-dictionary or a missing key).
  Value operator[](std::string_view key) const;
  // Array element or nil (nil for a non-array or an index out of range).
  Value at(size_t index) const;
  // Element count of an array, dictionary, string (bytes) or data; 0 otherwise.
  size_t count() const;

  // Calls a block with the given arguments; nil when this is not a block.
  Value call(const objc::Array& args = {}) const;

  // The text `%@` prints: strings unquoted, NSArray/NSDictionary style for collections, "(null)" for nil.
  std::string description() const;

  // Deep equality. Numbers of different kinds compare by value (1 == 1u == 1.0); a bool equals only a bool.
  // Objects and blocks compare by identity.
  friend bool operator==(const Value& a, const Value& b);
  // A total order for sorting and ordered containers: by kind first, then by value.
  friend bool operator<(const Value& a, const Value& b);

 private:
  using StringPtr = std::shared_ptr<const std::string>;
  using DataPtr = std::shared_ptr<const objc::Data>;
  using ArrayPtr = std::shared_ptr<const objc::Array>;
  using DictPtr = std::shared_ptr<const objc::Dictionary>;
  using BlockPtr = std::shared_ptr<const objc::Block>;
  // The order of alternatives follows Kind.
  std::variant<std::monostate, bool, int64_t, uint64_t, double, StringPtr, DataPtr, objc::Date, ArrayPtr,
               DictPtr, ObjectRef, BlockPtr, objc::Rect, objc::Point, objc::Size>
      v_;
};

const char* kindName(Value::Kind kind);

}  // namespace objc
