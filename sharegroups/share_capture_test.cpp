/*
 * Runs ShareCapture against a simulated host with one video and one comment. The tests check where
 * a video is found in a context, how the comment model gets its title, and that use off the main
 * queue is counted.
 */
#include "sharegroups/share_capture.h"

#include <gtest/gtest.h>

#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/executor.h"
#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"
#include "sharegroups/sharegroups_testing.h"

namespace {

using objc::Value;

// Creates a host object by class name and fills it by key, the same way the code under test reads
// it.
Value make(const char* cls, const objc::Dictionary& fields = {}) {
  Value object = objc::send(objc::send(objc::getClass(cls), "alloc"), "init");
  for (const auto& [key, value] : fields) objc::setValueForKey(object, key, value);
  return object;
}

// The order of the members matters: the world is built first because the video and comment are
// added to its host, and it is destroyed last, after the capture that may still hold them.
struct CaptureTest : ::testing::Test {
  sharegroups_testing::ShareWorld w;
  Value video = w.host.shares().addVideo("v1", "作者", "今天的视频");
  Value comment = w.host.shares().addComment("v1", "c1", "说得好");
  ShareCapture capture;
};

TEST_F(CaptureTest, TheVideoOfAShareContext) {
  Value other = make("AWEShareContext");
  struct Case {
    const char* name;
    objc::Dictionary fields;
    bool hasVideo;
  };
  // Each row fills a single key, so a place that stopped being searched shows up as its own
  // failure and is not hidden by another one.
  const Case cases[] = {
      {"aweme", {{"aweme", video}}, true},
      {"a target that is a video", {{"target", video}}, true},
      {"a target of another class", {{"target", other}}, false},
      {"awemeInfo.fromAweme", {{"awemeInfo", Value(objc::Dictionary{{"fromAweme", video}})}}, true},
      {"model.item", {{"model", Value(objc::Dictionary{{"item", video}})}}, true},
      {"nothing", {}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShareCapture::contextHasAweme(make("AWEShareContext", c.fields)), c.hasVideo) << c.name;
  }
  // The empty "awemeId" is passed over and the number under "itemID" comes back as decimal text.
  EXPECT_EQ(
      ShareCapture::awemeIDFromAweme(Value(objc::Dictionary{{"awemeId", Value("")}, {"itemID", Value(42)}})),
      "42");
  // A context without a video is never kept.
  capture.captureCurrentShareContext(make("AWEShareContext", {{"target", other}}));
  EXPECT_FALSE(capture.canSendCurrentVideo());
}

TEST_F(CaptureTest, TheCommentShareModelOfThePanelsParameterCarriesTheVideosTitle) {
  // A dictionary can play the host's parameter because its fields are read by key. The expected
  // title is the text the fixture's video was added with.
  Value model = ShareCapture::buildCommentShareModelFromPanelParam(
      Value(objc::Dictionary{{"selectdComment", comment}, {"awemeModel", video}}));
  EXPECT_EQ(objc::valueForKey(model, "awemeTitle"), Value("今天的视频"));
  EXPECT_EQ(objc::valueForKey(model, "commentUnavailable"), Value(false));
}

// What is kept is the main queue's: keeping or clearing it from another queue is reported as it happens.
TEST_F(CaptureTest, UseFromAnotherQueueIsReported) {
  Value context = make("AWEShareContext", {{"aweme", video}});
  dispatch::Executor& executor = w.process.executor();
  capture.captureCurrentShareContext(context);
  EXPECT_EQ(executor.offQueueCount(), 0u);
  // The block is only queued here and runs inside runUntilIdle(), while the locals it captures by
  // reference are still alive. Its two calls each check the queue once, hence the count of 2.
  dispatch::async(dispatch::globalQueue(), [&] {
    capture.captureCurrentShareContext(context);
    capture.clearVideoShareCapture();
  });
  w.process.simulated().runUntilIdle();
  EXPECT_EQ(executor.offQueueCount(), 2u);
}

}  // namespace
