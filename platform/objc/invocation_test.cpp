/*
 * Follows a message from its encoding string through the signature to the call. The first test
 * splits encodings on their own. The others use a fixture class with one method that joins two
 * arguments and one whose encoding is empty, which forces the fallback to counting colons.
 */
#include "platform/objc/invocation.h"

#include <gtest/gtest.h>

#include "platform/objc/class_builder.h"
#include "platform/objc/exception.h"
#include "platform/objc/type_encoding.h"

namespace objc {
namespace {

TEST(ObjcTypeEncoding, Splits) {
  struct Case {
    std::string encoding;
    std::optional<std::vector<std::string>> want;
  };
  using V = std::vector<std::string>;
  // Stack offsets are dropped, so "v24@0:8@16" splits like "v@:@". Qualifiers, quoted class names
  // and nested braces stay within their one type, as in "Vv". An unclosed brace or an unknown
  // character fails the whole encoding rather than giving a partial list.
  const Case cases[] = {
      {"v@:", V{"v", "@", ":"}},
      {"B@:@", V{"B", "@", ":", "@"}},
      {"v24@0:8@16", V{"v", "@", ":", "@"}},
      {"@@:@?", V{"@", "@", ":", "@?"}},
      {"v@:@\"NSString\"q", V{"v", "@", ":", "@\"NSString\"", "q"}},
      {"{CGRect={CGPoint=dd}{CGSize=dd}}@:", V{"{CGRect={CGPoint=dd}{CGSize=dd}}", "@", ":"}},
      {"r*@:^{Foo=i}[4c]", V{"r*", "@", ":", "^{Foo=i}", "[4c]"}},
      {"Vv@:", V{"Vv", "@", ":"}},
      {"v@:{Open", std::nullopt},
      {"v@:%", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    EXPECT_EQ(splitTypeEncoding(c.encoding), c.want);
  }
}

class ObjcInvocation : public ::testing::Test {
 protected:
  // The runtime comes first because the class and then the object below are created in it during
  // member initialization.
  Runtime rt;
  Class* cls =
      ClassBuilder("AWEJoiner", "NSObject")
          .method("join:with:", "@@:@@",
                  [](const Value&, Sel, Args& a) { return Value(a[0].stringOr() + "+" + a[1].stringOr()); })
          .method("untyped:", "", [](const Value&, Sel, Args& a) { return a[0]; })
          .build();
  Value obj = createInstance(cls);
};

TEST_F(ObjcInvocation, SignatureFromEncodingOrColons) {
  auto typed = methodSignature(obj, sel("join:with:"));
  ASSERT_TRUE(typed);
  // Self and _cmd count, so two declared arguments make four, and index 2 is the first declared
  // one.
  EXPECT_EQ(typed->numberOfArguments(), 4u);
  EXPECT_EQ(typed->returnType(), "@");
  EXPECT_EQ(typed->argumentType(2), "@");
  auto untyped = methodSignature(obj, sel("untyped:"));
  ASSERT_TRUE(untyped);
  // With no encoding to read, the one colon gives 2 + 1 arguments.
  EXPECT_EQ(untyped->numberOfArguments(), 3u);
  EXPECT_FALSE(methodSignature(obj, sel("missing")));
  // Nil has no class to look the method up in.
  EXPECT_FALSE(methodSignature(Value(), sel("join:with:")));
}

TEST_F(ObjcInvocation, RoundTrip) {
  auto invocation = Invocation::make(obj, sel("join:with:"));
  ASSERT_TRUE(invocation);
  invocation->setArgument(2, "a");
  invocation->setArgument(3, "b");
  invocation->invoke();
  EXPECT_EQ(invocation->returnValue(), Value("a+b"));
  EXPECT_EQ(invocation->argument(2), Value("a"));
  // Arguments survive the call unchanged and the invocation can run again on another target.
  invocation->setArgument(3, "c");
  invocation->invokeWithTarget(createInstance(cls));
  EXPECT_EQ(invocation->returnValue(), Value("a+c"));
}

TEST_F(ObjcInvocation, OutOfRangeIndexRaisesAndNilTargetAnswersNil) {
  auto invocation = Invocation::make(obj, sel("join:with:"));
  ASSERT_TRUE(invocation);
  try {
    // The signature has four arguments, so 3 is the last valid index and 4 the first to raise.
    invocation->setArgument(4, 1);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.name(), "NSInvalidArgumentException");
    EXPECT_EQ(e.reason(), "-[NSInvocation setArgument:atIndex:]: index (4) out of bounds [-1, 3]");
  }
  // Planted to show that invoking on a nil target overwrites an older result instead of leaving
  // it.
  invocation->setReturnValue("stale");
  invocation->setTarget(Value());
  invocation->invoke();
  EXPECT_TRUE(invocation->returnValue().isNil());
}

}  // namespace
}  // namespace objc
