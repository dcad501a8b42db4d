// The methods of NSObject and of the Foundation classes that values held directly in a Value answer to.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/objc/exception.h"
#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"

namespace objc {

namespace {

// --- Small NSString readings, local to the runtime

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Counts UTF-16 units from UTF-8 bytes: a two-byte "é" counts 1, and a four-byte emoji counts 2,
// both from its lead byte, as its continuation bytes add nothing.
size_t utf16Length(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;  // a lead byte starts a code point
    if (c >= 0xF0) ++n;           // outside the BMP: a surrogate pair
  }
  return n;
}

// Leading spaces, an optional sign, digits; saturates at the limits of int64.
int64_t stringInteger(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  bool negative = false;
  // Either sign is stepped over, but only '-' sets the flag.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  uint64_t magnitude = 0;
  // The negative range reaches one further than the positive one, so the limit depends on the
  // sign: 9223372036854775808 against 9223372036854775807.
  const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    unsigned digit = unsigned(s[i] - '0');
    // Tests for overflow before multiplying. For a positive number at 922337203685477580, a next
    // digit 7 gives the bound 922337203685477580 and passes; a digit 8 gives 922337203685477579
    // and saturates.
    if (magnitude > (limit - digit) / 10) {
      magnitude = limit;
      break;
    }
    magnitude = magnitude * 10 + digit;
  }
  // A magnitude of 2^63 has no positive int64 counterpart to negate, so INT64_MIN is returned
  // directly.
  if (negative) return magnitude == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(magnitude);
  return int64_t(magnitude);
}

// Leading spaces, sign, digits, fraction, exponent; 0 when there is no number.
double stringDouble(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  size_t start = i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) ++digits;
  }
  // Digits on either side of the point count, so ".5" is a number, while "-" and "." are not.
  if (digits == 0) return 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    // The exponent is scanned with a separate index and accepted only when a digit follows. In
    // "1e" or "2e+" the scan position stays before the e, giving 1 and 2.
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      i = j;
    }
  }
  // strtod sees only the span scanned above, which keeps out forms it would otherwise accept, such
  // as hexadecimal, "inf" and "nan": "0x10" is cut to "0".
  return std::strtod(s.substr(start, i - start).c_str(), nullptr);
}

// Spaces, an optional sign, zeros, then Y/y/T/t or a digit 1-9.
bool stringBool(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  while (i < s.size() && s[i] == '0') ++i;
  // Nothing is left after the zeros, as in "000" or an empty string. This also keeps the next read
  // in range; "007" goes on to the 7 and is true.
  if (i == s.size()) return false;
  char c = s[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// --- Number readings shared by NSNumber and NSString

int64_t clampToInt64(double d) {
  // NaN fails both comparisons below, and converting it to an integer is undefined, so it is
  // handled first.
  if (std::isnan(d)) return 0;
  // The constant is 2^63, as INT64_MAX itself has no exact double. With >=, whatever reaches the
  // final cast fits and is truncated toward zero, so -2.75 becomes -2.
  if (d >= 9.2233720368547758e18) return INT64_MAX;
  if (d <= -9.2233720368547758e18) return INT64_MIN;
  return int64_t(d);
}

int64_t integerOf(const Value& v) {
  if (auto b = v.asBool()) return *b ? 1 : 0;
  if (auto* s = v.asString()) return stringInteger(*s);
  if (v.kind() == Value::Kind::UInt) return int64_t(*v.asUInt());  // wraps, as the C conversion does
  if (v.kind() == Value::Kind::Double) return clampToInt64(*v.asDouble());
  return v.asInt().value_or(0);
}

double doubleOf(const Value& v) {
  if (auto b = v.asBool()) return *b ? 1 : 0;
  if (auto* s = v.asString()) return stringDouble(*s);
  return v.asDouble().value_or(0);
}

bool boolOf(const Value& v) {
  if (auto b = v.asBool()) return *b;
  if (auto* s = v.asString()) return stringBool(*s);
  // Tests the value before any truncation, so 0.5 is true although integerOf() gives 0 for it.
  if (auto d = v.asDouble()) return *d != 0;
  return false;
}

// The same quantity can read differently by kind: the string "4294967297" gives 2147483647, the
// number 4294967297 gives 1, its low 32 bits.
int32_t intOf(const Value& v) {
  if (auto* s = v.asString()) {
    int64_t i = stringInteger(*s);
    return int32_t(std::clamp<int64_t>(i, INT32_MIN, INT32_MAX));  // NSString saturates
  }
  return int32_t(integerOf(v));  // NSNumber truncates
}

// Used for key-value coding keys: an argument that is not a string, a missing one included, raises
// kInvalidArgumentException before any lookup starts.
const std::string& requireString(const Value& v, std::string_view what) {
  if (auto* s = v.asString()) return *s;
  raise(kInvalidArgumentException, std::string(what) + ": argument is not a string");
}

// Selectors are passed as strings holding their names. Anything else gives the null selector,
// which the responds-to checks answer with false.
Sel selectorArgument(const Value& v) {
  if (auto* s = v.asString()) return sel(*s);
  return {};
}

// Reads a missing argument as nil, so a method called with too few arguments never indexes past
// the end.
Value arg(const Args& args, size_t i) {
  return i < args.size() ? args[i] : Value();
}

// Objects hash by identity. Numbers hash through double, so the integer 1 and the real 1.0 get the
// same hash. Kinds without a case of their own hash their description.
size_t hashOf(const Value& v) {
  if (auto o = v.asObject()) return std::hash<const void*>()(o.get());
  if (v.isNumber()) return std::hash<double>()(*v.asDouble());
  if (auto* s = v.asString()) return std::hash<std::string>()(*s);
  return std::hash<std::string>()(v.description());
}

[[noreturn]] void raiseIndex(uint64_t index, size_t count) {
  std::string reason = "*** -[NSArray objectAtIndex:]: index " + std::to_string(index);
  // The empty array has its own wording because count - 1 would wrap around for it. Index 5 in an
  // array of 3 reports "[0 .. 2]".
  reason += count == 0 ? " beyond bounds for empty array"
                       : " beyond bounds [0 .. " + std::to_string(count - 1) + "]";
  raise(kRangeException, reason);
}

class Installer {
 public:
  explicit Installer(Runtime& rt) : rt_(rt) {}
  void instance(Class* cls, std::string_view name, std::string_view types, Imp imp) {
    rt_.addMethod(cls, sel(name), std::move(imp), types);
  }
  // A class method is stored as a method of the metaclass, the place where a message to the class
  // object is looked up.
  void classMethod(Class* cls, std::string_view name, std::string_view types, Imp imp) {
    rt_.addMethod(cls->metaclass(), sel(name), std::move(imp), types);
  }

 private:
  Runtime& rt_;
};

// Shared by methods whose answer is the receiver. It serves retain and autorelease too, since
// ownership follows copies of Value and there is no separate count to change.
Value self(const Value& self, Sel, Args&) {
  return self;
}

void installNSObject(Runtime& rt, Installer& in) {
  Class* root = rt.nsObject();
  // The methods run long after this function has returned, so they capture this pointer by value.
  // They are stored in the same runtime that they point to.
  Runtime* r = &rt;

  // Instance methods; class objects reach them too, as the root metaclass inherits from the root class.
  in.instance(root, "init", "@@:", self);
  in.instance(root, "self", "@@:", self);
  in.instance(root, "retain", "@@:", self);
  in.instance(root, "autorelease", "@@:", self);
  in.instance(root, "release", "v@:", [](const Value&, Sel, Args&) { return Value(); });
  in.instance(root, "class", "#@:", [r](const Value& s, Sel, Args&) { return classValue(r->classOf(s)); });
  in.instance(root, "superclass",
              "#@:", [r](const Value& s, Sel, Args&) { return classValue(r->classOf(s)->superclass()); });
  in.instance(root, "className",
              "@@:", [r](const Value& s, Sel, Args&) { return Value(r->classOf(s)->name()); });
  in.instance(root, "description", "@@:", [](const Value& s, Sel, Args&) { return Value(s.description()); });
  // Sends `description` instead of calling the C++ function, so a class that overrides
  // `description` changes this answer too.
  in.instance(root, "debugDescription", "@@:", [r](const Value& s, Sel, Args&) {
    Args none;
    return r->send(s, sel("description"), none);
  });
  in.instance(root, "isEqual:", "B@:@", [](const Value& s, Sel, Args& a) { return Value(s == arg(a, 0)); });
  in.instance(root, "hash", "Q@:", [](const Value& s, Sel, Args&) { return Value(uint64_t(hashOf(s))); });
  in.instance(root, "isProxy", "B@:", [](const Value&, Sel, Args&) { return Value(false); });
  // Lookup starts at the receiver's class, so inherited methods count. The null test comes first,
  // so an argument that is not a selector is answered without a lookup.
  in.instance(root, "respondsToSelector:", "B@::", [r](const Value& s, Sel, Args& a) {
    Sel wanted = selectorArgument(arg(a, 0));
    return Value(!wanted.isNull() && r->lookup(r->classOf(s), wanted) != nullptr);
  });
  in.instance(root, "isKindOfClass:", "B@:#", [r](const Value& s, Sel, Args& a) {
    Class* cls = asClass(arg(a, 0));
    return Value(cls != nullptr && r->isSubclass(r->classOf(s), cls));
  });
  in.instance(root, "isMemberOfClass:", "B@:#", [r](const Value& s, Sel, Args& a) {
    Class* cls = asClass(arg(a, 0));
    return Value(cls != nullptr && r->classOf(s) == cls);
  });
  in.instance(root, "performSelector:", "@@::", [r](const Value& s, Sel, Args& a) {
    Args forwarded;
    return r->send(s, selectorArgument(arg(a, 0)), forwarded);
  });
  in.instance(root, "performSelector:withObject:", "@@::@", [r](const Value& s, Sel, Args& a) {
    // An object the caller left out is forwarded as nil, so the target method still receives its
    // one argument.
    Args forwarded{arg(a, 1)};
    return r->send(s, selectorArgument(arg(a, 0)), forwarded);
  });
  in.instance(root, "performSelector:withObject:withObject:", "@@::@@", [r](const Value& s, Sel, Args& a) {
    Args forwarded{arg(a, 1), arg(a, 2)};
    return r->send(s, selectorArgument(arg(a, 0)), forwarded);
  });
  // Copying is delegated to copyWithZone: with a nil zone, so a class becomes copyable by
  // implementing that method; the root class is given none here.
  in.instance(root, "copy", "@@:", [r](const Value& s, Sel, Args&) {
    Args zone{Value()};
    return r->send(s, sel("copyWithZone:"), zone);
  });
  in.instance(root, "mutableCopy", "@@:", [r](const Value& s, Sel, Args&) {
    Args zone{Value()};
    return r->send(s, sel("mutableCopyWithZone:"), zone);
  });
  in.instance(root, "doesNotRecognizeSelector:", "v@::", [r](const Value& s, Sel, Args& a) -> Value {
    r->doesNotRecognize(s, selectorArgument(arg(a, 0)));
  });

  // Key-value coding.
  in.instance(root, "valueForKey:", "@@:@", [](const Value& s, Sel, Args& a) {
    return valueForKey(s, requireString(arg(a, 0), "valueForKey:"));
  });
  in.instance(root, "setValue:forKey:", "v@:@@", [](const Value& s, Sel, Args& a) {
    // The arguments arrive in message order, value first and key second, while the C++ function
    // takes the key before the value.
    setValueForKey(s, requireString(arg(a, 1), "setValue:forKey:"), arg(a, 0));
    return Value();
  });
  in.instance(root, "valueForKeyPath:", "@@:@", [](const Value& s, Sel, Args& a) {
    return valueForKeyPath(s, requireString(arg(a, 0), "valueForKeyPath:"));
  });
  in.instance(root, "setValue:forKeyPath:", "v@:@@", [](const Value& s, Sel, Args& a) {
    setValueForKeyPath(s, requireString(arg(a, 1), "setValue:forKeyPath:"), arg(a, 0));
    return Value();
  });
  in.instance(root, "valueForUndefinedKey:", "@@:@", [](const Value& s, Sel, Args& a) -> Value {
    // Reads the key leniently, unlike the methods above: a key that is not a string still ends in
    // the undefined-key exception. The last argument is false for a read and true for a write. The
    // lambda spells out its return type because its body returns nothing.
    raiseUndefinedKey(s, arg(a, 0).stringOr(), false);
  });
  in.instance(root, "setValue:forUndefinedKey:", "v@:@@", [](const Value& s, Sel, Args& a) -> Value {
    raiseUndefinedKey(s, arg(a, 1).stringOr(), true);
  });
  in.instance(root, "setNilValueForKey:", "v@:@",
              [](const Value& s, Sel, Args& a) -> Value { raiseNilValueForKey(s, arg(a, 0).stringOr()); });

  // Class methods.
  in.classMethod(root, "alloc",
                 "@@:", [r](const Value& s, Sel, Args&) { return r->createInstance(asClass(s)); });
  in.classMethod(root, "allocWithZone:", "@@:^v",
                 [r](const Value& s, Sel, Args&) { return r->createInstance(asClass(s)); });
  in.classMethod(root, "new", "@@:", [r](const Value& s, Sel, Args&) {
    Args none;
    // Both steps are sent as messages, so a subclass that overrides `alloc` or `init` is
    // respected.
    Value object = r->send(s, sel("alloc"), none);
    return r->send(object, sel("init"), none);
  });
  // For a class receiver this is found ahead of the root's instance method, which would answer the
  // class of the class object instead of the class itself.
  in.classMethod(root, "class", "#@:", self);
  in.classMethod(root, "superclass", "#@:", [](const Value& s, Sel, Args&) {
    Class* cls = asClass(s);
    return classValue(cls ? cls->superclass() : nullptr);
  });
  in.classMethod(root, "className", "@@:", [](const Value& s, Sel, Args&) { return Value(s.description()); });
  in.classMethod(root, "description",
                 "@@:", [](const Value& s, Sel, Args&) { return Value(s.description()); });
  in.classMethod(root, "instancesRespondToSelector:", "B@::", [r](const Value& s, Sel, Args& a) {
    Class* cls = asClass(s);
    Sel wanted = selectorArgument(arg(a, 0));
    // Looks in the class itself, so it answers for instances; respondsToSelector: sent to the
    // class would search the class object's own methods.
    return Value(cls && !wanted.isNull() && r->lookup(cls, wanted) != nullptr);
  });
  in.classMethod(root, "isSubclassOfClass:", "B@:#", [r](const Value& s, Sel, Args& a) {
    Class* other = asClass(arg(a, 0));
    return Value(other && r->isSubclass(asClass(s), other));
  });
}

void installFoundation(Runtime& rt, Installer& in) {
  // Values are immutable: a copy is the value itself.
  for (Class* cls : {rt.nsString(), rt.nsValue(), rt.nsArray(), rt.nsDictionary(), rt.nsData(), rt.nsDate(),
                     rt.nsBlock(), rt.nsNull()}) {
    in.instance(cls, "copyWithZone:", "@@:^v", self);
    in.instance(cls, "mutableCopyWithZone:", "@@:^v", self);
  }

  // Readings that NSString and NSNumber share.
  for (Class* cls : {rt.nsString(), rt.nsNumber()}) {
    in.instance(cls, "integerValue", "q@:", [](const Value& s, Sel, Args&) { return Value(integerOf(s)); });
    in.instance(cls, "longLongValue", "q@:", [](const Value& s, Sel, Args&) { return Value(integerOf(s)); });
    in.instance(cls, "intValue", "i@:", [](const Value& s, Sel, Args&) { return Value(intOf(s)); });
    in.instance(cls, "boolValue", "B@:", [](const Value& s, Sel, Args&) { return Value(boolOf(s)); });
    in.instance(cls, "doubleValue", "d@:", [](const Value& s, Sel, Args&) { return Value(doubleOf(s)); });
    // Goes through float to lose the extra precision, so 0.1 reads as about 0.100000001.
    in.instance(cls, "floatValue",
                "f@:", [](const Value& s, Sel, Args&) { return Value(double(float(doubleOf(s)))); });
  }

  Class* string = rt.nsString();
  in.instance(string, "length",
              "Q@:", [](const Value& s, Sel, Args&) { return Value(uint64_t(utf16Length(*s.asString()))); });
  in.instance(string, "isEqualToString:", "B@:@", [](const Value& s, Sel, Args& a) {
    const std::string* other = arg(a, 0).asString();
    return Value(other != nullptr && *other == *s.asString());
  });
  in.instance(string, "UTF8String", "r*@:", self);

  Class* number = rt.nsNumber();
  in.instance(number, "unsignedIntegerValue", "Q@:", [](const Value& s, Sel, Args&) {
    if (auto u = s.asUInt()) return Value(*u);
    // Reached when there is no unsigned reading; the signed value converts modulo 2^64, so -1
    // becomes 18446744073709551615.
    return Value(uint64_t(integerOf(s)));
  });
  in.instance(number, "stringValue",
              "@@:", [](const Value& s, Sel, Args&) { return Value(s.description()); });
  in.instance(number, "isEqualToNumber:", "B@:@", [](const Value& s, Sel, Args& a) {
    Value other = arg(a, 0);
    // asBool() is tested for holding a value, not for being true, so NO also counts as a number.
    // The kind test rejects strings before the comparison.
    return Value((other.isNumber() || other.asBool()) && s == other);
  });

  Class* array = rt.nsArray();
  in.instance(array, "count", "Q@:", [](const Value& s, Sel, Args&) { return Value(uint64_t(s.count())); });
  Imp objectAtIndex = [](const Value& s, Sel, Args& a) {
    Value index = arg(a, 0);
    const Array& items = *s.asArray();
    auto i = index.asUInt();
    // An index without an unsigned reading is rejected before it is dereferenced. A negative one
    // is reported as its unsigned pattern, so -1 shows as 18446744073709551615, as does an
    // argument that is not a number.
    if (!i || *i >= items.size()) raiseIndex(i ? *i : uint64_t(index.asInt().value_or(-1)), items.size());
    return items[*i];
  };
  in.instance(array, "objectAtIndex:", "@@:Q", objectAtIndex);
  in.instance(array, "objectAtIndexedSubscript:", "@@:Q", objectAtIndex);
  in.instance(array, "firstObject", "@@:", [](const Value& s, Sel, Args&) { return s.at(0); });
  in.instance(array, "lastObject", "@@:", [](const Value& s, Sel, Args&) {
    size_t n = s.count();
    // The empty case is split off because n - 1 would wrap to the largest size_t.
    return n ? s.at(n - 1) : Value();
  });
  in.instance(array, "containsObject:", "B@:@", [](const Value& s, Sel, Args& a) {
    for (const Value& item : *s.asArray()) {
      if (item == arg(a, 0)) return Value(true);
    }
    return Value(false);
  });

  Class* dictionary = rt.nsDictionary();
  in.instance(dictionary, "count",
              "Q@:", [](const Value& s, Sel, Args&) { return Value(uint64_t(s.count())); });
  Imp objectForKey = [](const Value& s, Sel, Args& a) {
    const std::string* key = arg(a, 0).asString();
    return key ? s[*key] : Value();
  };
  in.instance(dictionary, "objectForKey:", "@@:@", objectForKey);
  in.instance(dictionary, "objectForKeyedSubscript:", "@@:@", objectForKey);
  // allKeys and allValues walk the dictionary in the same order, so entry n of one belongs with
  // entry n of the other.
  in.instance(dictionary, "allKeys", "@@:", [](const Value& s, Sel, Args&) {
    Array keys;
    for (const auto& [k, v] : *s.asDictionary()) keys.emplace_back(k);
    return Value(std::move(keys));
  });
  in.instance(dictionary, "allValues", "@@:", [](const Value& s, Sel, Args&) {
    Array values;
    for (const auto& [k, v] : *s.asDictionary()) values.push_back(v);
    return Value(std::move(values));
  });

  in.instance(rt.nsData(), "length",
              "Q@:", [](const Value& s, Sel, Args&) { return Value(uint64_t(s.count())); });
  in.instance(rt.nsDate(), "timeIntervalSince1970",
              "d@:", [](const Value& s, Sel, Args&) { return Value(s.asDate()->secondsSince1970); });

  Runtime* r = &rt;
  // Answers the runtime's own null value instead of creating an instance for each call.
  in.classMethod(rt.nsNull(), "null", "@@:", [r](const Value&, Sel, Args&) { return r->null(); });
}

}  // namespace

// The runtime's classes must exist by now, as both steps fetch them through its accessors. The
// installer only forwards to the runtime and is not needed once they return.
void installBuiltinMethods(Runtime& runtime) {
  Installer in(runtime);
  installNSObject(runtime, in);
  installFoundation(runtime, in);
}

}  // namespace objc
