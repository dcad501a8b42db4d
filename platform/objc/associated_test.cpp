/*
 * Checks what each association policy stores and, above all, when attached values are released.
 * Lifetimes are observed through WeakRef probes: a test drops its own strong references and then
 * asks whether the probe has expired. Owners are instances of a plain class built for the fixture.
 */
#include "platform/objc/associated.h"

#include <gtest/gtest.h>

#include "platform/objc/class_builder.h"

namespace objc {
namespace {

// Only the addresses serve as keys; the equal contents do not matter.
const char kKey = 0;
const char kOtherKey = 0;

class ObjcAssociated : public ::testing::Test {
 protected:
  // Declared before `host`, because members are initialized in order and the class is built with
  // the runtime already in place.
  Runtime rt;
  Class* host = ClassBuilder("AWEHost", "NSObject").build();
};

TEST_F(ObjcAssociated, PoliciesStoreAndAnswer) {
  struct Case {
    std::string label;
    AssociationPolicy policy;
    Value value;
  };
  const Case cases[] = {
      {"retain string", AssociationPolicy::Retain, "text"},
      {"retain nonatomic number", AssociationPolicy::RetainNonatomic, 5},
      {"copy array", AssociationPolicy::Copy, Value::array({1, 2})},
      {"copy nonatomic dictionary", AssociationPolicy::CopyNonatomic, Value{{"k", "v"}}},
      {"assign number", AssociationPolicy::Assign, 3.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Value owner = createInstance(host);
    ASSERT_TRUE(setAssociatedObject(owner, &kKey, c.value, c.policy));
    EXPECT_EQ(getAssociatedObject(owner, &kKey), c.value);
    EXPECT_TRUE(getAssociatedObject(owner, &kOtherKey).isNil());
    setAssociatedObject(owner, &kKey, Value(), c.policy);
    EXPECT_TRUE(getAssociatedObject(owner, &kKey).isNil());
  }
}

TEST_F(ObjcAssociated, CopyPolicyKeepsABlockThatStillRuns) {
  Value owner = createInstance(host);
  int calls = 0;
  setAssociatedObject(owner, &kKey, Value(Block([&calls](const Array&) { return Value(++calls); })),
                      AssociationPolicy::Copy);
  EXPECT_EQ(getAssociatedObject(owner, &kKey).call(), Value(1));
  EXPECT_EQ(calls, 1);
}

TEST_F(ObjcAssociated, RetainedValueIsReleasedWithItsObject) {
  WeakRef probe;
  {
    Value owner = createInstance(host);
    Value attached = createInstance(host);
    probe = WeakRef(attached);
    setAssociatedObject(owner, &kKey, attached);
    // Drops the test's own reference, leaving the association as the sole owner until `owner`
    // leaves the scope.
    attached = Value();
    EXPECT_FALSE(probe.expired());  // the association keeps it
  }
  EXPECT_TRUE(probe.expired());
}

TEST_F(ObjcAssociated, AssignKeepsAZeroingWeakReference) {
  Value owner = createInstance(host);
  Value attached = createInstance(host);
  setAssociatedObject(owner, &kKey, attached, AssociationPolicy::Assign);
  // The value returned here is a temporary that is gone by the next line, so `attached` is then
  // the last strong reference.
  EXPECT_EQ(getAssociatedObject(owner, &kKey), attached);
  attached = Value();
  EXPECT_TRUE(getAssociatedObject(owner, &kKey).isNil());
}

TEST_F(ObjcAssociated, SelfAssociationIsBrokenByNil) {
  WeakRef probe;
  Value owner = createInstance(host);
  probe = WeakRef(owner);
  setAssociatedObject(owner, &kKey, owner);
  owner = Value();
  // The object's only owner is now its own association. Locking the probe adds a second owner, so
  // the object outlives the removal of that association and is freed when `alive` is cleared.
  Value alive = probe.lock();  // retains itself
  ASSERT_FALSE(alive.isNil());
  setAssociatedObject(alive, &kKey, Value());
  alive = Value();
  EXPECT_TRUE(probe.expired());
}

TEST_F(ObjcAssociated, ReplacingReleasesTheOldValue) {
  Value owner = createInstance(host);
  Value first = createInstance(host);
  WeakRef probe(first);
  setAssociatedObject(owner, &kKey, first);
  first = Value();
  // The replacement has a different kind, and the old object must be gone by the time the call
  // returns.
  setAssociatedObject(owner, &kKey, "second");
  EXPECT_TRUE(probe.expired());
  removeAssociatedObjects(owner);
  EXPECT_TRUE(getAssociatedObject(owner, &kKey).isNil());
}

TEST_F(ObjcAssociated, ValuesWithoutIdentityTakeNoAssociations) {
  EXPECT_FALSE(setAssociatedObject(Value("text"), &kKey, 1));
  EXPECT_FALSE(setAssociatedObject(Value(), &kKey, 1));
  EXPECT_TRUE(getAssociatedObject(Value("text"), &kKey).isNil());
}

}  // namespace
}  // namespace objc
