/*
 * Checks injected faults on a base class with one instance and one class method, and on a subclass
 * that inherits both. The fixture gives each test a fresh Runtime, so the damage done by one does
 * not reach the next. What matters is where a fault lands: on the subclass alone, or on the base
 * and through it on the subclass.
 */
#include "platform/objc/fault_injection.h"

#include <gtest/gtest.h>

#include "platform/objc/class_builder.h"
#include "platform/objc/exception.h"
#include "platform/objc/guarded.h"

namespace objc {
namespace {

Imp answering(Value v) {
  return [v](const Value&, Sel, Args&) { return v; };
}

class ObjcFaults : public ::testing::Test {
 protected:
  // Members are initialized in order: the runtime must exist before the classes are built, and the
  // base before the subclass that names it.
  Runtime rt;
  Class* base = ClassBuilder("AWEService", "NSObject")
                    .method("fetch", "@@:", answering("data"))
                    .classMethod("shared", "@@:", answering("service"))
                    .build();
  Class* sub = ClassBuilder("AWESubService", "AWEService").build();
};

void expectRaises(const Value& receiver, const char* selector, const std::string& reason) {
  try {
    send(receiver, selector);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.name(), "NSGenericException");
    EXPECT_EQ(e.reason(), reason);
  }
}

TEST_F(ObjcFaults, InheritedMethodRaisesOnTheSubclassOnly) {
  ASSERT_TRUE(faults::makeMethodRaise(sub, "fetch", "NSGenericException", "sub broke"));
  expectRaises(createInstance(sub), "fetch", "sub broke");
  EXPECT_EQ(send(createInstance(base), "fetch"), Value("data"));
}

TEST_F(ObjcFaults, OwnMethodRaisesForSubclassesToo) {
  ASSERT_TRUE(faults::makeMethodRaise(base, "fetch", "NSGenericException", "host broke"));
  expectRaises(createInstance(base), "fetch", "host broke");
  expectRaises(createInstance(sub), "fetch", "host broke");
  // Neither the class nor its ancestors answer "missing", so there is nothing to replace.
  EXPECT_FALSE(faults::makeMethodRaise(base, "missing", "N", "R"));
}

TEST_F(ObjcFaults, ClassMethodRaisesAndGuardedTurnsItIntoNoResult) {
  ASSERT_TRUE(faults::makeClassMethodRaise(base, "shared", "NSInternalInconsistencyException", "not ready"));
  EXPECT_TRUE(guarded([&] { return send(base, "shared"); }).isNil());
  std::string log;
  // The fault sits on the base's metaclass and is reached here through the subclass.
  guarded([&] { send(sub, "shared"); }, [&](std::string_view text) { log = text; });
  EXPECT_EQ(log, "NSInternalInconsistencyException: not ready");
}

TEST_F(ObjcFaults, MissingClassAndMethod) {
  ASSERT_TRUE(faults::removeMethod(base, "fetch"));
  EXPECT_FALSE(respondsTo(createInstance(sub), "fetch"));
  ASSERT_TRUE(faults::removeClassMethod(base, "shared"));
  EXPECT_FALSE(respondsTo(base, "shared"));
  ASSERT_TRUE(faults::removeClass("AWEService"));
  EXPECT_EQ(getClass("AWEService"), nullptr);
  EXPECT_TRUE(sendIfResponds(getClass("AWEService"), "shared").isNil());
  EXPECT_FALSE(faults::removeClass("AWEService"));
}

}  // namespace
}  // namespace objc
