/*
 * Pins down objc::Value as a tagged value: which kind a constructor picks, what readers answer for
 * other kinds, and how values compare, sort, copy and print. The tests build values directly and
 * start no process. Where many cases share one rule they sit in a table and a loop applies the
 * rule to each row.
 */
#include "platform/objc/value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "platform/objc/object.h"

namespace objc {
namespace {

TEST(Value, BoolIsNeverAnInteger) {
  Value yes(true), one(1);
  EXPECT_EQ(yes.kind(), Value::Kind::Bool);
  EXPECT_EQ(one.kind(), Value::Kind::Int);
  // Equality crosses the numeric kinds (1 equals 1.0 further down) but stops at Bool, so true and
  // 1 differ although both print as "1".
  EXPECT_FALSE(yes == one);
  EXPECT_FALSE(yes.asInt().has_value());
  EXPECT_FALSE(one.asBool().has_value());
  EXPECT_FALSE(yes.isNumber());
}

TEST(Value, TypedReadersAnswerNothingForTheWrongKind) {
  // No row holds an object or a block, which is why the loop can expect a null asObject()
  // throughout. A new sample holding an object would need that check changed.
  const Value samples[] = {Value(),
                           Value(true),
                           Value(-3),
                           Value(3u),
                           Value(2.5),
                           Value("s"),
                           Value(Data{1, 2}),
                           Value(Date{10}),
                           Value::array({1}),
                           Value({{"k", 1}}),
                           Value(Rect{{1, 2}, {3, 4}}),
                           Value(Point{1, 2}),
                           Value(Size{3, 4})};
  for (const Value& v : samples) {
    SCOPED_TRACE(kindName(v.kind()));
    EXPECT_EQ(v.asBool().has_value(), v.kind() == Value::Kind::Bool);
    EXPECT_EQ(v.asString() != nullptr, v.kind() == Value::Kind::String);
    EXPECT_EQ(v.asData() != nullptr, v.kind() == Value::Kind::Data);
    EXPECT_EQ(v.asDate().has_value(), v.kind() == Value::Kind::Date);
    EXPECT_EQ(v.asArray() != nullptr, v.kind() == Value::Kind::Array);
    EXPECT_EQ(v.asDictionary() != nullptr, v.kind() == Value::Kind::Dictionary);
    // asDouble() answers for signed, unsigned and floating values alike, so it is matched with
    // isNumber() and not with a single kind.
    EXPECT_EQ(v.asDouble().has_value(), v.isNumber());
    EXPECT_EQ(v.asRect().has_value(), v.kind() == Value::Kind::Rect);
    EXPECT_EQ(v.asPoint().has_value(), v.kind() == Value::Kind::Point);
    EXPECT_EQ(v.asSize().has_value(), v.kind() == Value::Kind::Size);
    EXPECT_EQ(v.asObject(), nullptr);
    // Subscripting a value that is not a dictionary gives nil instead of failing. Likewise at(5)
    // gives nil both for non-arrays and past the end of the one-element array.
    EXPECT_TRUE(v["k"].isNil() || v.kind() == Value::Kind::Dictionary);
    EXPECT_TRUE(v.at(5).isNil());
  }
}

TEST(Value, IntegerReadersKeepSignAndRange) {
  EXPECT_EQ(Value(-1).asInt(), -1);
  EXPECT_FALSE(Value(-1).asUInt().has_value());
  EXPECT_EQ(Value(std::numeric_limits<uint64_t>::max()).asUInt(), std::numeric_limits<uint64_t>::max());
  // 2^64-1 does not fit int64_t, so the reader answers nothing; a plain cast would have given -1.
  // INT64_MAX fits both types and is readable as signed even when stored as unsigned.
  EXPECT_FALSE(Value(std::numeric_limits<uint64_t>::max()).asInt().has_value());
  EXPECT_EQ(Value(uint64_t(INT64_MAX)).asInt(), INT64_MAX);
  EXPECT_FALSE(Value(1.5).asInt().has_value());
}

TEST(Value, NumbersCompareByValueAcrossKinds) {
  // The -1 row guards against comparing through uint64_t, where -1 would become 2^64-1 and the two
  // would look equal. The last row puts nil before false without making them equal.
  struct Case {
    Value a, b;
    bool equal, less;
  } cases[] = {
      {Value(1), Value(1u), true, false},
      {Value(1), Value(1.0), true, false},
      {Value(-1), Value(std::numeric_limits<uint64_t>::max()), false, true},
      {Value(std::numeric_limits<uint64_t>::max()), Value(INT64_MAX), false, false},
      {Value(2), Value(2.5), false, true},
      {Value("a"), Value("b"), false, true},
      {Value(), Value(), true, false},
      {Value(), Value(false), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a.description() + " vs " + c.b.description());
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.a < c.b, c.less);
  }
}

TEST(Value, CollectionsCompareDeeplyAndSort) {
  // The arrays are built separately, so a == b must come from their contents and not from shared
  // storage. In c only the innermost bool differs.
  Value a = Value::array({1, "x", Value({{"k", Value::array({true})}})});
  Value b = Value::array({1, "x", Value({{"k", Value::array({true})}})});
  Value c = Value::array({1, "x", Value({{"k", Value::array({false})}})});
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == c);
  std::vector<Value> values = {Value("b"), Value(3), Value(), Value(1.5), Value("a")};
  std::sort(values.begin(), values.end());
  // The expected order is nil, then numbers by value whatever their kind (1.5 before 3), then
  // strings.
  EXPECT_EQ(Value(Array(values)).description(), "(\n    (null),\n    1.5,\n    3,\n    a,\n    b\n)");
}

TEST(Value, CopiesShareStorage) {
  Value s(std::string(1000, 'x'));
  Value copy = s;
  // The readers return pointers, so this compares addresses: a copy must refer to the same
  // storage, not to equal text.
  EXPECT_EQ(s.asString(), copy.asString());
  Value arr = Value::array({1, 2, 3});
  Value arrCopy = arr;
  EXPECT_EQ(arr.asArray(), arrCopy.asArray());
}

TEST(Value, EmptyObjectsAndBlocksAreNil) {
  // An empty reference must collapse to nil, so callers need to test only isNil() and not also
  // look for an object value that holds null.
  EXPECT_TRUE(Value(ObjectRef()).isNil());
  EXPECT_TRUE(Value(Block()).isNil());
  EXPECT_TRUE(Value(nullptr).isNil());
  EXPECT_TRUE(Value().call({1}).isNil());
}

TEST(Value, BlocksAreCalledWithTheirArguments) {
  // The result is ten times the argument count, so two arguments give 20, which shows that the
  // whole list arrived.
  Value block(Block([](const Array& args) { return Value(int64_t(args.size()) * 10); }));
  EXPECT_EQ(block.call({1, 2}), Value(20));
  Value copy = block;
  EXPECT_TRUE(copy == block);
}

TEST(Value, DescriptionIsWhatPercentAtPrints) {
  // A string with a space is quoted inside a collection but bare at the top level. Dictionary
  // entries print n before uid though uid was given first, and each nesting level indents by four
  // more spaces.
  struct Case {
    Value value;
    const char* text;
  } cases[] = {
      {Value(), "(null)"},
      {Value(true), "1"},
      {Value(false), "0"},
      {Value(-42), "-42"},
      {Value(18446744073709551615ull), "18446744073709551615"},
      {Value(2.5), "2.5"},
      {Value(3.0), "3"},
      {Value(0.1), "0.1"},
      {Value("晚安 🌙"), "晚安 🌙"},
      {Value(Data{0xde, 0xad}), "{length = 2, bytes = 0xdead}"},
      {Value(Date{0}), "1970-01-01 00:00:00 +0000"},
      {Value::array({}), "(\n)"},
      {Value::array({1, "a b"}), "(\n    1,\n    \"a b\"\n)"},
      {Value({{"uid", "1001"}, {"n", 2}}), "{\n    n = 2;\n    uid = 1001;\n}"},
      {Value({{"a", Value::array({1})}}), "{\n    a = (\n        1\n    );\n}"},
      {Value(Rect{{1, 2}, {3, 4.5}}), "{{1, 2}, {3, 4.5}}"},
      {Value(Point{1, 2}), "{1, 2}"},
      {Value(Size{3, 4}), "{3, 4}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.description(), c.text);
}

TEST(Value, WeakReferenceGoesNilWithItsObject) {
  WeakRef weak;
  {
    // Only object and strong own the instance. Both end with this block, so the weak reference
    // must then lock to a nil Value.
    auto object = std::make_shared<Object>();
    Value strong = Value(ObjectRef(object));
    weak = WeakRef(strong);
    EXPECT_EQ(weak.lock().asObject(), object);
  }
  EXPECT_TRUE(weak.expired());
  EXPECT_TRUE(weak.lock().isNil());
}

}  // namespace
}  // namespace objc
