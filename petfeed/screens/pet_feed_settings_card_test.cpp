/*
 * Presents the card from a root screen in a simulated host, drives it mostly by visible text, and
 * compares the drawn rows and the stored JSON with literals. A test fills the store before open(),
 * because the card reads it on loading and appearing; a test that writes the store later calls
 * viewWillAppear to have the rows reread. settle() gives presentation, dismissal and the friend
 * fetch time to finish, so the usual order is tap, settle, check. Several tests also ask
 * PetFeedService for its settings, to prove that the card and the feeding run understand the same
 * records alike.
 */
#include "petfeed/screens/pet_feed_settings_card.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "friends/mutual_friends_selection_view.h"
#include "petfeed/pet_feed_service.h"
#include "petfeed/screens/pet_feed_friend_config_view.h"
#include "petfeed/screens/screens_testing.h"
#include "platform/objc/associated.h"
#include "platform/uikit/dialog_log.h"

namespace {

using friends_testing::contact;
using objc::Value;
using screens_testing::json;

// The test framework builds a new fixture for each test, so each one starts with its own host,
// window and friends. The Screens base supplies store(), targets(), configs() and the tap helpers.
class CardTest : public ::testing::Test, protected screens_testing::Screens {
 protected:
  // The pick test depends on these values: the picker lists 2003 ahead of 2002 and titles it with
  // a flame, so changing the last argument can change the order that test expects.
  CardTest() {
    host.world().addFriend(contact(2001, "小明"));
    host.world().addFriend(contact(2002, "小美", 3));
    host.world().addFriend(contact(2003, "阿强", 30));
  }

  // Presents a new card from the root screen and lets it appear.
  std::shared_ptr<TLPetFeedSettingsCardViewController> open() {
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns something.
    auto card = TLPetFeedSettingsCardViewController::create();
    EXPECT_TRUE(root->presentViewController(card, true, nullptr));
    settle();
    return card;
  }

  // Each row as "title | subtitle | switch on/off/none".
  std::vector<std::string> rows(TLPetFeedSettingsCardViewController& card) {
    // The cast yields null for a missing accessory as well as for one of another kind, and both
    // print "none". That is how the empty-state row is told from a target: a row for a target
    // prints "on" or "off".
    std::vector<std::string> out;
    uikit::UITableView& table = *card.tableView;
    for (long r = 0; r < table.numberOfRows(0); ++r) {
      uikit::TableViewCellRef cell = table.cellForRow({0, r});
      auto toggle = std::dynamic_pointer_cast<uikit::UISwitch>(cell->accessoryView());
      out.push_back(cell->textLabel()->text + " | " + cell->detailTextLabel()->text + " | " +
                    (toggle ? (toggle->on ? "on" : "off") : "none"));
    }
    return out;
  }

  // Looks the switch up afresh on each call, so after a delete or a redraw a test acts on the
  // switch the row has now and not on one it held before.
  uikit::SwitchRef switchOfRow(TLPetFeedSettingsCardViewController& card, long row) {
    return std::dynamic_pointer_cast<uikit::UISwitch>(card.tableView->cellForRow({0, row})->accessoryView());
  }

  // Returns null when the target button is not found or no picker came up, so callers assert the
  // result before using it. The settle in between is needed because the picker appears only once
  // the friends have been fetched.
  std::shared_ptr<MutualFriendsSelectionView> openPicker() {
    if (!tapText("喂食对象")) return nullptr;
    settle();
    for (const uikit::ViewRef& v : uikit::allViews(window))
      if (auto picker = std::dynamic_pointer_cast<MutualFriendsSelectionView>(v)) return picker;
    return nullptr;
  }

  // Searches only the visible cells and wants the whole title, decoration included: "🔥 阿强" matches
  // where "阿强" would not.
  bool tapPickerRow(MutualFriendsSelectionView& picker, const std::string& title) {
    for (const uikit::TableViewCellRef& cell : picker.tableView->visibleCells())
      if (cell->textLabel()->text == title) return uikit::tap(cell);
    return false;
  }
};

TEST_F(CardTest, ListsTheStoredTargetsWithTheirFoodsReplyMarkAndSwitches) {
  // Of six stored elements three are usable: a numeric uid, a text uid and the last one. The empty
  // uid, the array uid and the bare string are dropped, and numbering counts what is left, so the
  // sixth element becomes row 3. A missing displayName falls back to the uid ("2003"), while an
  // empty one shows 未知好友.
  store().setArray(json(R"([{"uid": 2002, "displayName": "小美"}, {"uid": "2003"}, {"uid": ""},
                            {"uid": [1]}, "junk", {"uid": "2001", "displayName": ""}])"),
                   TalvoSettingsKeyPetFeedPreferredFriends);
  // 2002 has its own text, so it carries the mark even though its switch is off. 2003 has
  // "enabled" as a string, which is not a number and therefore counts as on. 2001 has no record
  // and gets the defaults: on, automatic food, no backup.
  store().setDictionary(json(R"({"2002": {"primary_food": {"food_name": "苹果"}, "after_feed_msg": "  早 ",
                                          "enabled": false},
                                 "2003": {"backup_food": {"food_name": "鱼"}, "enabled": "off",
                                          "after_feed_msg": " \n", "after_feed_msg_enabled": false}})"),
                        TalvoSettingsKeyPetFeedFriendConfigs);
  auto card = open();
  // This style leaves the presenting screen's views in place beneath the card.
  EXPECT_EQ(card->modalPresentationStyle, uikit::UIViewController::PresentationStyle::OverFullScreen);
  EXPECT_EQ(rows(*card), (std::vector<std::string>{"1. 小美 | 优先:苹果  备选:未设  ✉回复 | off",
                                                   "2. 2003 | 优先:自动  备选:鱼 | on",
                                                   "3. 未知好友 | 优先:自动  备选:未设 | on"}));

  // With the default reply on and a text, every target that is sent a message shows the mark; one whose
  // own reply is switched off is sent nothing and shows none.
  store().setBool(true, TalvoSettingsKeyPetFeedDefaultAfterFeedMsgEnabled);
  // Both the default switch and a default text are needed. 2001 has no record and now falls back
  // to the default; 2003 stays unmarked because its own reply is false.
  store().setString("已喂～", TalvoSettingsKeyPetFeedDefaultAfterFeedMsg);
  card->viewWillAppear(false);
  EXPECT_EQ(rows(*card)[1], "2. 2003 | 优先:自动  备选:鱼 | on");
  EXPECT_EQ(rows(*card)[2], "3. 未知好友 | 优先:自动  备选:未设  ✉回复 | on");
  // A default text of white space counts as no text, so the mark goes again although the default
  // switch is still on.
  store().setString(" ", TalvoSettingsKeyPetFeedDefaultAfterFeedMsg);
  card->viewWillAppear(false);
  EXPECT_EQ(rows(*card)[2], "3. 未知好友 | 优先:自动  备选:未设 | on");
}

// The reply mark shows exactly when a fed friend would be sent an after-feed message.
TEST_F(CardTest, TheReplyMarkFollowsTheFriendsAndTheDefaultReplySwitches) {
  // The cases pin down the precedence. An own reply switched off wins over everything, even with a
  // default ready to send. Otherwise a non-blank own text is used, and after that the default, if
  // it is on and not blank. "blank own text, default reply" shows the fallback: "  " is passed
  // over and 已喂～ is sent.
  struct Case {
    const char* label;
    const char* record;  // the friend's record
    bool defaultOn;
    const char* defaultText;
    bool mark;
  } cases[] = {
      {"own text", R"({"after_feed_msg": "早"})", false, "", true},
      {"own text, own reply on", R"({"after_feed_msg": "早", "after_feed_msg_enabled": true})", false, "",
       true},
      {"own text, own reply off", R"({"after_feed_msg": "早", "after_feed_msg_enabled": false})", true,
       "已喂～", false},
      {"default reply", "{}", true, "已喂～", true},
      {"default reply, own reply off", R"({"after_feed_msg_enabled": false})", true, "已喂～", false},
      {"default reply with a blank text", "{}", true, " \n", false},
      {"blank own text, default reply", R"({"after_feed_msg": "  "})", true, "已喂～", true},
      {"default text, default reply off", "{}", false, "已喂～", false},
      {"own reply on without any text", R"({"after_feed_msg_enabled": true})", false, "", false},
  };
  store().setArray(json(R"([{"uid": "2001", "displayName": "小明"}])"),
                   TalvoSettingsKeyPetFeedPreferredFriends);
  auto card = open();
  // One card serves all the cases. Each pass rewrites the record, the default switch and the
  // default text, so nothing carries over from the case before, and viewWillAppear makes the card
  // read them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    store().setDictionary(Value{{"2001", json(c.record)}}, TalvoSettingsKeyPetFeedFriendConfigs);
    store().setBool(c.defaultOn, TalvoSettingsKeyPetFeedDefaultAfterFeedMsgEnabled);
    store().setString(std::string(c.defaultText), TalvoSettingsKeyPetFeedDefaultAfterFeedMsg);
    card->viewWillAppear(false);
    EXPECT_EQ(rows(*card)[0],
              std::string("1. 小明 | 优先:自动  备选:未设") + (c.mark ? "  ✉回复" : "") + " | on");
    // Checking the service against the same expectation catches a change of the rule on one side
    // only.
    EXPECT_EQ(tl::petfeed::PetFeedService::shared().settings().afterFeedMessageForPeerUid("2001").has_value(),
              c.mark)
        << "the mark and the after-feed message agree";
  }
}

TEST_F(CardTest, SwitchesStoreEnabledAndKeepTheRestOfTheRecord) {
  // One uid is stored as a number and the other as text, yet both find their records, which are
  // keyed by text.
  store().setArray(json(R"([{"uid": 2002, "displayName": "小美"}, {"uid": "2003", "displayName": "阿强"}])"),
                   TalvoSettingsKeyPetFeedPreferredFriends);
  store().setDictionary(json(R"({"2002": {"frequency_mode": "per_launch"}, "2003": {"enabled": "no"}})"),
                        TalvoSettingsKeyPetFeedFriendConfigs);
  auto card = open();
  ASSERT_TRUE(uikit::tap(switchOfRow(*card, 0)));
  // The record had no "enabled", which counts as on, so the first tap stores false. frequency_mode
  // must survive, because the switch edits the record and does not replace it.
  EXPECT_EQ(configs()["2002"], json(R"({"frequency_mode": "per_launch", "enabled": false})"));
  // A record whose "enabled" is not a number shows on; switching it off stores a number.
  ASSERT_TRUE(uikit::tap(switchOfRow(*card, 1)));
  EXPECT_EQ(configs()["2003"], json(R"({"enabled": false})"));
  ASSERT_TRUE(uikit::tap(switchOfRow(*card, 1)));
  EXPECT_EQ(configs()["2003"], json(R"({"enabled": true})"));

  // The pet feed reads the switch: only the enabled target is run.
  Value enabled = Value(tl::petfeed::PetFeedService::shared().settings().preferredFeedTargets());
  // 2002 was switched off and 2003 ended on after two taps, so only 2003 is left to run.
  EXPECT_EQ(enabled, json(R"([{"uid": "2003", "displayName": "阿强"}])"));
}

TEST_F(CardTest, PickingKeepsThePreselectedTargetsRecordsAndStoresTheNewListAsThePetFeedReadsIt) {
  // 2002 is still a friend and 9999 is not. Both are stored and have records, so the pick can show
  // which record is kept and which is dropped.
  store().setArray(json(R"([{"uid": 2002, "displayName": "小美"}, {"uid": "9999", "displayName": "旧"}])"),
                   TalvoSettingsKeyPetFeedPreferredFriends);
  store().setDictionary(json(R"({"2002": {"primary_food": {"food_name": "苹果"}, "enabled": false},
                                 "9999": {"enabled": true}})"),
                        TalvoSettingsKeyPetFeedFriendConfigs);
  // Filled in only so that the test can see the pick clear it; the key must read as nil
  // afterwards.
  store().setDictionary(json(R"({"uid": "9999"})"), TalvoSettingsKeyPetFeedPreferredFriend);
  auto card = open();
  auto picker = openPicker();
  ASSERT_TRUE(picker);
  EXPECT_TRUE(shows("正在获取互关好友..."));
  // The stored target is picked already; the other pre-selected uid is no friend any more.
  EXPECT_EQ(picker->addButton->currentTitle(), "保存选中 (1)");
  // The tap adds to the pre-selection and does not replace it, so the button's count goes from 1
  // to 2.
  ASSERT_TRUE(tapPickerRow(*picker, "🔥 阿强"));
  ASSERT_TRUE(tapText("保存选中 (2)"));
  settle();

  // The stored list is what the picker returned, in its order, and not the old list with
  // additions. That is why 2002 moves to second place and gains a nickname it did not have before.
  Value stored = targets();
  ASSERT_EQ(stored.asArray()->size(), 2u);
  const objc::Array& list = *stored.asArray();
  EXPECT_EQ(list[0]["uid"], Value("2003")) << "the picker's order: sparks first";
  EXPECT_EQ(list[1]["uid"], Value("2002"));
  EXPECT_EQ(list[1]["displayName"], Value("小美"));
  EXPECT_EQ(list[1]["nickname"], Value("小美")) << "the picked record is kept whole";
  // Records follow the new list: 2003 is new and starts enabled, 2002 keeps its food and its off
  // switch, and 9999 loses its record along with its place.
  EXPECT_EQ(configs(), json(R"({"2003": {"enabled": true},
                                "2002": {"primary_food": {"food_name": "苹果"}, "enabled": false}})"));
  EXPECT_TRUE(store().dictionaryForKey(TalvoSettingsKeyPetFeedPreferredFriend).isNil());
  EXPECT_TRUE(shows("已保存 2 个喂食对象"));
  EXPECT_EQ(rows(*card), (std::vector<std::string>{"1. 阿强 | 优先:自动  备选:未设 | on",
                                                   "2. 小美 | 优先:苹果  备选:未设 | off"}));

  // The run reads the same list: the enabled target, its uid a text.
  tl::petfeed::PetFeedSettings& settings = tl::petfeed::PetFeedService::shared().settings();
  Value run = Value(settings.preferredFeedTargets());
  // Two targets are stored but one is run, since 2002 kept its off switch through the pick.
  ASSERT_EQ(run.asArray()->size(), 1u);
  EXPECT_EQ((*run.asArray())[0]["uid"], Value("2003"));
}

// Saving an empty selection is a valid choice, not a cancel: the list becomes an empty array, and
// the record goes too, with the message it held.
TEST_F(CardTest, APickOfNobodyEmptiesBothRecords) {
  store().setArray(json(R"([{"uid": "2002"}])"), TalvoSettingsKeyPetFeedPreferredFriends);
  store().setDictionary(json(R"({"2002": {"enabled": true, "after_feed_msg": "x"}})"),
                        TalvoSettingsKeyPetFeedFriendConfigs);
  auto card = open();
  auto picker = openPicker();
  ASSERT_TRUE(picker);
  ASSERT_TRUE(tapText("全不选"));
  // Called directly, so the test does not depend on what the button is titled when nothing is
  // selected.
  picker->addButtonTapped();
  settle();
  EXPECT_EQ(targets(), json("[]"));
  EXPECT_EQ(configs(), json("{}"));
  EXPECT_TRUE(shows("已保存 0 个喂食对象"));
  EXPECT_EQ(rows(*card),
            (std::vector<std::string>{"未选择喂食对象 | 点击下方「喂食对象」按钮进行选择 | none"}));
}

TEST_F(CardTest, AFailedFriendListChangesNothingAndAClosedCardIgnoresTheAnswer) {
  store().setArray(json(R"([{"uid": "2002"}])"), TalvoSettingsKeyPetFeedPreferredFriends);
  // With this class gone from the host the friend list cannot be fetched, which leads to the error
  // toast checked below.
  host.removeClass("AWEIMUserDBManager");
  auto card = open();
  ASSERT_TRUE(tapText("喂食对象"));
  settle(2.5);  // after the info toast
  EXPECT_TRUE(shows("获取互关好友失败: 无法获取用户数据库管理器"));
  EXPECT_EQ(targets(), json(R"([{"uid": "2002"}])"));
  // Waits until the first failure toast has gone. Otherwise the final check, that no such toast
  // shows, would meet the one left over from this part.
  settle(5);

  // Closed (and gone) before the list arrives: no toast, no picker.
  ASSERT_TRUE(tapText("喂食对象"));
  root->dismissViewController(false, nullptr);
  // Drops the test's own reference after the dismissal, so that this variable does not keep the
  // card alive until the answer arrives.
  card.reset();
  settle(2.5);
  EXPECT_FALSE(shows("获取互关好友失败: 无法获取用户数据库管理器"));
}

// Without any mutual friend (only a contact the account follows) there is nothing to pick: the card says so
// and changes nothing.
TEST(CardWithoutFriends, TheTargetButtonSaysThereIsNobodyToPick) {
  // Uses its own Screens and not the fixture, whose constructor would add three mutual friends and
  // so give the picker something to list.
  screens_testing::Screens screens;
  simhost::Friend followed = contact(2002, "关注的人");
  followed.mutualFollow = false;
  screens.host.world().addFriend(followed);
  screens.store().setArray(json(R"([{"uid": "2002"}])"), TalvoSettingsKeyPetFeedPreferredFriends);
  auto card = TLPetFeedSettingsCardViewController::create();
  ASSERT_TRUE(screens.root->presentViewController(card, true, nullptr));
  screens.settle();
  ASSERT_TRUE(screens.tapText("喂食对象"));
  screens.settle(2.5);  // after the info toast
  EXPECT_TRUE(screens.shows("没有找到互关好友"));
  // The stored target stays although it is no mutual friend: finding nobody to pick is not treated
  // as a pick of nobody.
  EXPECT_EQ(screens.targets(), json(R"([{"uid": "2002"}])"));
}

TEST_F(CardTest, SwipeDeleteRemovesTheTargetAndItsRecordAndRenumbersTheRows) {
  store().setArray(json(R"([{"uid": "2001", "displayName": "小明"}, {"uid": 2002, "displayName": "小美"},
                            {"uid": "2003", "displayName": "阿强"}, "junk"])"),
                   TalvoSettingsKeyPetFeedPreferredFriends);
  store().setDictionary(json(R"({"2001": {"enabled": true}, "2002": {"enabled": true},
                                 "2003": {"enabled": true}})"),
                        TalvoSettingsKeyPetFeedFriendConfigs);
  auto card = open();
  // Deletes the first of three listed targets, so the two below it move up and must be renumbered
  // from 1.
  ASSERT_TRUE(uikit::swipeToDelete(card->tableView->cellForRow({0, 0})));
  ASSERT_TRUE(tapText("删除"));
  EXPECT_EQ(targets(),
            json(R"([{"uid": "2002", "displayName": "小美"}, {"uid": "2003", "displayName": "阿强"}])"))
      << "written back with text uids; the unusable element goes with the write";
  EXPECT_EQ(configs(), json(R"({"2002": {"enabled": true}, "2003": {"enabled": true}})"));
  EXPECT_EQ(rows(*card), (std::vector<std::string>{"1. 小美 | 优先:自动  备选:未设 | on",
                                                   "2. 阿强 | 优先:自动  备选:未设 | on"}));
  // The switch of the row that moved up acts on the target it shows now.
  ASSERT_TRUE(uikit::tap(switchOfRow(*card, 1)));
  // Row 1 showed 2002 before the delete and shows 2003 now. A switch still tied to its old row or
  // target would have changed 2002, so both records are checked.
  EXPECT_EQ(configs()["2003"], json(R"({"enabled": false})"));
  EXPECT_EQ(configs()["2002"], json(R"({"enabled": true})"));

  // Row 0 is deleted each time because the remaining target moves up into it.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(uikit::swipeToDelete(card->tableView->cellForRow({0, 0})));
    ASSERT_TRUE(tapText("删除"));
  }
  EXPECT_EQ(targets(), json("[]"));
  EXPECT_EQ(configs(), json("{}"));
  EXPECT_EQ(rows(*card),
            (std::vector<std::string>{"未选择喂食对象 | 点击下方「喂食对象」按钮进行选择 | none"}));

  // The empty-state row: a tap opens nothing, its delete changes nothing.
  store().setDictionary(json(R"({"2001": {"enabled": true}})"), TalvoSettingsKeyPetFeedFriendConfigs);
  ASSERT_TRUE(uikit::tap(card->tableView->cellForRow({0, 0})));
  settle();
  ASSERT_TRUE(uikit::swipeToDelete(card->tableView->cellForRow({0, 0})));
  ASSERT_TRUE(tapText("删除"));
  EXPECT_EQ(configs(), json(R"({"2001": {"enabled": true}})"));
  for (const uikit::ViewRef& v : uikit::allViews(window))
    EXPECT_FALSE(std::dynamic_pointer_cast<PetFeedFriendConfigDetailView>(v));
}

TEST_F(CardTest, ARowOpensTheFriendsSettingsWhoseChangesRedrawTheRow) {
  store().setArray(json(R"([{"uid": 2002, "displayName": "小美"}])"),
                   TalvoSettingsKeyPetFeedPreferredFriends);
  auto card = open();
  ASSERT_TRUE(tapText("1. 小美"));
  settle();
  ASSERT_TRUE(shows("「小美」喂食配置"));
  std::shared_ptr<PetFeedFriendConfigDetailView> detail;
  for (const uikit::ViewRef& v : uikit::allViews(window))
    if (auto d = std::dynamic_pointer_cast<PetFeedFriendConfigDetailView>(v)) detail = d;
  ASSERT_TRUE(detail);
  // The number 2002 from the store reaches the settings view as text, the form in which records
  // are keyed.
  EXPECT_EQ(detail->uid, "2002");
  // Changes the record through the view itself. The test does not call viewWillAppear afterwards,
  // so the new mark has to come from the change alone.
  detail->updateFriendConfig([](objc::Dictionary& r) { r["after_feed_msg"] = "好"; });
  EXPECT_EQ(rows(*card)[0], "1. 小美 | 优先:自动  备选:未设  ✉回复 | on");
}

TEST_F(CardTest, HelpAndCloseRunningTheOpenersCallbackAfterTheDismissal) {
  auto card = open();
  std::vector<uikit::DialogAnnouncement> seen;
  ASSERT_TRUE(tapText("?"));
  seen = uikit::openDialogs();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].title, "使用说明");
  // Only the beginning and the end of the help text are fixed here; the wording in between can
  // change without touching this test.
  EXPECT_TRUE(foundation::hasPrefix(seen[0].message, "自动喂食设置说明\n\n【喂食对象】\n• 点击底部"));
  EXPECT_TRUE(foundation::hasSuffix(seen[0].message, "\n• 未选择喂食对象时不会执行喂食"));
  EXPECT_EQ(seen[0].buttons, (std::vector<std::string>{"知道了"}));
  ASSERT_TRUE(tapText("知道了"));
  settle();

  std::vector<std::string> events;
  // The callback is found by the address of the key, so the opener must use this very symbol and
  // not a string of equal content. The block captures the local events by reference and must not
  // run after the test has ended.
  objc::setAssociatedObject(uikit::selfValue(*card), kPetFeedCardDismissBlockKey,
                            Value(objc::Block([&](const objc::Array&) {
                              // Records whether the card was still presented at the moment of the
                              // call, which a check made after settle() could not tell.
                              events.push_back(root->presentedViewController() ? "still shown" : "closed");
                              return Value();
                            })),
                            objc::AssociationPolicy::Copy);
  ASSERT_TRUE(tapText("关闭"));
  // The tap only starts the closing; the callback must not have run yet. After settle() there must
  // be exactly one entry, which also rules out a second call.
  EXPECT_TRUE(events.empty());
  settle();
  EXPECT_EQ(events, (std::vector<std::string>{"closed"}));
}

}  // namespace
