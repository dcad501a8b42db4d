/*
 * Drives the settings list as a user would, by tapping titles, typing into fields and letting the
 * simulated host's time pass, then checks both what the screen shows and what the engine's shared
 * list holds. ListWorld supplies the friends and the helpers that add configurations, open the
 * panel and read back rows or sent messages; PickWorld builds on it to stop at the point where the
 * picker is open. A test normally adds its configurations before it opens the panel, because the
 * panel loads its list when it is built. Tests about lifetime hold the panel weakly, so that their
 * own pointer does not keep it alive.
 */
#include "settings/configs/talvo_setting_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/sent_marks.h"
#include "friends/mutual_friends_selection_view.h"
#include "friends/pending_selection.h"
#include "platform/foundation/notification_center.h"
#include "platform/uikit/color.h"
#include "platform/uikit/image.h"
#include "settings/settings_testing.h"

namespace {

using settings_testing::Screens;

// The account 1001 with 小明 (2001, Douyin id "xm_douyin", remark 岚柚), 小美 (2002) and 阿强 (2003), each a
// mutual follow with a chat.
struct ListWorld : Screens {
  // The returned friend is bound by reference, so that the Douyin id set next lands on that object
  // and not on a copy. The add dialog test resolves 小明 by this id and by the remark 岚柚.
  ListWorld() {
    simhost::Friend& ming = chattingFriend(friends_testing::contact(2001, "小明", 0, "岚柚"));
    ming.customId = "xm_douyin";
    // The 5 sets her apart in the picker test: of the three friends only she is listed with 🔥,
    // which gives the "(3 · 🔥1)" in the picker's title.
    chattingFriend(friends_testing::contact(2002, "小美", 5));
    chattingFriend(friends_testing::contact(2003, "阿强"));
  }

  // Stores an enabled configuration and returns the same object that went into the list. Tests go
  // on changing it after this call, and the rows they expect depend on those changes being seen.
  // The user id is written as account:friend, for example 1001:2001. A mode other than text also
  // gets a small real JPEG saved under that id.
  TalvoConfigRef add(const std::string& userId, const std::optional<std::string>& name,
                     const std::string& message, int64_t mode = TalvoPayloadModeText) {
    TalvoConfigRef c = TalvoConfig::configWithUserId(userId, name, message, true);
    c->setPayloadMode(mode);
    if (mode != TalvoPayloadModeText) {
      std::optional<objc::Data> jpeg = uikit::UIImageJPEGRepresentation(
          *uikit::UIImage::filled(8, 6, *uikit::UIColor::rgb255(9, 90, 200)), 0.9);
      std::string file;
      // The path is set only when both the encoding and the save succeed; otherwise the
      // configuration is still added, just without an image. The mode and path are set before the
      // add, so the list receives them with it.
      if (jpeg && TalvoManager::shared().images().saveImageData(*jpeg, userId, &file))
        c->setImageRelativePath(file);
    }
    TalvoManager::shared().configs().addTalvoConfig(c);
    return c;
  }
  // Opens the panel through the public entry point and returns the newest one on screen. Returns
  // null when no panel came up, since back() on an empty vector is undefined; callers that need
  // the panel assert on it.
  std::shared_ptr<TalvoSettingView> open() {
    TalvoSettingView::showSettingView();
    wait();
    return panels().empty() ? nullptr : panels().back();
  }
  // Each row of the panel as "title | detail (switch)".
  std::vector<std::string> rows(TalvoSettingView& panel) {
    // Reads the cells the table hands out rather than the panel's configs, so a comparison covers
    // the formatting of each row as well as the reload behind it.
    std::vector<std::string> out;
    uikit::UITableView& table = *panel.tableView;
    for (long r = 0; r < table.numberOfRows(0); ++r) {
      auto cell = std::dynamic_pointer_cast<TalvoCell>(table.cellForRow({0, r}));
      out.push_back(cell->textLabel()->text + " | " + cell->detailTextLabel()->text +
                    (cell->enabledSwitch->on ? " (on)" : " (off)"));
    }
    return out;
  }
  // The texts this account sent in the chat with the peer, in the order the conversation keeps
  // them. Incoming messages and other types are left out, so an empty result means no text was
  // sent, even if an image was.
  std::vector<std::string> ownTexts(int64_t peer) {
    std::vector<std::string> out;
    for (const simhost::Message& m : host.world().conversationWith(peer).messages)
      if (m.sender == friends_testing::kMe && m.type == simhost::MessageType::Text)
        out.push_back(m.content.at("text").stringOr());
    return out;
  }
  size_t ownImages(int64_t peer) {
    size_t n = 0;
    // Both comparisons bind tighter than the +=, so each message adds 1 only when it is an own
    // image, and 0 otherwise.
    for (const simhost::Message& m : host.world().conversationWith(peer).messages)
      n += m.sender == friends_testing::kMe && m.type == simhost::MessageType::Image;
    return n;
  }
};

// One row for each shape the detail line can take here. A missing name falls back to the user id,
// {yyyy} turns the message into a template resolved to the host's year 2027, and the daily line
// mode shows today's pick without its "2. " numbering. The ids 2004 to 2007 have no chat in the
// host, which a row does not need.
TEST(ConfigurationList, RowsShowTheNameAndTheDetailByPayloadAndTextMode) {
  ListWorld w;
  w.add("1001:2001", "小明", "早安");
  w.add("1001:2002", std::nullopt, "今天是{yyyy}年");
  w.add("1001:2003", "阿强", "1. 早\n2. 午", TalvoPayloadModeText)->setTextMode(TalvoTextModeDailyLine);
  w.add("1001:2004", "图", "看图", TalvoPayloadModeImage);
  w.add("1001:2005", "图文", "看这个", TalvoPayloadModeTextThenImage);
  // An image can be missing in two ways, and both must read 未选图: here the path is cleared, while
  // the last configuration keeps a path, gone.jpg, that the test never saved.
  TalvoConfigRef noImage = w.add("1001:2006", "缺图", "", TalvoPayloadModeImage);
  noImage->setImageRelativePath(std::nullopt);
  w.add("1001:2007", "缺图文", "嗨", TalvoPayloadModeTextThenImage)->setImageRelativePath("gone.jpg");
  // Index 0 is 小明, the first one added. It is disabled before the panel opens, so its row has to
  // start as off.
  TalvoManager::shared().configs().getAllConfigs()[0]->setEnabled(false);
  std::shared_ptr<TalvoSettingView> panel = w.open();
  ASSERT_TRUE(panel);
  EXPECT_EQ(w.rows(*panel), (std::vector<std::string>{
                                "小明 | 早安 (off)",
                                "1001:2002 | 模板 · 今日：今天是2027年 (on)",
                                "阿强 | 每日随机 · 今日：午 (on)",
                                "图 | 仅图片 (on)",
                                "图文 | 文字+图片 · 看这个 (on)",
                                "缺图 | 仅图片（未选图） (on)",
                                "缺图文 | 文字+图片（未选图） · 嗨 (on)",
                            }));
}

// Each id form the add dialog's message names, typed into the dialog: the engine resolves it and the list
// shows the new enabled configuration; a form that names no chat of the host shows the engine's error.
TEST(ConfigurationList, AddByTypedInputInEachIdForm) {
  struct Case {
    const char* form;
    const char* typed;
    const char* name;
    std::optional<std::string> storedId;  // none: refused
    const char* toast;
  };
  // Whatever form is typed, the stored id is account:friend: 0:1:1001:2003 is kept as 1001:2003,
  // and the nickname 小美 as 1001:2002. An empty storedId marks the input that must leave the list
  // empty.
  const Case cases[] = {
      {"user id", "2001", "", "1001:2001", "配置添加成功"},
      {"Douyin id", "xm_douyin", "", "1001:2001", "配置添加成功"},
      {"nickname", "小美", "", "1001:2002", "配置添加成功"},
      {"remark", "岚柚", "", "1001:2001", "配置添加成功"},
      {"full conversation id", "0:1:1001:2003", "阿强哥", "1001:2003", "配置添加成功"},
      {"short conversation id", "1001:2002", "", "1001:2002", "配置添加成功"},
      {"group id", "987654321", "", std::nullopt, "无法找到该用户的会话，请检查用户信息是否正确"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    // A fresh world for each form, so that the count of one below can only come from this form's
    // add.
    ListWorld w;
    std::shared_ptr<TalvoSettingView> panel = w.open();
    ASSERT_TRUE(w.tap("添加配置"));
    ASSERT_TRUE(w.shows("添加塔沃配置"));
    ASSERT_TRUE(w.type("用户ID/抖音号/昵称/备注名/会话ID", c.typed));
    ASSERT_TRUE(w.type("用户名（显示用）", c.name));
    ASSERT_TRUE(w.type("消息内容", "早安"));
    ASSERT_TRUE(w.tap("添加"));
    EXPECT_TRUE(w.shows("正在智能识别用户信息，请稍候..."));
    // The lookup answers later than the tap, so the progress text is checked at once and the list
    // only after this wait.
    w.wait(25);
    std::vector<TalvoConfigRef> all = TalvoManager::shared().configs().getAllConfigs();
    // Leaves before all[0] is read, as a refused input has no entry to look at.
    if (!c.storedId) {
      EXPECT_TRUE(all.empty());
      continue;
    }
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->userId(), c.storedId);
    EXPECT_EQ(all[0]->message(), "早安");
    EXPECT_TRUE(all[0]->enabled());
    ASSERT_EQ(panel->tableView->numberOfRows(0), 1) << "the list reloaded";
  }
}

// Each round leaves the named field blank and types into the other one, so each half of the check
// is tested on its own.
TEST(ConfigurationList, AddRefusesAnEmptyUserOrMessage) {
  for (const char* empty : {"user", "message"}) {
    SCOPED_TRACE(empty);
    ListWorld w;
    w.open();
    ASSERT_TRUE(w.tap("添加配置"));
    ASSERT_TRUE(
        w.type(std::string(empty) == "user" ? "消息内容" : "用户ID/抖音号/昵称/备注名/会话ID", "2001"));
    ASSERT_TRUE(w.tap("添加"));
    EXPECT_TRUE(w.shows("请填写用户信息和消息内容"));
    EXPECT_FALSE(w.shows("正在智能识别用户信息，请稍候..."));
    // As long as the wait in the successful add, so an add that started in spite of the refusal
    // would have shown up by now.
    w.wait(25);
    EXPECT_TRUE(TalvoManager::shared().configs().getAllConfigs().empty());
  }
}

// Flips the same cell's switch off and on again. The held object is compared after each flip and
// the engine's list after the first, so a switch that changed only its own look would fail.
TEST(ConfigurationList, ToggleStoresTheSwitchAtOnce) {
  ListWorld w;
  TalvoConfigRef ming = w.add("1001:2001", "小明", "早安");
  std::shared_ptr<TalvoSettingView> panel = w.open();
  auto cell = std::dynamic_pointer_cast<TalvoCell>(panel->tableView->cellForRow({0, 0}));
  ASSERT_TRUE(uikit::tap(cell->enabledSwitch));
  w.wait();
  EXPECT_FALSE(ming->enabled());
  EXPECT_TRUE(w.shows("已禁用"));
  // Stored: a new process over the same sandbox reads it back.
  EXPECT_FALSE(TalvoManager::shared().configs().getAllConfigs()[0]->enabled());
  ASSERT_TRUE(uikit::tap(cell->enabledSwitch));
  w.wait(3);
  EXPECT_TRUE(ming->enabled());
  EXPECT_TRUE(w.shows("已启用"));
}

TEST(ConfigurationList, TappingARowEditsItsMessageAndTheListShowsTheSavedEdit) {
  ListWorld w;
  TalvoConfigRef ming = w.add("1001:2001", "小明", "早安");
  std::shared_ptr<TalvoSettingView> panel = w.open();
  ASSERT_TRUE(w.tap("小明"));
  ASSERT_TRUE(w.shows("好友发送配置"));
  // The field is found by the message it already holds, whereas the add dialog's fields are found
  // by their placeholders.
  ASSERT_TRUE(w.type("早安", "晚安 {yyyy}"));
  ASSERT_TRUE(w.tap("保存"));
  EXPECT_EQ(ming->message(), "晚安 {yyyy}");
  EXPECT_EQ(TalvoManager::shared().configs().getAllConfigs()[0]->message(), "晚安 {yyyy}");
  // The store keeps the text as typed, with {yyyy} in it; only the row shows it resolved, as 晚安
  // 2027.
  EXPECT_EQ(w.rows(*panel), std::vector<std::string>{"小明 | 模板 · 今日：晚安 2027 (on)"}) << "reloaded";
  EXPECT_FALSE(w.shows("好友发送配置"));
}

// The swipe only brings up the delete button; the configuration goes when 删除 is tapped. Row 0 is
// removed, so the survivor 1001:2002 moves up to index 0 in both the list and the table.
TEST(ConfigurationList, SwipeDeleteRemovesOnlyThatUsersConfiguration) {
  ListWorld w;
  w.add("1001:2001", "小明", "早安");
  w.add("1001:2002", "小美", "晚安");
  std::shared_ptr<TalvoSettingView> panel = w.open();
  ASSERT_TRUE(panel->tableView->swipeToDelete({0, 0}));
  ASSERT_TRUE(w.tap("删除"));
  std::vector<TalvoConfigRef> all = TalvoManager::shared().configs().getAllConfigs();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]->userId(), "1001:2002");
  EXPECT_EQ(w.rows(*panel), std::vector<std::string>{"小美 | 晚安 (on)"});
  EXPECT_TRUE(w.shows("配置已删除"));
}

// The test send of each payload: what goes out is marked as a test (the image-only one sends no text at
// all), and nothing of the day is recorded, so the real configuration still sends on the daily check.
TEST(ConfigurationList, TestSendIsMarkedAsATestAndRecordsNothingOfTheDay) {
  struct Case {
    int64_t mode;
    std::vector<std::string> texts;
    size_t images;
  };
  const Case cases[] = {
      {TalvoPayloadModeText, {"[测试消息] 早安"}, 0},
      {TalvoPayloadModeTextThenImage, {"[测试消息] 早安"}, 1},
      {TalvoPayloadModeImage, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("payload mode " + std::to_string(c.mode));
    ListWorld w;
    // A second configuration, added first, makes the chooser matter: a send that simply took the
    // first entry would reach 小美, whose chat must stay empty.
    w.add("1001:2002", "小美", "晚安");
    TalvoConfigRef real = w.add("1001:2001", "小明", "早安", c.mode);
    w.open();
    ASSERT_TRUE(w.tap("测试发送"));
    ASSERT_TRUE(w.shows("选择测试配置"));
    EXPECT_TRUE(w.shows("小美 - 晚安"));
    ASSERT_TRUE(w.tap("小明 - 早安"));
    EXPECT_TRUE(w.shows("正在测试发送消息..."));
    // Brackets the 2.0 s report delay: the completion text must be absent at 1.5 s and present at
    // 2.5 s.
    w.wait(1.5);
    EXPECT_FALSE(w.shows("测试发送完成，请检查消息是否收到"));
    w.wait(1);
    EXPECT_TRUE(w.shows("测试发送完成，请检查消息是否收到"));
    // The extra time lets the sends themselves finish, text and image, before the messages are
    // counted.
    w.wait(10);
    EXPECT_EQ(w.ownTexts(2001), c.texts);
    EXPECT_EQ(w.ownImages(2001), c.images);
    EXPECT_TRUE(w.ownTexts(2002).empty());

    // The real object is the one that was just sent, so each query asks about that very
    // configuration. The marks, the evaluation, the stored text of the day and the send count are
    // asked separately, because a trace in one need not show in another.
    TalvoManager& engine = TalvoManager::shared();
    EXPECT_FALSE(engine.sentMarks().isMessageSentTodayForUserId(real->userId()));
    EXPECT_FALSE(engine.sentMarks().tl_configHasLocalSentMarkToday(real.get()));
    EXPECT_FALSE(engine.evaluation().tl_evaluateConfigFullySentTodayForConfig(real.get()));
    EXPECT_FALSE(
        engine.templates().tl_storedResolvedMessageForConfig(*real, SentMarks::getTodayDateString()));
    EXPECT_EQ(engine.templates().tl_completedSendCountForConfig(*real), 0);
  }
}

// The test send is the configuration's own text of the day, marked: its next sequence number, its line of the
// day, not its template resolved with the factory settings.
TEST(ConfigurationList, TestSendSendsTheDaysTextMarked) {
  struct Case {
    const char* name;
    const char* message;
    int64_t textMode;
    int64_t sequenceStart;
    std::vector<std::string> days;  // what the day's send may send
  };
  // With a start of 9, 第{n}次 has exactly one possible text, 第9次. The daily line has three
  // candidates, so the test can only require that the day's text is one of them, without its
  // number.
  const Case cases[] = {
      {"sequence start", "第{n}次", TalvoTextModeWhole, 9, {"第9次"}},
      {"daily line", "1. 早安\n2. 午安\n3. 晚安", TalvoTextModeDailyLine, 1, {"早安", "午安", "晚安"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListWorld w;
    TalvoConfigRef real = w.add("1001:2001", "小明", c.message);
    real->setTextMode(c.textMode);
    real->setSequenceStart(c.sequenceStart);
    // The text mode and the sequence start were set after add() had already handed the
    // configuration over, so it is given to the list again with them in place.
    TalvoManager::shared().configs().addTalvoConfig(real);
    // Read before the test send and compared with it afterwards. This pins the daily line to one
    // pick for the day, and shows that resolving the text does not use up a sequence number: both
    // give 第9次.
    std::string day = TalvoManager::shared().templates().resolvedMessageForConfig(*real);
    EXPECT_NE(std::find(c.days.begin(), c.days.end(), day), c.days.end()) << day;
    w.open();
    ASSERT_TRUE(w.tap("测试发送"));
    ASSERT_TRUE(w.tap(std::string("小明 - ") + c.message));
    w.wait(10);
    EXPECT_EQ(w.ownTexts(2001), std::vector<std::string>{"[测试消息] " + day});
  }
}

// With nothing to choose from, the button must answer with the hint and not open an empty chooser.
TEST(ConfigurationList, TestSendWithoutConfigurations) {
  ListWorld w;
  w.open();
  ASSERT_TRUE(w.tap("测试发送"));
  EXPECT_TRUE(w.shows("请先添加配置"));
  EXPECT_FALSE(w.shows("选择测试配置"));
}

TEST(ConfigurationList, HelpAndCloseAndThePanelGoesWithIt) {
  ListWorld w;
  // Held weakly on purpose: a shared pointer here would keep the panel alive and expired() could
  // not become true.
  std::weak_ptr<TalvoSettingView> panel = w.open();
  ASSERT_TRUE(w.tap("?"));
  EXPECT_TRUE(w.shows("使用说明"));
  ASSERT_TRUE(w.tap("知道了"));
  ASSERT_TRUE(w.tap("关闭"));
  EXPECT_FALSE(w.shows("塔沃设置"));
  EXPECT_TRUE(panel.expired()) << "freed once it left the window";
}

// --- The bulk add from the picker

struct PickWorld : ListWorld {
  // Taps the list's button and lets the directory answer: the picker is open.
  std::shared_ptr<TalvoSettingView> startPick() {
    // Returns with the picker open and the panel hidden but retained. Callers store the result in
    // a weak pointer, so from then on only the pick keeps the panel alive. The checks here are
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    std::shared_ptr<TalvoSettingView> panel = open();
    tap("选择互关好友");
    EXPECT_TRUE(shows("正在获取互关好友列表..."));
    EXPECT_TRUE(panel->isRetainedForMutualFriendsPick());
    EXPECT_FALSE(panel->superview()) << "hidden while the picker is open";
    // Covers the 0.15 s before the friends are requested as well as the directory's answer.
    wait(1);
    return panel;
  }
};

TEST(ConfigurationList, PickedFriendsAreAddedAndTheListComesBackWithThem) {
  PickWorld w;
  // 小明 is configured already and still counts among the picker's three friends; the two picked
  // ones bring the list from 1 to 3.
  w.add("1001:2001", "小明", "早安");
  std::weak_ptr<TalvoSettingView> weak = w.startPick();
  ASSERT_TRUE(w.shows("选择互关好友 (3 · 🔥1)"));
  ASSERT_TRUE(w.tap("🔥 小美"));
  ASSERT_TRUE(w.tap("阿强"));
  ASSERT_TRUE(w.tap("添加选中 (2)"));
  // Long enough for both friends to be added one way or another and for the 0.35 s re-show that
  // follows the answer.
  w.wait(30);
  std::shared_ptr<TalvoSettingView> panel = weak.lock();
  ASSERT_TRUE(panel) << "kept alive until it shows again";
  EXPECT_FALSE(panel->isRetainedForMutualFriendsPick());
  EXPECT_EQ(panel->superview(), w.window);
  EXPECT_EQ(panel->tableView->numberOfRows(0), 3);
  EXPECT_EQ(TalvoManager::shared().configs().getAllConfigs().size(), 3u);
}

TEST(ConfigurationList, CancellingThePickerBringsTheListBackAfterTheDelay) {
  PickWorld w;
  std::weak_ptr<TalvoSettingView> weak = w.startPick();
  ASSERT_TRUE(w.tap("取消"));  // the picker's
  ASSERT_TRUE(weak.lock());
  EXPECT_FALSE(weak.lock()->isRetainedForMutualFriendsPick());
  EXPECT_EQ(weak.lock()->superview(), w.window) << "0.35 s after the cancel";
  // The hidden panel itself came back; a second one opened in its place would leave the count or
  // the weak pointer wrong.
  EXPECT_EQ(w.panels().size(), 1u);
}

TEST(ConfigurationList, NoMutualFriendsBringsTheListBack) {
  // Starts from plain Screens because ListWorld's friends are all mutual follows. The flag is
  // cleared before the friend is handed to the host, which leaves the directory with nobody to
  // offer.
  Screens s;
  simhost::Friend stranger = friends_testing::contact(2009, "路人");
  stranger.mutualFollow = false;
  s.chattingFriend(stranger);
  TalvoSettingView::showSettingView();
  s.wait();
  std::weak_ptr<TalvoSettingView> weak = s.panels().back();
  ASSERT_TRUE(s.tap("选择互关好友"));
  EXPECT_TRUE(s.screen.showsSoon("没有找到互关好友", 5));  // after the toast before it
  ASSERT_TRUE(weak.lock());
  EXPECT_FALSE(weak.lock()->isRetainedForMutualFriendsPick());
  EXPECT_EQ(weak.lock()->superview(), s.window);
}

// A panel answers only its own pick: not another picker's cancel while its own picker is open, and nothing
// when it started no pick (the no-send editor's panel, or a list that did not pick).
TEST(ConfigurationList, APanelAnswersOnlyItsOwnPicker) {
  PickWorld w;
  std::weak_ptr<TalvoSettingView> picking = w.startPick();
  // Built but never shown, it observes the same notifications as the picking panel, so each post
  // below reaches both and only their own state tells them apart.
  std::shared_ptr<TalvoSettingView> idle = TalvoSettingView::init();
  // Any view that is not the panel's own picker will do, since it serves only as the sender of the
  // cancel.
  auto other = uikit::make<uikit::UIView>();
  foundation::NotificationCenter& center = foundation::NotificationCenter::defaultCenter();
  center.post(std::string(TLMutualFriendsDidCancelNotification), uikit::toValue(other));
  w.wait(1);
  ASSERT_TRUE(picking.lock());
  EXPECT_TRUE(picking.lock()->isRetainedForMutualFriendsPick()) << "another picker's cancel";
  EXPECT_FALSE(picking.lock()->superview());
  EXPECT_FALSE(idle->superview()) << "a panel that started no pick";

  center.post(std::string(TLMutualFriendsDidCancelNotification));  // the bulk add's answer
  w.wait(1);
  EXPECT_EQ(picking.lock()->superview(), w.window);
  EXPECT_FALSE(idle->superview());
  EXPECT_EQ(w.panels().size(), 1u);
}

// A re-show due after the pick shows only a panel still hidden for it: one closed in between stays closed.
TEST(ConfigurationList, ADelayedReshowShowsOnlyAPanelStillOpen) {
  PickWorld w;
  std::weak_ptr<TalvoSettingView> weak = w.startPick();
  foundation::NotificationCenter& center = foundation::NotificationCenter::defaultCenter();
  // This answer ends the pick and starts the 0.35 s delay. The close follows with no wait between,
  // so it falls inside that delay, and the wait of 1 s then runs past the moment the re-show is
  // due.
  center.post(std::string(TLMutualFriendsAddedSuccessfullyNotification));
  weak.lock()->closeButtonTapped();
  w.wait(1);
  EXPECT_FALSE(w.shows("塔沃设置"));
  EXPECT_TRUE(weak.expired()) << "released once its re-show was dropped";
}

// Kept alive for its pick by the window, not by itself: a process ending mid-pick frees the panel with it.
TEST(ConfigurationList, APanelStillPickingWhenTheAppEndsGoesWithIt) {
  // Declared outside the block so that it outlives the world. The panel is asserted alive just
  // before the block ends, so its expiry can only come from the world being torn down.
  std::weak_ptr<TalvoSettingView> weak;
  {
    PickWorld w;
    weak = w.startPick();
    ASSERT_TRUE(weak.lock());
  }
  EXPECT_TRUE(weak.expired());
}

}  // namespace
