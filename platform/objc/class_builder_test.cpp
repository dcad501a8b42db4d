/*
 * Builds small classes with ClassBuilder and checks them through messages, key-value coding and
 * runtime queries. Feed is the C++ object behind some of them: instanceType makes alloc produce
 * it, and typed methods reach it by a cast of the receiver. A definition that cannot be built
 * shows as null from build, while a receiver of the wrong type shows only when the message is
 * sent.
 */
#include "platform/objc/class_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/objc/kvc.h"

namespace objc {
namespace {

using ::testing::ElementsAre;

// A host stand-in written in C++.
struct Feed : Object {
  std::vector<std::string> reloaded;
};

class ObjcClassBuilder : public ::testing::Test {
 protected:
  Runtime rt;
};

TEST_F(ObjcClassBuilder, BuildsMethodsClassMethodsAndProperties) {
  // Captured by reference in the class method below, so sharedInstance may be sent only while this
  // variable is in scope.
  Value shared;
  Class* cls =
      ClassBuilder("AWEFeedManager", "NSObject")
          .instanceType<Feed>()
          .method<Feed>("reload:", "v@:@",
                        [](Feed& self, Args& args) { self.reloaded.push_back(args.at(0).stringOr()); })
          .method<Feed>("reloadCount", "q@:", [](Feed& self, Args&) { return int64_t(self.reloaded.size()); })
          .classMethod("sharedInstance", "@@:",
                       [&shared](const Value& self, Sel, Args&) {
                         // In a class method self is the class, so new makes an instance of the
                         // receiver. The first call stores it and later calls return the same one.
                         if (shared.isNil()) shared = send(self, "new");
                         return shared;
                       })
          .property("title")
          .property("count", "q")
          .build();
  ASSERT_NE(cls, nullptr);
  Value feed = send(cls, "sharedInstance");
  EXPECT_EQ(send(cls, "sharedInstance"), feed);
  send(feed, "reload:", "home");
  EXPECT_EQ(send(feed, "reloadCount"), Value(1));
  // The cast to a reference throws if the factory did not make a Feed, so this also checks
  // instanceType.
  EXPECT_THAT(dynamic_cast<Feed&>(*feed.asObject()).reloaded, ElementsAre("home"));

  send(feed, "setTitle:", "Hot");
  EXPECT_EQ(send(feed, "title"), Value("Hot"));
  // The getter's encoding is the property's type followed by "@:", the setter's is "v@:" followed
  // by the type; with "q" that gives "q@:" and "v@:q".
  EXPECT_EQ(typeEncoding(getInstanceMethod(cls, sel("count"))), "q@:");
  EXPECT_EQ(typeEncoding(getInstanceMethod(cls, sel("setCount:"))), "v@:q");
  send(feed, "setCount:", Value());  // a scalar set to nil through its setter holds zero
  EXPECT_EQ(send(feed, "count"), Value(0));
  // Properties are listed in the order they were declared, each with its underscored storage name.
  EXPECT_THAT(rt.copyPropertyList(cls),
              ElementsAre(StoredProperty{"title", "_title", "@"}, StoredProperty{"count", "_count", "q"}));
}

TEST_F(ObjcClassBuilder, BoolPropertyTakesANumberByItsTruth) {
  Class* cls = ClassBuilder("AWECellModel", "NSObject").property("isSelect", "B").build();
  Value model = send(cls, "new");
  struct Case {
    Value given;
    Value held;
  };
  // 2.5 must be held as true, not as a number cut to 2, and nil must be held as false, the zero of
  // a boolean.
  for (const Case& c :
       {Case{Value(1), Value(true)}, Case{Value(0), Value(false)}, Case{Value(2.5), Value(true)},
        Case{Value(true), Value(true)}, Case{Value(), Value(false)}}) {
    SCOPED_TRACE(c.given.description());
    send(model, "setIsSelect:", c.given);
    EXPECT_EQ(send(model, "isSelect"), c.held);
    if (c.given.isNil()) continue;  // key-value coding refuses nil for a scalar
    // Key-value coding must leave the same stored value as the direct setter call above.
    setValueForKey(model, "isSelect", c.given);
    EXPECT_EQ(valueForKey(model, "isSelect"), c.held);
  }
}

TEST_F(ObjcClassBuilder, ExplicitAccessorWinsOverSynthesized) {
  // The property is declared before the method on purpose: the explicit getter must win whatever
  // the order of the chain, since build installs methods first.
  Class* cls = ClassBuilder("AWELabel", "NSObject")
                   .property("text")
                   .method("text", "@@:", [](const Value&, Sel, Args&) { return Value("explicit"); })
                   .build();
  Value label = createInstance(cls);
  send(label, "setText:", "stored");
  EXPECT_EQ(send(label, "text"), Value("explicit"));
  // Only the getter was replaced. The synthesized setter still writes "_text", which is read here
  // directly because the explicit getter ignores it.
  EXPECT_EQ(label.asObject()->ivar("_text"), Value("stored"));
}

TEST_F(ObjcClassBuilder, TypedMethodRefusesAReceiverOfTheWrongType) {
  // No instanceType is given, so building succeeds and the cast to Feed fails only when the method
  // is called.
  Class* cls =
      ClassBuilder("AWETyped", "NSObject")
          .method<Feed>("reloadCount", "q@:", [](Feed& self, Args&) { return int64_t(self.reloaded.size()); })
          .build();
  EXPECT_THROW(send(createInstance(cls), "reloadCount"), Exception);  // a plain Object, not a Feed
}

TEST_F(ObjcClassBuilder, FailsForTakenNameOrUnknownSuperclass) {
  // The superclass exists here, so it is the taken name that makes registration fail. The next
  // case stops earlier, at the superclass lookup.
  EXPECT_EQ(ClassBuilder("NSObject", "NSObject").build(), nullptr);
  EXPECT_EQ(ClassBuilder("AWENew", "AWEMissing").build(), nullptr);
  EXPECT_EQ(ClassBuilder::extend(nullptr)
                .method("x", "v@:", [](const Value&, Sel, Args&) { return Value(); })
                .build(),
            nullptr);
}

TEST_F(ObjcClassBuilder, ExtendAddsToAnExistingClass) {
  Class* string = getClass("NSString");
  // The receiver is a string value, not an Object subclass, so the untyped form of method is
  // needed.
  ClassBuilder::extend(string)
      .method("shout", "@@:", [](const Value& self, Sel, Args&) { return Value(*self.asString() + "!"); })
      .build();
  EXPECT_EQ(send("hey", "shout"), Value("hey!"));
}

TEST_F(ObjcClassBuilder, SwiftMangledSubclassInheritsInstanceType) {
  ClassBuilder("AWEFeedBase", "NSObject").instanceType<Feed>().build();
  // This class sets no factory of its own, so alloc must use the one from AWEFeedBase. The mangled
  // name must come back from className unchanged.
  Class* swift = ClassBuilder("_TtC7Awesome18AWEFeedController", "AWEFeedBase").build();
  Value obj = send(swift, "new");
  EXPECT_NE(dynamic_cast<Feed*>(obj.asObject().get()), nullptr);
  EXPECT_EQ(send(obj, "className"), Value("_TtC7Awesome18AWEFeedController"));
}

}  // namespace
}  // namespace objc
