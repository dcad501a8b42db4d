/*
 * Exercises the object runtime through its public calls: registering and removing classes, adding,
 * replacing and removing methods, sending messages, introspection, factories, stored values, weak
 * references and threaded sends. The fixture owns a Runtime that becomes current when constructed,
 * so the free functions used in the tests reach that instance without naming it. Many tests share
 * one shape: send a message so the lookup is cached, change a method or class, then send again and
 * expect the new answer. Implementations return distinct strings, so the value that comes back
 * shows which one ran.
 */
#include "platform/objc/runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/objc/class_builder.h"
#include "platform/objc/exception.h"

namespace objc {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Captures the value by copy and ignores receiver, selector and arguments, so the result can also
// be called directly, even with a nil receiver.
Imp answering(Value v) {
  return [v](const Value&, Sel, Args&) { return v; };
}

// Keeps the order of the list, so an ElementsAre check on the result also checks the order in
// which methods were added. The pointers must not be null.
std::vector<std::string> selectorNames(const std::vector<Method*>& methods) {
  std::vector<std::string> names;
  for (Method* m : methods) names.push_back(m->selector().name());
  return names;
}

// A small host hierarchy: AWEBase <- AWEChild, with `title` on the base and `name` on both.
class ObjcRuntime : public ::testing::Test {
 protected:
  // The base must exist before the child, which takes it by pointer. `title` goes in before
  // `name`, and OwnMethodListExcludesInherited relies on that order.
  void SetUp() override {
    base = registerClass("AWEBase", "NSObject");
    child = registerClass("AWEChild", base);
    addMethod(base, sel("title"), answering("base title"), "@@:");
    addMethod(base, sel("name"), answering("base name"), "@@:");
    addMethod(child, sel("name"), answering("child name"), "@@:");
  }

  // Constructed before SetUp runs, which is what lets SetUp call the free functions. Each test
  // gets a fresh fixture, so names registered in one test are free in the next.
  Runtime rt;
  Class* base = nullptr;
  Class* child = nullptr;
};

TEST(ObjcSelector, InternedByName) {
  EXPECT_EQ(sel("viewWillAppear:"), sel(std::string("viewWillAppear:")));
  // The colon is part of the name, so these are two different selectors.
  EXPECT_NE(sel("viewWillAppear:"), sel("viewWillAppear"));
  EXPECT_EQ(sel("a:b:").name(), "a:b:");
  // One argument per colon: "a:b:" has two.
  EXPECT_EQ(sel("a:b:").argumentCount(), 2u);
  EXPECT_TRUE(Sel().isNull());
}

TEST(ObjcSelector, ManyNamesStayDistinct) {
  // More names than any lookup cache holds, asked twice in two orders.
  std::vector<std::string> names;
  // Odd numbers get a trailing colon, giving "probe0", "probe1:", "probe2" and so on.
  for (int i = 0; i < 3000; ++i) names.push_back("probe" + std::to_string(i) + (i % 2 ? ":" : ""));
  std::vector<Sel> first;
  for (const std::string& name : names) first.push_back(sel(name));
  // The index is tested before it is decremented, so the body sees 2999 down to 0 and the unsigned
  // value never wraps inside it. Asking in reverse means the names looked up first are the ones
  // asked for longest ago.
  for (size_t i = names.size(); i-- > 0;) {
    EXPECT_EQ(sel(names[i]), first[i]);
    EXPECT_EQ(first[i].name(), names[i]);
  }
}

TEST_F(ObjcRuntime, ClassRegistryByName) {
  struct Case {
    std::string name;
    bool registers;
  };
  const Case cases[] = {
      {"_TtC7Awesome18AWEFooViewController", true},
      {"AWEUser.Profile", true},
      {"名前", true},
      {"AWEBase", false},  // taken
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Class* cls = registerClass(c.name, "NSObject");
    EXPECT_EQ(cls != nullptr, c.registers);
    if (c.registers) {
      EXPECT_EQ(getClass(c.name), cls);
      EXPECT_EQ(cls->name(), c.name);
      EXPECT_EQ(cls->superclass(), getClass("NSObject"));
    }
  }
  EXPECT_EQ(getClass("AWENoSuchClass"), nullptr);
  // A refused registration must leave nothing behind under the new name, which the next line
  // checks.
  EXPECT_EQ(registerClass("AWEOrphan", "AWENoSuchClass"), nullptr);
  EXPECT_EQ(getClass("AWEOrphan"), nullptr);
}

TEST_F(ObjcRuntime, MetaclassChainMirrorsClassChain) {
  Class* root = getClass("NSObject");
  EXPECT_TRUE(child->metaclass()->isMetaclass());
  EXPECT_EQ(child->metaclass()->superclass(), base->metaclass());
  EXPECT_EQ(base->metaclass()->superclass(), root->metaclass());
  EXPECT_EQ(root->metaclass()->superclass(), root);  // class objects answer the root's instance methods
  // The link back from a metaclass to the class whose class methods it holds.
  EXPECT_EQ(child->metaclass()->instanceClass(), child);
  // The receiver here is the class object itself, so its class is the metaclass and not `child`.
  EXPECT_EQ(classOf(child), child->metaclass());
}

TEST_F(ObjcRuntime, ScanIsInRegistrationOrderAndSkipsRemoved) {
  std::vector<Class*> made;
  for (int i = 0; i < 100000; ++i) made.push_back(registerClass("AWEScan" + std::to_string(i), base));
  ASSERT_TRUE(removeClass(made[500]));
  // The class is no longer registered, so a second removal reports false although the pointer is
  // still valid.
  EXPECT_FALSE(removeClass(made[500]));
  std::vector<Class*> all = allClasses();
  std::vector<Class*> scanned;
  for (Class* c : all) {
    // Leaves out the Foundation classes and the two classes from SetUp, which are registered as
    // well.
    if (c->name().starts_with("AWEScan")) scanned.push_back(c);
  }
  // Index and name number agree, so erasing element 500 drops AWEScan500. Comparing the two
  // vectors then checks membership and order together.
  made.erase(made.begin() + 500);
  EXPECT_EQ(scanned, made);
  EXPECT_EQ(getClass("AWEScan500"), nullptr);
  // Earlier registrations come first.
  EXPECT_EQ(all.front(), getClass("NSObject"));
}

TEST_F(ObjcRuntime, ClassLookupsAreRecordedOnlyWhileAsked) {
  getClass("AWEBase");
  rt.recordClassLookups(true);
  getClass("AWEChild");
  getClass("AWEMissing");
  getClass("AWEChild");
  // The class name is looked up even though the receiver is nil, so it lands in the record.
  isKindOf(Value(), "AWEKind");
  // Turning recording off keeps the names gathered so far; they are read afterwards.
  rt.recordClassLookups(false);
  getClass("AWEAfter");
  EXPECT_THAT(rt.recordedClassLookups(), ElementsAre("AWEChild", "AWEKind", "AWEMissing"))
      << "found or not, each once; nothing before or after";
}

TEST_F(ObjcRuntime, RemovedClassKeepsItsInstancesWorking) {
  // The instance refers to its class directly and not by name, so it still finds its methods once
  // the name is gone.
  Value child1 = createInstance(child);
  ASSERT_TRUE(removeClass(child));
  EXPECT_EQ(getClass("AWEChild"), nullptr);
  EXPECT_EQ(send(child1, "name"), Value("child name"));
  // The name is free again.
  EXPECT_NE(registerClass("AWEChild", base), nullptr);
}

TEST_F(ObjcRuntime, OwnMethodListExcludesInherited) {
  EXPECT_THAT(selectorNames(copyMethodList(child)), ElementsAre("name"));
  EXPECT_THAT(selectorNames(copyMethodList(base)), ElementsAre("title", "name"));
  // The lookup starts at the child but finds the method on the base, and owner() tells the two
  // apart.
  EXPECT_EQ(getInstanceMethod(child, sel("title"))->owner(), base);
  EXPECT_EQ(getInstanceMethod(child, sel("missing")), nullptr);
  EXPECT_EQ(typeEncoding(getInstanceMethod(child, sel("name"))), "@@:");
}

TEST_F(ObjcRuntime, ClassMethodsLiveInTheMetaclass) {
  // Passing the metaclass is what makes this a class method.
  ASSERT_TRUE(addMethod(base->metaclass(), sel("sharedInstance"), answering("shared"), "@@:"));
  // Found by going from the child's metaclass to the base's metaclass, which mirrors the class
  // chain.
  EXPECT_NE(getClassMethod(child, sel("sharedInstance")), nullptr);
  EXPECT_EQ(getInstanceMethod(child, sel("sharedInstance")), nullptr);
  EXPECT_EQ(send(child, "sharedInstance"), Value("shared"));
  // An instance's lookup follows AWEChild, AWEBase, NSObject and does not pass through the base's
  // metaclass, so the selector is unrecognised.
  EXPECT_THROW(send(createInstance(child), "sharedInstance"), Exception);
  EXPECT_THAT(selectorNames(copyMethodList(base->metaclass())), ElementsAre("sharedInstance"));
}

TEST_F(ObjcRuntime, SetImplementationReturnsDisplacedAndSendsSeeItAtOnce) {
  Value obj = createInstance(child);
  EXPECT_EQ(send(obj, "title"), Value("base title"));  // warms the cache of AWEChild
  // The method is changed on the base while the warmed cache belongs to the child. If the change
  // reached only the base's own cache, the next send would still answer "base title".
  Method* title = getInstanceMethod(base, sel("title"));
  Imp previous = setImplementation(title, answering("hooked"));
  ASSERT_TRUE(previous);
  EXPECT_EQ(send(obj, "title"), Value("hooked"));
  // Implementations take their arguments by non-const reference, so a direct call needs a named
  // list even when it is empty.
  Args none;
  EXPECT_EQ(previous(obj, sel("title"), none), Value("base title"));
  EXPECT_EQ(methodImplementation(title)(obj, sel("title"), none), Value("hooked"));
  // An empty implementation is refused.
  EXPECT_FALSE(setImplementation(title, Imp()));
  EXPECT_EQ(send(obj, "title"), Value("hooked"));
}

TEST_F(ObjcRuntime, AddMethodRefusedForOwnAcceptedOverInherited) {
  Value obj = createInstance(child);
  EXPECT_EQ(send(obj, "title"), Value("base title"));  // warms the cache
  EXPECT_FALSE(addMethod(child, sel("name"), answering("again"), "@@:"));
  EXPECT_EQ(send(obj, "name"), Value("child name"));

  // The override keeps the inherited implementation and reaches it.
  Imp inherited = methodImplementation(getInstanceMethod(child, sel("title")));
  ASSERT_TRUE(addMethod(
      child, sel("title"),
      [inherited](const Value& self, Sel cmd, Args& args) {
        return Value("child+" + inherited(self, cmd, args).stringOr());
      },
      "@@:"));
  EXPECT_EQ(send(obj, "title"), Value("child+base title"));
  EXPECT_EQ(send(createInstance(base), "title"), Value("base title"));
}

TEST_F(ObjcRuntime, AMethodFoundNowhereIsFoundOnceAdded) {
  Value obj = createInstance(child);
  EXPECT_FALSE(respondsTo(obj, "late"));  // remembered as missing
  // The miss was remembered for the child, but the method is added to its superclass. Invalidation
  // therefore has to reach subclasses too, or the child would go on answering that it lacks the
  // method.
  ASSERT_TRUE(addMethod(base, sel("late"), answering("inherited"), "@@:"));
  EXPECT_TRUE(respondsTo(obj, "late"));
  EXPECT_EQ(send(obj, "late"), Value("inherited"));
  ASSERT_TRUE(removeMethod(base, sel("late")));
  EXPECT_FALSE(respondsTo(obj, "late"));
  EXPECT_THROW(send(obj, "late"), Exception);
}

TEST_F(ObjcRuntime, RemoveMethodFallsBackToInherited) {
  Value obj = createInstance(child);
  EXPECT_EQ(send(obj, "name"), Value("child name"));
  ASSERT_TRUE(removeMethod(child, sel("name")));
  // The inherited `name` does not count: removal looks at the class's own methods.
  EXPECT_FALSE(removeMethod(child, sel("name")));
  EXPECT_EQ(send(obj, "name"), Value("base name"));
}

TEST_F(ObjcRuntime, ReplaceMethodAddsOrSets) {
  // The empty result means a method was added. The inherited `title` is not reported as displaced,
  // since it still stands on the base.
  EXPECT_FALSE(replaceMethod(child, sel("title"), answering("own title"), "@@:"));  // added
  Imp displaced = replaceMethod(child, sel("title"), answering("newer"), "@@:");
  ASSERT_TRUE(displaced);
  Args none;
  EXPECT_EQ(displaced(Value(), sel("title"), none), Value("own title"));
  EXPECT_EQ(send(createInstance(child), "title"), Value("newer"));
}

TEST_F(ObjcRuntime, SuperSendReachesReplacedSuperclassImplementation) {
  // The override names `child`, the class it is installed on, and not the class of the receiver.
  // With the receiver's class, an instance of a further subclass would find this same override
  // again and loop.
  addMethod(
      child, sel("title"),
      [this](const Value& self, Sel cmd, Args& args) {
        return Value("child/" + sendSuper(child, self, cmd, args).stringOr());
      },
      "@@:");
  Value obj = createInstance(child);
  EXPECT_EQ(send(obj, "title"), Value("child/base title"));
  // The super send looks the method up on each call, so it picks up a replacement made after the
  // override was installed.
  setImplementation(getInstanceMethod(base, sel("title")), answering("replaced base"));
  EXPECT_EQ(send(obj, "title"), Value("child/replaced base"));
}

TEST_F(ObjcRuntime, SuperSendForClassMethods) {
  addMethod(base->metaclass(), sel("make"), answering("base make"), "@@:");
  addMethod(
      child->metaclass(), sel("make"),
      [this](const Value& self, Sel cmd, Args& args) {
        // Passes the class and not its metaclass. Because self is a class, the lookup starts at
        // the superclass of the child's metaclass, which is the base's metaclass.
        return Value("child/" + sendSuper(child, self, cmd, args).stringOr());
      },
      "@@:");
  EXPECT_EQ(send(child, "make"), Value("child/base make"));
}

TEST_F(ObjcRuntime, MessagesToNilAnswerNil) {
  EXPECT_TRUE(send(Value(), "title").isNil());
  // A null class pointer becomes a nil receiver, so even `alloc` answers nil and does not raise.
  EXPECT_TRUE(send(static_cast<Class*>(nullptr), "alloc").isNil());
  EXPECT_TRUE(sendSuper(child, Value(), sel("title"), Args{}).isNil());
  EXPECT_FALSE(respondsTo(Value(), "title"));
}

// The reason opens with "-" for an instance and "+" for a class, followed by the class name and
// selector. A string held directly in a Value is reported under its Foundation class, NSString.
TEST_F(ObjcRuntime, UnrecognizedSelectorRaises) {
  struct Case {
    std::string label;
    Value receiver;
    std::string reasonStart;
    std::string reasonMiddle;
  };
  const Case cases[] = {
      {"instance", createInstance(child), "-[AWEChild fly:]", "unrecognized selector sent to instance 0x"},
      {"class", classValue(child), "+[AWEChild fly:]", "unrecognized selector sent to class 0x"},
      {"string", Value("text"), "-[NSString fly:]", "unrecognized selector sent to instance"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      send(c.receiver, "fly:", 1);
      // Reached only when the send returns normally, so a missing exception fails the test instead
      // of passing unnoticed.
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.name(), "NSInvalidArgumentException");
      EXPECT_THAT(e.reason(), StartsWith(c.reasonStart + ": "));
      EXPECT_THAT(e.reason(), HasSubstr(c.reasonMiddle));
      EXPECT_STREQ(e.what(), e.reason().c_str());
    }
  }
}

TEST_F(ObjcRuntime, RespondsToOnInstancesAndClasses) {
  addMethod(base->metaclass(), sel("sharedInstance"), answering("shared"), "@@:");
  Value obj = createInstance(child);
  struct Case {
    std::string label;
    bool got;
    bool want;
  };
  // The answers are computed while this table is built, so the class method has to be added before
  // it. "class instance method" is false because a class object's lookup runs through the
  // metaclasses and then NSObject, and AWEBase, where `title` lives, is not on that path.
  const Case cases[] = {
      {"instance own", respondsTo(obj, "name"), true},
      {"instance inherited", respondsTo(obj, "title"), true},
      {"instance root method", respondsTo(obj, "description"), true},
      {"instance missing", respondsTo(obj, "fly"), false},
      {"instance class method", respondsTo(obj, "sharedInstance"), false},
      {"class method", respondsTo(child, "sharedInstance"), true},
      {"class alloc", respondsTo(child, "alloc"), true},
      {"class instance method", respondsTo(child, "title"), false},
      {"instancesRespond", instancesRespondTo(child, sel("title")), true},
      {"instancesRespond missing", instancesRespondTo(child, sel("sharedInstance")), false},
      {"sent to instance", *send(obj, "respondsToSelector:", "title").asBool(), true},
      {"sent to instance missing", *send(obj, "respondsToSelector:", "fly").asBool(), false},
      {"sent to class", *send(child, "respondsToSelector:", "sharedInstance").asBool(), true},
      {"sent instancesRespond", *send(child, "instancesRespondToSelector:", "name").asBool(), true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.label;
}

// `kind` accepts the class or an ancestor, while `member` wants the exact class. The double shows
// the difference: its class is NSNumber, which sits under NSValue, so it is a kind of NSValue but
// not a member. A plain Object that was given no class counts as exactly NSObject.
TEST_F(ObjcRuntime, KindAndMembershipOfHostClassesAndFoundationKinds) {
  Value obj = createInstance(child);
  struct Case {
    std::string label;
    Value value;
    std::string className;
    bool kind;
    bool member;
  };
  const Case cases[] = {
      {"child is child", obj, "AWEChild", true, true},
      {"child is base", obj, "AWEBase", true, false},
      {"child is NSObject", obj, "NSObject", true, false},
      {"base is not child", createInstance(base), "AWEChild", false, false},
      {"string", Value("s"), "NSString", true, true},
      {"string is NSObject", Value("s"), "NSObject", true, false},
      {"int", Value(1), "NSNumber", true, true},
      {"bool", Value(true), "NSNumber", true, true},
      {"double is NSValue", Value(1.5), "NSValue", true, false},
      {"array", Value::array({1}), "NSArray", true, true},
      {"dictionary", Value{{"k", 1}}, "NSDictionary", true, true},
      {"data", Value(Data{1, 2}), "NSData", true, true},
      {"date", Value(Date{5}), "NSDate", true, true},
      {"block", Value(Block([](const Array&) { return Value(); })), "NSBlock", true, true},
      {"null", nsNull(), "NSNull", true, true},
      {"string not number", Value("1"), "NSNumber", false, false},
      {"nil", Value(), "NSObject", false, false},
      {"plain object", Value(std::make_shared<Object>()), "NSObject", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Class* cls = getClass(c.className);
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(isKindOf(c.value, cls), c.kind);
    EXPECT_EQ(isMemberOf(c.value, cls), c.member);
    // Works as the expected value because the one row naming NSNull is also the one holding the
    // singleton.
    EXPECT_EQ(isNSNull(c.value), c.className == std::string_view("NSNull"));
    // A message to nil answers nil and not a false boolean, so the nil row is checked through the
    // C++ functions alone.
    if (!c.value.isNil()) {
      EXPECT_EQ(send(c.value, "isKindOfClass:", classValue(cls)), Value(c.kind));
      EXPECT_EQ(send(c.value, "isMemberOfClass:", classValue(cls)), Value(c.member));
    }
  }
  EXPECT_FALSE(isKindOf(obj, "AWENoSuchClass"));
  EXPECT_TRUE(isKindOf(classValue(child), "NSObject"));  // a class object is an NSObject too
}

TEST_F(ObjcRuntime, ClassIntrospectionMessages) {
  Value obj = createInstance(child);
  EXPECT_EQ(asClass(send(obj, "class")), child);
  EXPECT_EQ(asClass(send(obj, "superclass")), base);
  EXPECT_EQ(send(obj, "className"), Value("AWEChild"));
  EXPECT_EQ(asClass(send(child, "class")), child);
  EXPECT_EQ(asClass(send(child, "superclass")), base);
  // A class describes itself by name, whereas an instance's description includes an address; that
  // is why only its prefix is compared below.
  EXPECT_EQ(send(child, "description"), Value("AWEChild"));
  EXPECT_EQ(send(child, "isSubclassOfClass:", classValue(base)), Value(true));
  EXPECT_EQ(send(base, "isSubclassOfClass:", classValue(child)), Value(false));
  EXPECT_THAT(send(obj, "description").stringOr(), StartsWith("<AWEChild: 0x"));
  EXPECT_EQ(send(obj, "performSelector:", "name"), Value("child name"));
}

TEST_F(ObjcRuntime, AllocNewAndFactoryInstances) {
  struct Widget : Object {
    int made = 42;
  };
  // Set on the base only. The nearest factory along the chain is used, so creating a child also
  // yields a Widget.
  rt.setFactory(base, [](Class*) -> ObjectRef { return std::make_shared<Widget>(); });
  Value viaNew = send(child, "new");  // a subclass inherits the factory
  ASSERT_EQ(viaNew.kind(), Value::Kind::Object);
  auto* widget = dynamic_cast<Widget*>(viaNew.asObject().get());
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(widget->made, 42);
  // The instance carries the class it was asked for, not the class that supplied the factory.
  EXPECT_EQ(classOf(viaNew), child);
  EXPECT_EQ(classOf(send(send(base, "alloc"), "init")), base);
  EXPECT_TRUE(createInstance(child->metaclass()).isNil());

  // A C++ object made directly gets its class's behaviour.
  auto direct = makeObject<Widget>(child);
  EXPECT_EQ(send(direct, "name"), Value("child name"));
}

TEST_F(ObjcRuntime, CxxCallsThroughTheRuntimeAreCaughtByReplacements) {
  // A C++ stand-in whose own code sends its lifecycle message, as UIKit does.
  struct Controller : Object {
    // Going through send instead of calling a C++ method is what gives a replacement the chance to
    // run. shared_from_this needs the object to be owned by a shared_ptr already, so this must not
    // be called on one living on the stack.
    void appear() { send(Value(shared_from_this()), "viewWillAppear:", true); }
    std::vector<std::string> log;
  };
  Class* vc = ClassBuilder("AWEController", "NSObject")
                  .instanceType<Controller>()
                  .method<Controller>("viewWillAppear:", "v@:B",
                                      [](Controller& self, Args&) { self.log.push_back("host"); })
                  .build();
  ASSERT_NE(vc, nullptr);
  Method* m = getInstanceMethod(vc, sel("viewWillAppear:"));
  // Taken before the replacement goes in. Reading it from the method inside the lambda would
  // answer the lambda itself and recurse.
  Imp host = methodImplementation(m);
  setImplementation(m, [host](const Value& self, Sel cmd, Args& args) {
    // Casting to a reference throws if the receiver is not a Controller. The entry is logged
    // before forwarding, hence "hook" ahead of "host".
    dynamic_cast<Controller&>(*self.asObject()).log.push_back("hook");
    return host(self, cmd, args);
  });
  Value obj = createInstance(vc);
  auto* controller = dynamic_cast<Controller*>(obj.asObject().get());
  controller->appear();
  EXPECT_THAT(controller->log, ElementsAre("hook", "host"));
}

TEST_F(ObjcRuntime, ReplacementForwardsChangedArgument) {
  addMethod(
      base, sel("setTitle:"), [](const Value&, Sel, Args& args) { return args.at(0); }, "@@:@");
  Method* m = getInstanceMethod(base, sel("setTitle:"));
  Imp original = methodImplementation(m);
  setImplementation(m, [original](const Value& self, Sel cmd, Args& args) {
    // The list is passed by reference, so the change made here is what the original receives: "x"
    // becomes "[x]", and the original hands back its first argument.
    args[0] = Value("[" + args[0].stringOr() + "]");
    return original(self, cmd, args);
  });
  EXPECT_EQ(send(createInstance(base), "setTitle:", "x"), Value("[x]"));
}

TEST_F(ObjcRuntime, StoredValuesByName) {
  // More names than the object's name mask has bits, so that names share bits; then some go again.
  Object object(child);
  for (int i = 0; i < 150; ++i) object.setIvar("_v" + std::to_string(i), Value(i));
  object.setIvar("_v7", Value("seven"));
  // Removes the even numbers, leaving 75 of 150. The odd names must still be found although some
  // share mask bits with removed ones.
  for (int i = 0; i < 150; i += 2) ASSERT_TRUE(object.removeIvar("_v" + std::to_string(i)));
  EXPECT_FALSE(object.removeIvar("_v0"));
  for (int i = 0; i < 150; ++i) {
    std::string name = "_v" + std::to_string(i);
    SCOPED_TRACE(name);
    EXPECT_EQ(object.hasIvar(name), i % 2 == 1);
    EXPECT_EQ(object.ivar(name), i % 2 ? (i == 7 ? Value("seven") : Value(i)) : Value());
  }
  EXPECT_EQ(object.ivars().size(), 75u);
  // The first name wins when it is stored. On the next line _v8 is gone, so the second name
  // supplies 9; with both _v8 and _v10 gone the answer is nullopt.
  EXPECT_EQ(object.ivarNamed(sel("_v7"), sel("_v9")), std::optional<Value>(Value("seven")));
  EXPECT_EQ(object.ivarNamed(sel("_v8"), sel("_v9")), std::optional<Value>(Value(9)));
  EXPECT_EQ(object.ivarNamed(sel("_v8"), sel("_v10")), std::nullopt);
}

TEST_F(ObjcRuntime, WeakReferencesZero) {
  WeakRef weak;
  {
    // The only lasting strong reference. The one that lock() returns below is a temporary that
    // ends with its statement, so the object dies at the closing brace.
    Value obj = createInstance(child);
    weak = WeakRef(obj);
    EXPECT_EQ(weak.lock(), obj);
  }
  EXPECT_TRUE(weak.expired());
  EXPECT_TRUE(weak.lock().isNil());
  EXPECT_TRUE(send(weak.lock(), "name").isNil());
}

TEST_F(ObjcRuntime, CurrentRuntimeFollowsLifetime) {
  EXPECT_EQ(Runtime::currentOrNull(), &rt);
  {
    Runtime other;
    EXPECT_EQ(Runtime::currentOrNull(), &other);
    // Each runtime has its own class table, so a name registered in `rt` is unknown while `other`
    // is current.
    EXPECT_EQ(getClass("AWEBase"), nullptr);
    // Must come before the block ends, so that the destructor of `other` runs while `rt` is
    // current and has to leave it in place.
    Runtime::setCurrent(&rt);
  }
  EXPECT_EQ(Runtime::currentOrNull(), &rt);  // the other one was no longer current when it ended
  EXPECT_NE(getClass("AWEBase"), nullptr);
}

TEST_F(ObjcRuntime, ConcurrentSendsWhileImplementationChanges) {
  Value obj = createInstance(child);
  Method* title = getInstanceMethod(base, sel("title"));
  std::atomic<bool> stop{false};
  std::atomic<int> unexpected{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    senders.emplace_back([&] {
      Sel s = sel("title");
      // Each thread sends at least 20000 times and then goes on until told to stop, so sends
      // overlap the changes below. The break further down caps a thread at about 200000 rounds if
      // the changes take longer.
      for (int i = 0; i < 20000 || !stop.load(); ++i) {
        Value v = send(obj, s);
        // Either string is right, depending on which side of a change the send falls. Anything
        // else is counted in an atomic and checked once the threads have finished.
        if (v != Value("base title") && v != Value("hooked")) unexpected.fetch_add(1);
        if (i > 200000) break;
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    // Even rounds install "hooked" and odd rounds "base title", so the sender threads keep meeting
    // a method whose implementation is being swapped.
    setImplementation(title, answering(i % 2 ? "base title" : "hooked"));
    addMethod(child, sel("extra" + std::to_string(i)), answering(i), "@@:");  // invalidates caches
  }
  // Set before joining, or the senders would run on to their cap. The joins must finish before the
  // locals the threads hold by reference go out of scope.
  stop = true;
  for (auto& t : senders) t.join();
  EXPECT_EQ(unexpected.load(), 0);
}

}  // namespace
}  // namespace objc
