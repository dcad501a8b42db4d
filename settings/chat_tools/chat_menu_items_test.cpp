/*
 * Drives the menu items through a simulated host in which account 1001 chats with peer 2001. Tests
 * build a fresh ChatMenuWorld for each case that could affect another, long-press a bubble so that
 * the hooked method runs, and then compare the titles or tap an item. The effects are read from
 * toasts, the pasteboard, stored configurations, sent marks and the messages exchanged with the
 * peer. A tap needs a menu opened by press first, and sends need settle before their results can
 * be read. One test skips the long press and hands its own lists to TLAugmentChatMenuItems.
 */
#include "settings/chat_tools/chat_menu_items.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/talvo_manager.h"
#include "platform/foundation/date_time.h"
#include "platform/foundation/notification_center.h"
#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"
#include "settings/chat_tools/chat_tools_testing.h"

namespace {

using objc::Value;
using tl::host::hook;

// One entry per menu selector of the simulated host, all leading to the same replacement, which
// must therefore cope with each argument order.
const std::vector<tl::host::HookEntry> kChatMenuHooks = [] {
  std::vector<tl::host::HookEntry> entries;
  for (const std::string& selector : simhost::ChatClasses::menuSelectors())
    entries.push_back(hook("AWEIMCustomMenuComponent", selector, &TLHookedShowMenuForBubble));
  return entries;
}();

// After the "0:1:" prefix come the account, 1001, and the peer, 2001. The group id below has no
// such prefix, which is what keeps the items out of its menu.
const std::string kChat = "0:1:1001:2001";
const std::string kGroup = "7100000000000000042";
const std::vector<std::string> kHostItems = {"复制", "回复"};
// The order counts: the host's two items stay in front and the four others follow in their table
// order.
const std::vector<std::string> kAllItems = {"复制", "回复", "复制ID", "添加配置", "标记已发", "测试发送"};

// A chat with 2001 ("小明", whom the account calls "明哥") holding the bubble "你好", and a group chat
// holding "大家好".
struct ChatMenuWorld : chat_tools_testing::ChatToolsWorld {
  ChatMenuWorld() : ChatToolsWorld(kChatMenuHooks) {
    // This is a copy of the friend, so the new names take effect only when it is given back
    // through addFriend.
    simhost::Friend f = *host().world().findFriend(2001);
    f.nickname = "小明";
    // The remark reaches the menu code as the alias, so toasts say "明哥" and not "小明".
    f.remark = "明哥";
    host().world().addFriend(f);
    host().world().addGroupChat(kGroup, "周末爬山", {2001, 2002});
    bubble(kChat, "你好");
    bubble(kGroup, "大家好");
  }
  void bubble(const std::string& chat, const std::string& text) {
    host().world().addMessage(chat, 2001, simhost::MessageType::Text, {{"text", Value(text)}},
                              foundation::now().secondsSince1970);
  }
  // Long-presses the bubble in that chat; the titles of the menu that opens.
  std::vector<std::string> press(const std::string& chat, const std::string& text) {
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_TRUE(host().chats().openChat(chat));
    EXPECT_TRUE(host().chats().longPressMessage(text));
    settle();
    return host().chats().shownMenuTitles();
  }
  Value item(const std::string& title, const std::string& image = "") {
    Value made = objc::createInstance(objc::getClass("AWEIMCustomMenuModel"));
    objc::send(made, "setTitle:", title);
    if (!image.empty()) objc::send(made, "setImageName:", image);
    return made;
  }
  // The list must hold an array. An entry that is not a menu model becomes "?", which keeps its
  // position visible in the comparison.
  std::vector<std::string> titles(const Value& list) {
    std::vector<std::string> out;
    for (const Value& i : *list.asArray())
      out.push_back(objc::isKindOf(i, "AWEIMCustomMenuModel") ? objc::valueForKey(i, "title").stringOr("")
                                                              : "?");
    return out;
  }
  TalvoManager& manager() { return engine.manager; }
};

TEST(ChatMenu, AOneToOneBubbleGetsTheFourItemsOnceThroughEveryMenuMethod) {
  for (int variant : {1, 2, 3}) {
    SCOPED_TRACE(variant);
    ChatMenuWorld w;
    // Selects which of the menu methods the host calls for the press; variant 1 is index 0 of
    // menuSelectors, as checked below.
    w.host().chats().faults().set(&simhost::ChatFaults::menuVariant, variant);
    EXPECT_EQ(w.press(kChat, "你好"), kAllItems);
    EXPECT_EQ(w.press(kChat, "你好"), kAllItems) << "a second press adds none";

    std::vector<simhost::ShownMenu> shown = w.host().chats().shownMenus();
    // Fatal, since the checks below index both recorded menus.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].selector, simhost::ChatClasses::menuSelectors()[static_cast<size_t>(variant - 1)]);
    // Every argument but the list reaches the host as the host gave it.
    size_t listAt = variant == 3 ? 4 : 2;
    Value cell = w.host().chats().cellForMessage("你好");
    for (size_t i = 0; i < shown[0].arguments.size(); ++i) {
      if (i == listAt) continue;
      // An argument that is an object has to be the pressed cell itself. The others are compared
      // by description with those of the second press.
      if (shown[0].arguments[i].asObject()) {
        EXPECT_EQ(shown[0].arguments[i], cell) << i;
      } else {
        EXPECT_EQ(shown[0].arguments[i].description(), shown[1].arguments[i].description()) << i;
      }
    }
    // The loop shows only that two presses agree; this ties the first argument to an actual value.
    EXPECT_EQ(shown[0].arguments[0], Value(objc::Rect{{16, 400}, {240, 44}}));

    const objc::Array& items = *shown[0].arguments[listAt].asArray();
    const std::pair<const char*, const char*> images[] = {{"复制ID", "icon_im_menu_copy"},
                                                          {"添加配置", "icon_im_menu_add"},
                                                          {"标记已发", "icon_im_menu_edit"},
                                                          {"测试发送", "icon_im_menu_forward_new"}};
    // The offset of 2 skips the host's own items, so items[2] is "复制ID" and items[5] is "测试发送".
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(objc::valueForKey(items[i + 2], "imageName"), Value(images[i].second));
      EXPECT_EQ(objc::valueForKey(items[i + 2], "trackerName"), Value(images[i].first));
    }
  }
}

TEST(ChatMenu, AChatThatIsNotOneToOneOrCannotBeReadKeepsTheHostsMenu) {
  struct Case {
    const char* name;
    // Left empty when the case needs no fault. Calling an empty std::function throws, so the loop
    // tests it first.
    std::function<void(ChatMenuWorld&)> fault;
    std::string chat, bubble;
    std::vector<std::string> titles;
  };
  // The last two rows belong together. With the peerUserID key gone, the class method still yields
  // the peer and the full menu appears; with both gone, the host's menu stays as it was.
  const Case cases[] = {
      {"group chat", {}, kGroup, "大家好", kHostItems},
      {"no cell context",
       [](ChatMenuWorld& w) { w.host().removeMethod("AWEIMMessageCell", "currentContext"); }, kChat, "你好",
       kHostItems},
      {"context raises",
       [](ChatMenuWorld& w) { w.host().makeMethodRaise("AWEIMMessageCell", "currentContext"); }, kChat,
       "你好", kHostItems},
      {"no peer anywhere",
       [](ChatMenuWorld& w) {
         w.host().removeKey("AWEIMMessageConversation", "peerUserID");
         w.host().removeClassMethod("AWEIMMessageConversation", "peerUidOfSingleChatConversationId:");
       },
       kChat, "你好", kHostItems},
      {"peer from the conversation id",
       [](ChatMenuWorld& w) { w.host().removeKey("AWEIMMessageConversation", "peerUserID"); }, kChat, "你好",
       kAllItems},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChatMenuWorld w;
    if (c.fault) c.fault(w);
    EXPECT_EQ(w.press(c.chat, c.bubble), c.titles);
  }
}

TEST(ChatMenu, AnItemTheHostAlreadyHasUnderOneOfItsTitlesIsLeftOut) {
  ChatMenuWorld w;
  ASSERT_TRUE(w.host().chats().openChat(kChat));
  // The cell supplies the chat context, so the chat has to be open before the lists are augmented
  // by hand.
  Value cell = w.host().chats().cellForMessage("你好");
  struct Case {
    objc::Array hostList;
    std::vector<std::string> titles;
  };
  // In the second row, three alternative titles each hold back their item, so "复制ID" alone is
  // appended. In the third, the string "复制ID" is no menu model and the model's title is empty, so
  // all four are added.
  const Case cases[] = {
      {{w.item("复制会话ID")}, {"复制会话ID", "添加配置", "标记已发", "测试发送"}},
      {{w.item("加入塔沃"), w.item("标记今日已发"), w.item("试发送")},
       {"加入塔沃", "标记今日已发", "试发送", "复制ID"}},
      // Only the host's menu models count, and an empty title never does.
      {{Value("复制ID"), w.item("")}, {"?", "", "复制ID", "添加配置", "标记已发", "测试发送"}},
  };
  for (const Case& c : cases) {
    Value augmented = TLAugmentChatMenuItems(Value(c.hostList), cell);
    EXPECT_EQ(w.titles(augmented), c.titles);
  }

  // Comes after the loop because the cases need the class to make their items.
  w.host().removeClass("AWEIMCustomMenuModel");
  Value hostList = Value(objc::Array{});
  EXPECT_EQ(TLAugmentChatMenuItems(hostList, cell), hostList) << "no menu model class, nothing made";
}

TEST(ChatMenu, CopyAndAddWorkOnTheChatTheMenuWasBuiltFor) {
  ChatMenuWorld w;
  w.press(kChat, "你好");
  w.tap("复制ID");
  // The chat id "0:1:1001:2001" without its prefix, not the peer's bare "2001".
  EXPECT_EQ(w.pasteboard(), "1001:2001");
  EXPECT_NE(w.labels().find("会话ID已复制"), std::string::npos);
  EXPECT_TRUE(w.host().chats().shownMenuTitles().empty()) << "an item closes the menu";
  w.settle(3);

  w.press(kChat, "你好");
  w.tap("添加配置");
  // The outcome arrives through a callback and another trip to the main queue, so this toast is
  // awaited, while the copy toast can be looked for right after the tap.
  EXPECT_TRUE(w.showsSoon("已添加 明哥 到塔沃")) << "the toast names the peer as the chat does";
  std::vector<TalvoConfigRef> configs = w.manager().configs().getAllConfigs();
  ASSERT_EQ(configs.size(), 1u);
  EXPECT_EQ(configs[0]->userId(), "1001:2001");
  EXPECT_EQ(configs[0]->username(), "小明") << "the engine's resolved name";
  EXPECT_EQ(configs[0]->message(), "🔥") << "the default add message";
  w.settle(3);

  // The same item again: the peer now has the configuration "1001:2001", so the tap only informs
  // and the count stays at 1.
  w.press(kChat, "你好");
  w.tap("添加配置");
  EXPECT_NE(w.labels().find("该好友已在塔沃列表中"), std::string::npos);
  EXPECT_EQ(w.manager().configs().getAllConfigs().size(), 1u);
}

TEST(ChatMenu, APeerWithoutAliasOrNicknameIsNamedByTheirId) {
  ChatMenuWorld w;
  simhost::Friend f = *w.host().world().findFriend(2001);
  // With nickname and remark both empty, only the id is left as a name.
  f.nickname.clear();
  f.remark.clear();
  w.host().world().addFriend(f);
  w.press(kChat, "你好");
  w.tap("测试发送");
  EXPECT_TRUE(w.showsSoon("正在向 2001 测试发送"));
}

TEST(ChatMenu, MarkSentMarksThePeersConfigurationOrElseTheChat) {
  // The two rounds mirror each other. With a configuration the mark is under "1001:2001" and the
  // raw id stays unmarked; without one it is the other way round.
  for (bool configured : {false, true}) {
    SCOPED_TRACE(configured);
    ChatMenuWorld w;
    if (configured) w.engine.add(2001);
    w.press(kChat, "你好");
    w.tap("标记已发");
    SentMarks& marks = w.manager().sentMarks();
    EXPECT_EQ(marks.isMessageSentTodayForUserId("1001:2001"), configured);
    EXPECT_EQ(marks.isMessageSentTodayForUserId(kChat), !configured);
    EXPECT_NE(w.labels().find("已标记为今日已发"), std::string::npos);
  }
}

// "标记已发" before the day's send: nothing goes to the peer for the rest of the day, whatever the peer's
// configurations' payload (two of them here, by the bare id and by the chat's key); the next day brings the
// day's message as usual.
TEST(ChatMenu, MarkedSentGetsNothingMoreThatDayAndTheNextDaysMessage) {
  for (int64_t mode : {TalvoPayloadModeText, TalvoPayloadModeTextThenImage, TalvoPayloadModeImage}) {
    SCOPED_TRACE(mode);
    ChatMenuWorld w;
    w.engine.add(2001, mode, "早安");
    // A second configuration for the same peer, with a different message. If "标记已发" marked just
    // the first, this one would still go out today.
    TalvoConfigRef bare = TalvoConfig::configWithUserId("2001", "小明", "午安", true);
    w.manager().configs().addTalvoConfig(bare);
    w.press(kChat, "你好");
    w.tap("标记已发");
    // Sending is enabled only after the mark, so no message can precede it and the expected count
    // is exactly zero.
    w.engine.enable();
    w.manager().tl_scheduleAutoSendCheckWithRetry();
    w.settle(60);
    // Becoming active is a second occasion for a check on the same day, after the scheduled one;
    // neither may send.
    foundation::NotificationCenter::defaultCenter().post(
        std::string(TLApplicationDidBecomeActiveNotification));
    w.settle(60);
    EXPECT_EQ(
        w.engine.count(2001, simhost::MessageType::Text) + w.engine.count(2001, simhost::MessageType::Image),
        0u);

    // Moves the clock one day ahead, 86400 seconds, so the mark belongs to yesterday. The day
    // change is announced before the app becomes active, as the next check has to run in the new
    // day.
    w.engine.sim().setWallClock(w.engine.now() + 86400);
    foundation::NotificationCenter::defaultCenter().post(std::string(TLCalendarDayChangedNotification));
    foundation::NotificationCenter::defaultCenter().post(
        std::string(TLApplicationDidBecomeActiveNotification));
    w.settle(60);
    // The bare configuration sends one text in every mode. The other adds a text unless it is
    // image-only, which makes 2, 2 and 1, and an image unless it is text-only, which makes 0, 1
    // and 1.
    EXPECT_EQ(w.engine.count(2001, simhost::MessageType::Text), mode == TalvoPayloadModeImage ? 1u : 2u);
    EXPECT_EQ(w.engine.count(2001, simhost::MessageType::Image), mode == TalvoPayloadModeText ? 0u : 1u);
  }
}

// The device keeps the configuration "1002:2001" of the account 1002, signed in before 1001: in 1001's chat
// with 2001 it is not the peer's. "添加配置" adds 1001's own, "测试发送" sends the default message, and
// "标记已发" marks 1001's configuration, never 1002's.
TEST(ChatMenu, AnotherAccountsConfigurationIsNotThePeers) {
  ChatMenuWorld w;
  // It shares the peer 2001 and differs in the account part alone. A lookup by peer only would
  // find it, send "旧消息" and refuse to add another.
  TalvoConfigRef other = TalvoConfig::configWithUserId("1002:2001", "旧号的小明", "旧消息", true);
  w.manager().configs().addTalvoConfig(other);
  w.press(kChat, "你好");
  w.tap("测试发送");
  w.settle(5);
  EXPECT_EQ(w.engine.messagesWith(2001).back().content.at("text"), Value("[测试消息] 🔥"));
  w.settle(3);

  w.press(kChat, "你好");
  w.tap("添加配置");
  EXPECT_TRUE(w.showsSoon("已添加 明哥 到塔沃"));
  std::vector<TalvoConfigRef> configs = w.manager().configs().getAllConfigs();
  // The other account's configuration stays in place at index 0, and the new one follows at index
  // 1.
  ASSERT_EQ(configs.size(), 2u);
  EXPECT_EQ(configs[1]->userId(), "1001:2001");
  w.settle(3);

  w.press(kChat, "你好");
  w.tap("标记已发");
  SentMarks& marks = w.manager().sentMarks();
  // The mark has to land on the new configuration; the other account's stays unmarked both by
  // configuration and by user id.
  EXPECT_TRUE(marks.tl_configHasLocalSentMarkToday(configs[1].get()));
  EXPECT_FALSE(marks.tl_configHasLocalSentMarkToday(other.get()));
  EXPECT_FALSE(marks.isMessageSentTodayForUserId("1002:2001"));
}

TEST(ChatMenu, TestSendGoesOutMarkedAndLeavesTheDaysSendAlone) {
  {
    SCOPED_TRACE("no configuration");
    ChatMenuWorld w;
    w.press(kChat, "你好");
    w.tap("测试发送");
    EXPECT_TRUE(w.showsSoon("正在向 明哥 测试发送"));
    // The toast comes before the delivery, so the message is read only after more time has passed.
    w.settle(5);
    EXPECT_EQ(w.engine.messagesWith(2001).back().content.at("text"), Value("[测试消息] 🔥"));
    EXPECT_TRUE(w.manager().configs().getAllConfigs().empty()) << "nothing stored";
  }
  {
    SCOPED_TRACE("the peer's configuration");
    ChatMenuWorld w;
    TalvoConfigRef config = w.engine.add(2001, TalvoPayloadModeText, "早安");
    w.press(kChat, "你好");
    w.tap("测试发送");
    w.settle(5);
    EXPECT_EQ(w.engine.messagesWith(2001).back().content.at("text"), Value("[测试消息] 早安"));
    // A completed send would advance the numbering, and a sent mark would suppress the day's
    // message. The test send may do neither.
    EXPECT_EQ(w.manager().templates().tl_completedSendCountForConfig(*config), 0) << "the sequence stays";
    EXPECT_FALSE(w.manager().sentMarks().tl_isPayloadSentTodayForConfig(*config))
        << "the day's send is still due";
    EXPECT_EQ(w.manager().configs().getAllConfigs()[0]->message(), "早安");
  }
  {
    SCOPED_TRACE("an image-only configuration");
    ChatMenuWorld w;
    TalvoConfigRef config = w.engine.add(2001, TalvoPayloadModeImage);
    // Counted before the tap, so the check measures what the test send adds.
    size_t images = w.engine.count(2001, simhost::MessageType::Image);
    w.press(kChat, "你好");
    w.tap("测试发送");
    w.settle(10);
    EXPECT_EQ(w.engine.count(2001, simhost::MessageType::Image), images + 1);
    EXPECT_FALSE(w.manager().sentMarks().tl_configHasLocalSentMarkToday(config.get()))
        << "the test's image is not the day's";
  }
}

// The line of the day is the one the day's send sends: the marker does not pick another one.
TEST(ChatMenu, TestSendOfADailyLineIsTheDaysLine) {
  ChatMenuWorld w;
  // Five lines, so that a wrong choice is unlikely to match the right one by chance.
  TalvoConfigRef config = w.engine.add(2001, TalvoPayloadModeText, "早安\n午安\n晚安\n夜安\n周安");
  config->setTextMode(TalvoTextModeDailyLine);
  w.manager().configs().addTalvoConfig(config);
  // Resolved from the stored configuration before the test send, as the day's send would resolve
  // it.
  std::string day = w.manager().templates().resolvedMessageForConfig(*config);
  w.press(kChat, "你好");
  w.tap("测试发送");
  w.settle(5);
  EXPECT_EQ(w.engine.messagesWith(2001).back().content.at("text"), Value("[测试消息] " + day));
}

// The bubble's test send is the peer's own daily message, only marked: its text mode, sequence start and
// date format hold as in the day's send, so a daily-line configuration sends one of its lines, not all.
TEST(ChatMenu, TestSendKeepsThePeersTemplateSettings) {
  struct Case {
    const char* name;
    const char* message;
    int64_t textMode;
    int64_t sequenceStart;
    const char* dateTimeFormat;
    // Whichever of these arrives is accepted, as the line chosen depends on the day. Both lines in
    // one message would match neither. Empty means the text is worked out while the test runs.
    std::vector<std::string> allowed;
  };
  const Case cases[] = {
      {"sequence start", "第{n}天", 0, 100, nullptr, {"[测试消息] 第100天"}},
      {"daily line",
       "早安\n午安",
       TalvoTextModeDailyLine,
       1,
       nullptr,
       {"[测试消息] 早安", "[测试消息] 午安"}},
      {"date format", "{datetime}", 0, 1, "yyyy", {}},  // the year alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChatMenuWorld w;
    TalvoConfigRef config = w.engine.add(2001, TalvoPayloadModeText, c.message);
    // These settings replace what the helper gave the configuration, which is then passed to the
    // store again. With a start of 100 and nothing sent yet, "第{n}天" becomes "第100天".
    config->setTextMode(c.textMode);
    config->setSequenceStart(c.sequenceStart);
    if (c.dateTimeFormat) config->setDateTimeFormat(std::string(c.dateTimeFormat));
    w.manager().configs().addTalvoConfig(config);
    w.press(kChat, "你好");
    w.tap("测试发送");
    w.settle(5);
    std::vector<std::string> allowed = c.allowed;
    // The date format "yyyy" leaves just the year, the first four characters of the day string,
    // which follows the current clock and so cannot stand in the table.
    if (allowed.empty())
      allowed.push_back("[测试消息] " + foundation::dayString(foundation::now()).substr(0, 4));
    std::string sent = w.engine.messagesWith(2001).back().content.at("text").stringOr("");
    EXPECT_TRUE(std::find(allowed.begin(), allowed.end(), sent) != allowed.end()) << sent;
  }
}

}  // namespace
