/*
 * Exercises the hand-over from stored data to toast and notification, on a simulated clock. The
 * fixture tests store data under the pending key, call the consume step directly and compare what
 * was recorded. One of them holds back the add's validation so that the busy state can be
 * observed. The last test sets up its own world and leaves the consuming to the timer, to see
 * which queue the tick runs on.
 */
#include "friends/pending_selection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "friends/friends_testing.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/notification_center.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace {

using friends_testing::contact;
using objc::Value;

// An empty uid still makes a well-formed record, which gets through decoding and is refused only
// by the add.
Value pick(const char* uid) {
  return Value(objc::Dictionary{{"uid", Value(uid)}, {"displayName", Value("f")}, {"selected", Value(true)}});
}

// Wraps a value in the keyed-archive data that decodeSelection expects; a plain array stored under
// the key would count as damaged.
Value archived(const Value& root) {
  foundation::Result<objc::Data> data = foundation::KeyedArchiver::archivedData(root);
  EXPECT_TRUE(data.ok());
  return Value(data.value());
}

// The account 1001 chats with 2001 and 2002; every notification of the hand-over is recorded.
class HandOverTest : public ::testing::Test, protected friends_testing::Friends {
 protected:
  HandOverTest() {
    chattingFriend(contact(2001, "f1"));
    chattingFriend(contact(2002, "f2"));
    // Each note is the notification's name, followed by its count where it has one, as in
    // "MutualFriendsAddedSuccessfully 2".
    friends_testing::recordNotifications(
        {TLMutualFriendsAddedSuccessfullyNotification, TLMutualFriendsDidCancelNotification}, notes);
  }

  TalvoSettingsStore& store() { return TalvoSettingsStore::sharedStore(); }
  void handOver(const Value& data) { store().setData(data, TalvoSettingsKeyPendingMutualFriends); }
  bool pending() { return !store().dataForKey(TalvoSettingsKeyPendingMutualFriends).isNil(); }

  std::vector<std::string> notes;
};

// The first two rows decode and reach the add. The other three stop at decoding, which only shows
// a toast, so they expect no notification.
TEST_F(HandOverTest, WhatAStoredSelectionBecomes) {
  struct Case {
    std::string name;
    Value data;
    std::vector<std::string> toasts;
    std::vector<std::string> notes;
  };
  const std::string damaged = "error: 好友数据无效或已损坏，请重新选择";
  // "nobody valid" is a non-empty list and therefore decodes. The add then answers with nobody
  // added, and its own error text is shown instead of the damaged-data text.
  std::vector<Case> cases = {
      {"two friends",
       archived(Value(objc::Array{pick("2001"), pick("2002")})),
       {"success: 成功添加 2 个好友配置"},
       {"MutualFriendsAddedSuccessfully 2"}},
      {"nobody valid",
       archived(Value(objc::Array{pick("")})),
       {"error: 有 1 项缺少用户 ID；"},
       {"MutualFriendsDidCancel"}},
      {"not an archive", Value(objc::Data{'j', 'u', 'n', 'k'}), {damaged}, {}},
      {"an empty list", archived(Value(objc::Array{})), {damaged}, {}},
      {"no list", archived(Value(objc::Dictionary{{"uid", Value("2001")}})), {damaged}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both recordings outlive a single case, so they are emptied here to keep one row's output out
    // of the next row's comparison.
    toasts.clear();
    notes.clear();
    handOver(c.data);
    service().consumePendingMutualFriendsSelectionIfNeeded();
    EXPECT_FALSE(pending()) << "the first read removes the key, valid or not";
    // Moving the clock lets the add answer. The second consumption then finds no key, and a
    // repeated toast or note would show up in the comparisons below.
    sim().advanceBy(2);
    service().consumePendingMutualFriendsSelectionIfNeeded();
    sim().advanceBy(2);
    EXPECT_EQ(toasts, c.toasts) << "once";
    EXPECT_EQ(notes, c.notes);
    EXPECT_FALSE(service().pendingSelection().isBusy());
  }
}

TEST_F(HandOverTest, BusyUntilTheAddAnswers) {
  std::vector<UserDirectory::LookupCompletion> held;
  // Keeps the completion instead of calling it, so the add stays unanswered until the test
  // chooses.
  service().bulkAdd().setValidate(
      [&held](const std::vector<std::string>&, UserDirectory::LookupCompletion done) {
        held.push_back(std::move(done));
      });
  handOver(archived(Value(objc::Array{pick("2001")})));
  service().consumePendingMutualFriendsSelectionIfNeeded();
  EXPECT_TRUE(service().pendingSelection().isBusy());
  // A second selection arrives while the first is in flight; the busy check returns before the key
  // is read, so it stays stored and no second validation starts.
  handOver(archived(Value(objc::Array{pick("2002")})));
  service().consumePendingMutualFriendsSelectionIfNeeded();
  EXPECT_TRUE(pending()) << "left for later while the add runs";
  ASSERT_EQ(held.size(), 1u);

  // Answers the first validation. The clock step that follows gives the add time to report back
  // and clear the busy state.
  held[0]("1001:2001", std::nullopt, std::nullopt);
  sim().advanceBy(1);
  EXPECT_FALSE(service().pendingSelection().isBusy());
  EXPECT_EQ(toasts, std::vector<std::string>{"success: 成功添加 1 个好友配置"});
  // Nothing is stored again here: the selection of 2002 that had been waiting is taken now, which
  // makes the second held validation. That one is never answered.
  service().consumePendingMutualFriendsSelectionIfNeeded();
  EXPECT_FALSE(pending());
  EXPECT_EQ(held.size(), 2u);
}

TEST(HandOverTimer, TicksOnTheMainQueueWhereverTheEngineIsMade) {
  friends_testing::Friends world;
  world.chattingFriend(contact(2001, "f1"));
  MutualFriends::registerWithEngine();
  MutualFriends::registerWithEngine();  // a second load registers nothing more
  // The engine is made off the main queue, as a background read can make it.
  dispatch::async(dispatch::globalQueue(), [] { TalvoManager::shared(); });
  // Runs the block queued above, so the engine exists before the timer is checked.
  world.sim().runDueTasks();
  EXPECT_TRUE(world.service().pendingSelection().isTimerRunning());

  // The tick's consumption starts the add's validations on the tick's own queue: it must be the main one.
  std::vector<std::string> tickQueues;
  // Notes the label of the queue it is called on and answers at once, so each add leaves one
  // entry.
  world.service().bulkAdd().setValidate(
      [&tickQueues](const std::vector<std::string>&, UserDirectory::LookupCompletion done) {
        dispatch::QueueRef queue = dispatch::currentQueue();
        tickQueues.push_back(queue ? queue->label() : "none");
        done("1001:2001", std::nullopt, std::nullopt);
      });
  // These ticks find no stored data and start no validation, so the list of queues is still empty
  // when the selection is stored.
  world.sim().advanceBy(5);
  TalvoSettingsStore::sharedStore().setData(archived(Value(objc::Array{pick("2001")})),
                                            TalvoSettingsKeyPendingMutualFriends);
  // 2 + 1 = 3 seconds spans at least one tick wherever the period stands. With ticks at 6 and 8
  // seconds both would fall between 5 and 8, yet the first clears the key, so one entry is still
  // expected.
  world.sim().advanceBy(PendingMutualFriendsSelection::kTimerIntervalSeconds + 1);
  EXPECT_EQ(tickQueues, std::vector<std::string>{dispatch::mainQueue()->label()});
  EXPECT_EQ(world.toasts, std::vector<std::string>{"success: 成功添加 1 个好友配置"});
}

}  // namespace
