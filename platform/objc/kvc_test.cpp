/*
 * Checks key-value coding on classes built at run time: which accessor or stored value answers a
 * key, what nil and undefined keys raise, and how dotted paths walk. The fixture makes a fresh
 * runtime and an AWEUser class for each test, and the tests then replace methods, add or drop
 * properties, or write storage directly, and look at what KVC answers next. Several expectations
 * read the object's storage behind the accessors, to tell a value that went through a setter from
 * one stored as it was.
 */
#include "platform/objc/kvc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/objc/class_builder.h"
#include "platform/objc/exception.h"
#include "platform/objc/fault_injection.h"

namespace objc {
namespace {

using ::testing::MatchesRegex;

// The value is copied into the closure and the arguments are ignored, so the answer shows which
// candidate ran.
Imp answering(Value v) {
  return [v](const Value&, Sel, Args&) { return v; };
}

// The order of members matters: constructing rt makes it the current runtime, and user is a class
// that lives in it. A new fixture per test means classes and replaced methods do not carry over.
class ObjcKvc : public ::testing::Test {
 protected:
  Runtime rt;
  Class* user = ClassBuilder("AWEUser", "NSObject")
                    .property("nickname")
                    .property("age", "q")
                    .property("verified", "B")
                    .property("score", "d")
                    .ivar("_secret")
                    .build();
};

TEST_F(ObjcKvc, GetterOrder) {
  // Each case gives the object a subset of the candidates; the first in order wins.
  struct Case {
    std::string label;
    bool key, isKey, underscoreMethod, storedUnderscore, storedPlain;
    std::string want;
  };
  const Case cases[] = {
      {"all", true, true, true, true, true, "key"},
      {"isKey next", false, true, true, true, true, "isKey"},
      {"_key method next", false, false, true, true, true, "_key"},
      {"stored _key next", false, false, false, true, true, "stored _key"},
      {"stored key last", false, false, false, false, true, "stored key"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Registering a name twice in one runtime is refused, so the cases use AWEOrder0, AWEOrder1
    // and so on.
    ClassBuilder b("AWEOrder" + std::to_string(n++), "NSObject");
    if (c.key) b.method("flag", "@@:", answering("key"));
    // Encoded as a BOOL but answering a string: the expected "isKey" shows that KVC hands back the
    // getter's answer unconverted.
    if (c.isKey) b.method("isFlag", "B@:", answering("isKey"));
    if (c.underscoreMethod) b.method("_flag", "@@:", answering("_key"));
    Class* cls = b.build();
    ASSERT_NE(cls, nullptr);
    Value obj = createInstance(cls);
    // Written straight to storage, with no property declared, so no accessor exists unless the
    // case added one.
    if (c.storedUnderscore) obj.asObject()->setIvar("_flag", "stored _key");
    if (c.storedPlain) obj.asObject()->setIvar("flag", "stored key");
    EXPECT_EQ(valueForKey(obj, "flag"), Value(c.want));
    EXPECT_EQ(send(obj, "valueForKey:", "flag"), Value(c.want));
  }
}

TEST_F(ObjcKvc, ReplacedGetterAndSetterRunUnderKvc) {
  Value obj = createInstance(user);
  setValueForKey(obj, "nickname", "tom");
  EXPECT_EQ(valueForKey(obj, "nickname"), Value("tom"));
  EXPECT_EQ(obj.asObject()->ivar("_nickname"), Value("tom"));  // through the synthesized setter

  Method* getter = getInstanceMethod(user, sel("nickname"));
  Imp original = methodImplementation(getter);
  // The closure holds its own copy of the displaced implementation. Fetching it inside the
  // replacement would find the replacement itself and recurse.
  setImplementation(getter, [original](const Value& self, Sel cmd, Args& args) {
    return Value("~" + original(self, cmd, args).stringOr());
  });
  EXPECT_EQ(valueForKey(obj, "nickname"), Value("~tom"));

  std::vector<Value> seen;
  Method* setter = getInstanceMethod(user, sel("setNickname:"));
  Imp originalSetter = methodImplementation(setter);
  setImplementation(setter, [&seen, originalSetter](const Value& self, Sel cmd, Args& args) {
    seen.push_back(args.at(0));
    return originalSetter(self, cmd, args);
  });
  setValueForKey(obj, "nickname", "jerry");
  EXPECT_EQ(seen, std::vector<Value>{Value("jerry")});
  // The replaced setter forwarded plain "jerry" to storage and the replaced getter adds one "~" on
  // reading, so both replacements ran exactly once.
  EXPECT_EQ(valueForKey(obj, "nickname"), Value("~jerry"));
}

TEST_F(ObjcKvc, ScalarsStartAtZeroAndBoxNaturally) {
  Value obj = createInstance(user);
  // Nothing was set yet: creating the instance stored a zero for the three scalar encodings, so
  // the answers are typed zeros rather than nil.
  EXPECT_EQ(valueForKey(obj, "age"), Value(0));
  EXPECT_EQ(valueForKey(obj, "verified"), Value(false));
  EXPECT_EQ(valueForKey(obj, "score"), Value(0.0));
  setValueForKey(obj, "age", 30);
  setValueForKey(obj, "verified", true);
  EXPECT_EQ(send(obj, "age"), Value(30));
  EXPECT_EQ(send(obj, "verified"), Value(true));
}

TEST_F(ObjcKvc, NilForAScalarRaisesButNilForAnObjectIsStored) {
  Value obj = createInstance(user);
  setValueForKey(obj, "nickname", "tom");
  setValueForKey(obj, "nickname", Value());
  EXPECT_TRUE(valueForKey(obj, "nickname").isNil());
  for (const char* key : {"age", "verified", "score"}) {
    SCOPED_TRACE(key);
    // Starts from 1, not from the initial zero, so that a nil quietly stored as zero would show up
    // in the last check.
    setValueForKey(obj, key, 1);
    Value before = valueForKey(obj, key);
    try {
      setValueForKey(obj, key, Value());
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.name(), "NSInvalidArgumentException");
      EXPECT_THAT(
          e.reason(),
          MatchesRegex(
              R"(\[<AWEUser 0x[0-9a-f]+> setNilValueForKey\]: could not set nil as the value for the key [a-z]+\.)"));
    }
    EXPECT_EQ(valueForKey(obj, key), before);  // unchanged
  }
}

TEST_F(ObjcKvc, StoredIvarWithoutAccessors) {
  Value obj = createInstance(user);
  setValueForKey(obj, "_secret", "s1");
  EXPECT_EQ(valueForKey(obj, "_secret"), Value("s1"));
  obj.asObject()->setIvar("_token", "t");  // stored by C++ code, undeclared
  EXPECT_EQ(valueForKey(obj, "token"), Value("t"));
  // Setting "token" must reuse the "_token" entry the object already holds. A second entry named
  // "token" would leave the old value in "_token".
  setValueForKey(obj, "token", "t2");
  EXPECT_EQ(obj.asObject()->ivar("_token"), Value("t2"));
}

TEST_F(ObjcKvc, ProbingAnOptionalKeyAnswersNothingWithoutRaising) {
  Value obj = createInstance(user);
  setValueForKey(obj, "nickname", "n");
  EXPECT_EQ(valueForKeyIfDefined(obj, "nickname"), std::optional<Value>(Value("n")));
  EXPECT_EQ(valueForKeyIfDefined(obj, "missing"), std::nullopt);
  // A class that answers undefined keys itself is still asked.
  Class* dynamic = ClassBuilder("AWEDynamic", "NSObject")
                       .method("valueForUndefinedKey:", "@@:@",
                               [](const Value&, Sel, Args& a) { return Value("dyn:" + a[0].stringOr()); })
                       .build();
  EXPECT_EQ(valueForKeyIfDefined(createInstance(dynamic), "k"), std::optional<Value>(Value("dyn:k")));
  // A dictionary answers from its entries, so the probe finds "k" although no class declares it.
  EXPECT_EQ(valueForKeyIfDefined(Value(Dictionary{{"k", Value(1)}}), "k"), std::optional<Value>(Value(1)));
}

TEST_F(ObjcKvc, AnswersFollowLaterChangesToTheClass) {
  // Each probe is asked before and after a change: what a class answered once must not outlive the change.
  Value obj = createInstance(user);
  // The object holds "storedExtra", which is neither "_extra" nor "extra", so the key stays
  // undefined until a property maps it to that storage.
  obj.asObject()->setIvar("storedExtra", "kept");
  EXPECT_EQ(valueForKeyIfDefined(obj, "extra"), std::nullopt);

  rt.addStoredProperty(user, StoredProperty{"extra", "storedExtra"});
  EXPECT_EQ(valueForKeyIfDefined(obj, "extra"), std::optional<Value>(Value("kept")));

  ASSERT_TRUE(addMethod(user, sel("isExtra"), answering("getter"), "@@:"));
  // The getter now wins over the stored "kept", which is still there.
  EXPECT_EQ(valueForKeyIfDefined(obj, "extra"), std::optional<Value>(Value("getter")));

  ASSERT_TRUE(removeMethod(user, sel("isExtra")));
  ASSERT_TRUE(rt.removeStoredProperty(user, "extra"));
  // "storedExtra" is still held, but with the getter and the property gone nothing leads from
  // "extra" to it.
  EXPECT_EQ(valueForKeyIfDefined(obj, "extra"), std::nullopt);

  ASSERT_TRUE(addMethod(user, sel("valueForUndefinedKey:"), answering("handled"), "@@:@"));
  EXPECT_EQ(valueForKeyIfDefined(obj, "extra"), std::optional<Value>(Value("handled")));
}

TEST_F(ObjcKvc, UndefinedKeyRaises) {
  Value obj = createInstance(user);
  struct Case {
    std::string label;
    std::function<void()> run;
    std::string method;
  };
  const Case cases[] = {
      {"get", [&] { valueForKey(obj, "missing"); }, "valueForUndefinedKey:"},
      {"set", [&] { setValueForKey(obj, "missing", 1); }, "setValue:forUndefinedKey:"},
      {"sent", [&] { send(obj, "valueForKey:", "missing"); }, "valueForUndefinedKey:"},
      {"path", [&] { valueForKeyPath(obj, "nickname.missing"); }, "valueForUndefinedKey:"},
  };
  // The lambdas run later, in the loop, so this value is in place for the "path" case. Were
  // nickname nil, the path would answer nil instead of raising. The object has no class and
  // describes itself as NSObject, which is why the pattern accepts any class name.
  setValueForKey(obj, "nickname", Value(std::make_shared<Object>()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      c.run();
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.name(), "NSUnknownKeyException");
      EXPECT_THAT(e.reason(),
                  MatchesRegex(R"(\[<[A-Za-z]+ 0x[0-9a-f]+> )" + c.method +
                               R"(\]: this class is not key value coding-compliant for the key missing\.)"));
      EXPECT_EQ(e.userInfo().at("NSUnknownUserInfoKey"), Value("missing"));
    }
  }
}

TEST_F(ObjcKvc, OverriddenUndefinedKeyHandlerRuns) {
  Class* lenient =
      ClassBuilder("AWELenient", "NSObject")
          .method("valueForUndefinedKey:", "@@:@",
                  [](const Value&, Sel, Args& args) { return Value("default:" + args[0].stringOr()); })
          .build();
  EXPECT_EQ(valueForKey(createInstance(lenient), "x"), Value("default:x"));
}

TEST_F(ObjcKvc, DictionariesAnswerEntriesAndPathsWalk) {
  Value obj = createInstance(user);
  setValueForKey(obj, "nickname", Value{{"first", "Tom"}, {"inner", Value{{"n", 1}}}});
  struct Case {
    Value root;
    std::string path;
    Value want;
  };
  // A missing entry is nil, and nil ends a walk without an exception: "none" is absent, so
  // "deeper" is not looked up. An array maps the key over its elements, so "a" over two
  // dictionaries gives 1 and 2.
  const Case cases[] = {
      {Value{{"a", 1}}, "a", 1},
      {Value{{"a", 1}}, "b", Value()},
      {obj, "nickname.first", "Tom"},
      {obj, "nickname.inner.n", 1},
      {obj, "nickname.none.deeper", Value()},
      {Value::array({Value{{"a", 1}}, Value{{"a", 2}}}), "a", Value::array({1, 2})},
      {Value(), "anything", Value()},
      {"abc", "length", 3u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(valueForKeyPath(c.root, c.path), c.want);
  }
}

TEST_F(ObjcKvc, SetThroughPath) {
  Class* account = ClassBuilder("AWEAccount", "NSObject").property("user").build();
  Value acc = createInstance(account);
  Value u = createInstance(user);
  setValueForKey(acc, "user", u);
  setValueForKeyPath(acc, "user.nickname", "neo");
  // Read through u rather than the path: acc holds the same object, not a copy, so the change
  // shows in both.
  EXPECT_EQ(valueForKey(u, "nickname"), Value("neo"));
  send(acc, "setValue:forKeyPath:", 5, "user.age");
  EXPECT_EQ(valueForKeyPath(acc, "user.age"), Value(5));
}

TEST_F(ObjcKvc, BlocksAsValues) {
  Value obj = createInstance(user);
  setValueForKey(obj, "nickname", Value(Block([](const Array& args) { return Value(args.size()); })));
  EXPECT_EQ(valueForKey(obj, "nickname").call({1, 2}), Value(2u));
}

TEST_F(ObjcKvc, DroppedStoredKeyAndPropertyBecomeUndefined) {
  Value obj = createInstance(user);
  setValueForKey(obj, "nickname", "tom");
  ASSERT_TRUE(faults::dropProperty(user, "nickname"));
  EXPECT_EQ(valueForKey(obj, "nickname"), Value("tom"));  // the object still holds it
  ASSERT_TRUE(faults::dropStoredKey(obj, "nickname"));
  // With accessors, declaration and stored value gone, no step of the search is left and the
  // default handler raises.
  EXPECT_THROW(valueForKey(obj, "nickname"), Exception);
  EXPECT_FALSE(respondsTo(obj, "setNickname:"));
}

}  // namespace
}  // namespace objc
