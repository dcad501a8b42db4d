/*
 * Drives the simulated host through the Objective-C runtime as a plugin would: classes are looked
 * up by name, selectors are sent as text and values are read by key. Each fixture test gets its
 * own process and host, so what one test changes in the world or breaks in a class is gone before
 * the next. The fault tests follow one pattern: inject a fault through SimHost, then make an
 * ordinary runtime call and check what it observes.
 */
#include "simhost/sim_host.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/objc/exception.h"
#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"
#include "platform/process.h"
#include "platform/uikit/application.h"

namespace simhost {
namespace {

class SimHostTest : public ::testing::Test {
 protected:
  // Members are built in declaration order and destroyed in reverse, so the process exists before
  // the host is built and outlives it. Keep this order.
  platform::Process process_;
  SimHost host_;
};

TEST_F(SimHostTest, TrackerProxyAnswersTheAccount) {
  // The account changes after the host was built, so this passes only if the proxy reads the world
  // when asked and not a copy taken at start.
  host_.world().account().userId = 123456;
  objc::Value proxy = objc::send(objc::getClass("TTTrackerProxy"), "sharedProxy");
  EXPECT_EQ(objc::valueForKey(proxy, "userID"), objc::Value(123456));
  EXPECT_EQ(objc::valueForKey(proxy, "deviceID"), objc::Value(host_.world().account().deviceId));
  EXPECT_EQ(objc::send(objc::getClass("TTTrackerProxy"), "sharedProxy"), proxy);
}

TEST_F(SimHostTest, FetchAnswersKnownConversationsOnly) {
  const Conversation& known = host_.world().conversationWith(2001);
  objc::Value manager = objc::send(objc::getClass("TIMXOConversationManager"), "sharedInstance");
  // One known id, one well-formed id of a conversation nobody made, and a number where text is
  // expected. The last two have to be left out of the answer without making the fetch fail.
  objc::Array ids = {objc::Value(known.id), objc::Value("0:1:1:2"), objc::Value(7)};
  objc::Value found = objc::send(manager, "fetchConversationsWithIdentifiers:", objc::Value(ids));

  // Stops the test when the answer is no dictionary, since the count and the lookup by id below
  // would mean nothing.
  ASSERT_NE(found.asDictionary(), nullptr);
  EXPECT_EQ(found.count(), 1u);
  objc::Value conversation = found[known.id];
  EXPECT_EQ(objc::valueForKey(conversation, "conversationID"), objc::Value(known.id));
  EXPECT_EQ(objc::valueForKey(conversation, "shortID"), objc::Value(known.shortId));
  // The host hands out one object per conversation.
  EXPECT_EQ(objc::send(manager, "fetchConversationsWithIdentifiers:", objc::Value(ids))[known.id],
            conversation);
}

TEST_F(SimHostTest, ManagerMadeOverTheSdkInstanceKeepsIt) {
  objc::Value instance = objc::send(objc::getClass("TIMXSDKInstancesManager"), "iesim_TIMXSDKInstance");
  objc::Value manager = objc::send(objc::send(objc::getClass("TIMXOConversationManager"), "alloc"),
                                   "initWithRootObject:", instance);
  // Without this check a nil instance would equal a nil rootObject, and the comparison below would
  // pass without proving anything.
  EXPECT_FALSE(instance.isNil());
  EXPECT_EQ(objc::valueForKey(manager, "rootObject"), instance);
}

TEST_F(SimHostTest, LaunchLoadsThePluginBeforeTheDelegateRuns) {
  // The loader records the launch count at the moment it runs. A result of exactly {0} shows two
  // things at once: the loader ran once, and the delegate had not yet been called.
  std::vector<int> launchesSeenByLoader;
  bool answer =
      host_.launch([&] { launchesSeenByLoader.push_back(host_.classes().didFinishLaunchingCount()); });
  EXPECT_TRUE(answer);
  EXPECT_EQ(launchesSeenByLoader, std::vector<int>{0});
  EXPECT_EQ(host_.classes().didFinishLaunchingCount(), 1);
  EXPECT_TRUE(objc::isKindOf(host_.appDelegate(), "AppDelegate"));
}

TEST_F(SimHostTest, LaunchWithoutAnAppDelegateAnswersNo) {
  // An assertion, because with the class still present the lines below would test an ordinary
  // launch.
  ASSERT_TRUE(host_.removeClass("AppDelegate"));
  EXPECT_FALSE(host_.launch({}));
  EXPECT_EQ(host_.classes().didFinishLaunchingCount(), 0);
}

// Each fault, then what a host call observes; each case in a fresh process.
TEST(SimHostFaults, TakeEffect) {
  // The injector returns whether the fault took hold. The check gets no host: it goes through the
  // runtime of the current process, as outside code would.
  struct Case {
    const char* name;
    std::function<bool(SimHost&)> inject;
    std::function<void()> check;
  };
  // Looked up again on each call, because each case runs in its own process and a class pointer
  // kept from an earlier one would not belong to it.
  auto proxyClass = [] { return objc::getClass("TTTrackerProxy"); };
  // Turns the outcome into text, so that a failed comparison prints either the name of the wrong
  // exception or that nothing was raised. Exceptions of other types pass through to the test
  // framework.
  auto raisedName = [](const std::function<void()>& call) -> std::string {
    try {
      call();
    } catch (const objc::Exception& e) {
      return e.name();
    }
    return "nothing raised";
  };
  const std::string launched = "application:didFinishLaunchingWithOptions:";
  std::vector<Case> cases = {
      {"class removed", [](SimHost& h) { return h.removeClass("TTTrackerProxy"); },
       [&] { EXPECT_EQ(proxyClass(), nullptr); }},
      {"class method removed",
       [](SimHost& h) { return h.removeClassMethod("TTTrackerProxy", "sharedProxy"); },
       [&] { EXPECT_FALSE(objc::respondsTo(proxyClass(), "sharedProxy")); }},
      {"method removed", [&](SimHost& h) { return h.removeMethod("AppDelegate", launched); },
       [&] { EXPECT_FALSE(objc::instancesRespondTo(objc::getClass("AppDelegate"), objc::sel(launched))); }},
      {"class method raises",
       [](SimHost& h) { return h.makeClassMethodRaise("TTTrackerProxy", "sharedProxy"); },
       [&] {
         EXPECT_EQ(raisedName([&] { objc::send(proxyClass(), "sharedProxy"); }),
                   objc::kInternalInconsistencyException);
       }},
      {"method raises", [](SimHost& h) { return h.makeMethodRaise("TTTrackerProxy", "appId"); },
       [&] {
         // Sent outside raisedName on purpose of the case: only appId is broken, so getting the
         // proxy must still work.
         objc::Value proxy = objc::send(proxyClass(), "sharedProxy");
         EXPECT_EQ(raisedName([&] { objc::valueForKey(proxy, "appId"); }),
                   objc::kInternalInconsistencyException);
       }},
      {"key missing", [](SimHost& h) { return h.removeKey("AWEIMMessageConversation", "shortID"); },
       [&] {
         objc::Value conversation = objc::createInstance(objc::getClass("AWEIMMessageConversation"));
         EXPECT_EQ(raisedName([&] { objc::valueForKey(conversation, "shortID"); }),
                   objc::kUnknownKeyException);
         // Removing one key must leave its neighbours alone: conversationID is merely unset on
         // this new object, so it reads as nil and does not raise.
         EXPECT_TRUE(objc::valueForKey(conversation, "conversationID").isNil());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both objects end with the iteration, so faults do not pile up from case to case. The process
    // comes first here too.
    platform::Process process;
    SimHost host;
    EXPECT_TRUE(c.inject(host));
    c.check();
  }
}

TEST_F(SimHostTest, OpensItsOwnLinksAndTheWebUnlessTheSchemesAreChanged) {
  uikit::ApplicationRef app = uikit::UIApplication::sharedApplication();
  // Asks again on each call and keeps the order of the list, so the expected vectors below must
  // follow that order.
  auto openable = [&] {
    std::vector<std::string> can;
    for (const char* url :
         {"snssdk1128://chat/user/2001", "https://example.com", "http://example.com", "weixin://x"})
      if (app->canOpenURL(url)) can.push_back(url);
    return can;
  };
  EXPECT_EQ(openable(), (std::vector<std::string>{"snssdk1128://chat/user/2001", "https://example.com",
                                                  "http://example.com"}));
  // The new list replaces the old one and adds nothing to it: the host's own link and the web
  // links stop opening, and an empty list opens none of the four.
  host_.setOpenableSchemes({"weixin"});
  EXPECT_EQ(openable(), std::vector<std::string>{"weixin://x"});
  host_.setOpenableSchemes({});
  EXPECT_TRUE(openable().empty());
}

TEST_F(SimHostTest, KnowsItsOwnClassesFromThePlatforms) {
  for (const char* name : {"TTTrackerProxy", "IESIMMessageSender", "TIMXOImageMessage", "AppDelegate"})
    EXPECT_TRUE(host_.isHostClass(name)) << name;
  // A name that is not registered answers false, the same as a platform class.
  for (const char* name : {"NSObject", "UIViewController", "UIApplication", "NoSuchClass"})
    EXPECT_FALSE(host_.isHostClass(name)) << name;
}

TEST(SimHostFaults, EveryMethodOfAHostClassRaises) {
  platform::Process process;
  SimHost host;
  // True only for the exception the fault raises; an Objective-C exception of another name counts
  // as false, like no exception.
  auto raises = [](const std::function<void()>& call) {
    try {
      call();
    } catch (const objc::Exception& e) {
      return e.name() == objc::kInternalInconsistencyException;
    }
    return false;
  };
  objc::Class* proxyClass = objc::getClass("TTTrackerProxy");
  // Fetched before the fault goes in, since sharedProxy itself raises afterwards.
  objc::Value proxy = objc::send(proxyClass, "sharedProxy");
  // sharedProxy, userID, deviceID and appId; alloc and init are the platform's.
  EXPECT_EQ(host.makeEveryMethodRaise("TTTrackerProxy"), 4);
  EXPECT_TRUE(raises([&] { objc::send(proxyClass, "sharedProxy"); }));
  EXPECT_TRUE(raises([&] { objc::send(proxy, "deviceID"); }));
  EXPECT_FALSE(raises([&] { objc::send(objc::send(proxyClass, "alloc"), "init"); }));

  // A subclass raises for what it inherits from a host class; the superclass's own instances do not.
  objc::Value message = objc::createInstance(objc::getClass("TIMXOMessage"));
  objc::Value image = objc::createInstance(objc::getClass("TIMXOImageMessage"));
  EXPECT_GT(host.makeEveryMethodRaise("TIMXOImageMessage"), 0);
  EXPECT_TRUE(raises([&] { objc::send(image, "setSender:", objc::Value(1)); }));
  EXPECT_FALSE(raises([&] { objc::send(message, "setSender:", objc::Value(1)); }));

  // A platform class and an unknown name both report that no methods were changed.
  EXPECT_EQ(host.makeEveryMethodRaise("NSObject"), 0);
  EXPECT_EQ(host.makeEveryMethodRaise("NoSuchClass"), 0);
}

// Each helper reports a missing target by returning false. TakeEffect relies on this: a misspelt
// class or selector in a case fails its inject check.
TEST(SimHostFaults, NothingToBreakAnswersFalse) {
  platform::Process process;
  SimHost host;
  EXPECT_FALSE(host.removeClass("NoSuchClass"));
  EXPECT_FALSE(host.removeMethod("TTTrackerProxy", "noSuchMethod"));
  EXPECT_FALSE(host.makeMethodRaise("NoSuchClass", "appId"));
  EXPECT_FALSE(host.removeKey("TTTrackerProxy", "noSuchKey"));
}

}  // namespace
}  // namespace simhost
