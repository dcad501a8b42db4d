/*
 * Drives the no-send window editor through a simulated screen, by the texts and controls a user
 * would touch, and checks both the rows drawn and the list left in the settings store. The fixture
 * seeds the store, opens the editor and finds it again through its tagged table, so the tests need
 * no handle from the code that opened it. They cover row display, changes to the list, the daily
 * check's use of an edited window, closing, and a missing top screen.
 */
#include "settings/no_send/no_send_time_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/json.h"
#include "platform/uikit/color.h"
#include "settings/settings_testing.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace {

using objc::Value;

struct Editor : settings_testing::Screens {
  explicit Editor(const Value& windows = Value()) {
    // A nil argument leaves the key unset, which stored() reports as "none", while an empty list
    // would read "[]". The list is stored before the editor opens so that its first load already
    // has the rows.
    if (!windows.isNil()) TalvoSettingsStore::sharedStore().setArray(windows, TalvoSettingsKeyNoSendTimes);
    TalvoNoSendTimeView::showNoSendTimeSettingView();
    wait();
  }
  // Gives null when no table with the editor's tag is in the window. table() and rows()
  // dereference the result, so they are for use only while the editor shows.
  std::shared_ptr<TalvoNoSendTimeView> editor() {
    for (const uikit::ViewRef& v : uikit::allViews(window))
      if (auto table = std::dynamic_pointer_cast<uikit::UITableView>(v);
          table && table->tag == TalvoNoSendTimeView::kTableTag)
        return std::dynamic_pointer_cast<TalvoNoSendTimeView>(table->dataSource());
    return nullptr;
  }
  uikit::UITableView& table() { return *editor()->tableView; }
  // Each row as "text (on|off, green|red)".
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (long r = 0; r < table().numberOfRows(0); ++r) {
      uikit::TableViewCellRef cell = table().cellForRow({0, r});
      auto toggle = std::dynamic_pointer_cast<uikit::UISwitch>(cell->accessoryView());
      std::string colour = cell->backgroundColor ? cell->backgroundColor->description() : "none";
      out.push_back(cell->textLabel()->text + " (" + (toggle->on ? "on" : "off") + ", " + colour + ")");
    }
    return out;
  }
  std::string stored() {
    Value windows = TalvoSettingsStore::sharedStore().arrayForKey(TalvoSettingsKeyNoSendTimes);
    // Sorted keys give each entry one fixed spelling, "enabled", "endHour", "startHour", whatever
    // order the editor wrote them in.
    return windows.isNil() ? "none" : foundation::writeJson(windows, {.sortedKeys = true}).value();
  }
  void addWindow(const std::string& start, const std::string& end) {
    tap("添加时间段");
    type("开始小时 (0-23)", start);
    type("结束小时 (0-23)", end);
    tap("确定");
  }
};

// Leaves "enabled" out altogether, which is a different stored entry from one holding false,
// though both must show as off.
Value window(int64_t start, int64_t end) {
  return Value{{"startHour", start}, {"endHour", end}};
}
Value window(int64_t start, int64_t end, bool enabled) {
  return Value{{"startHour", start}, {"endHour", end}, {"enabled", enabled}};
}

TEST(NoSendTimeEditor, RowsShowEachWindowAndAWindowWithoutEnabledAsOff) {
  Editor e(Value::array({window(22, 7, true), window(12, 13, false), window(1, 2)}));
  ASSERT_TRUE(e.shows("不发送时间段设置"));
  EXPECT_TRUE(e.shows("在这些时间段内，即使今天没有自动发送过消息，也不会发送塔沃"));
  EXPECT_EQ(e.rows(), (std::vector<std::string>{"22:00 - 07:00 (on, systemGreen(0.1))",
                                                "12:00 - 13:00 (off, systemRed(0.1))",
                                                "01:00 - 02:00 (off, systemRed(0.1))"}));
}

// The steps build on each other: each expected list is the starting point of the next step, so
// their order matters.
TEST(NoSendTimeEditor, AddEditSwitchAndDeleteEachStoreTheWholeList) {
  Editor e(Value::array({window(12, 13, false)}));
  e.addWindow("22", "7");
  EXPECT_EQ(e.stored(),
            R"([{"enabled":false,"endHour":13,"startHour":12},{"enabled":true,"endHour":7,"startHour":22}])");
  EXPECT_EQ(e.rows().back(), "22:00 - 07:00 (on, systemGreen(0.1))");

  // Equal hours are refused, while 22 to 7 above was accepted: a start later than the end is a
  // window across midnight.
  e.addWindow("7", "7");
  EXPECT_TRUE(e.shows("请输入有效的小时数（0-23）且开始时间不能等于结束时间"));
  e.wait(3);
  // The stored 12 to 13 window is off, yet it still counts as a duplicate: the hours alone decide.
  e.addWindow("12", "13");
  EXPECT_TRUE(e.shows("该时间段已存在"));
  e.wait(3);

  // Tapping a row opens its hours for editing.
  ASSERT_TRUE(e.tap("22:00 - 07:00"));
  ASSERT_TRUE(e.shows("编辑时间段"));
  // The field is prefilled with the bare hour "22", not the row's "22:00", and type() below finds
  // the field by that text.
  EXPECT_TRUE(uikit::findTextInput(e.window, "22"));
  ASSERT_TRUE(e.type("22", "23"));
  ASSERT_TRUE(e.tap("确定"));
  // Only the start changes; the window keeps its place in the list and stays enabled.
  EXPECT_EQ(e.stored(),
            R"([{"enabled":false,"endHour":13,"startHour":12},{"enabled":true,"endHour":7,"startHour":23}])");

  // The switch of the second row turns it off and red.
  auto toggle = std::dynamic_pointer_cast<uikit::UISwitch>(e.table().cellForRow({0, 1})->accessoryView());
  ASSERT_TRUE(uikit::tap(toggle));
  e.wait();
  EXPECT_EQ(
      e.stored(),
      R"([{"enabled":false,"endHour":13,"startHour":12},{"enabled":false,"endHour":7,"startHour":23}])");
  EXPECT_EQ(e.rows().back(), "23:00 - 07:00 (off, systemRed(0.1))");

  // Row 0 is deleted twice: after the first delete the second window moves up into its place.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(e.table().swipeToDelete({0, 0}));
    ASSERT_TRUE(e.tap("删除"));
  }
  EXPECT_EQ(e.stored(), "[]") << "the last delete leaves an empty list";
  EXPECT_TRUE(e.rows().empty());
}

// A window the editor turns on holds the daily check back; switched off, the check sends.
TEST(NoSendTimeEditor, TheDailyCheckAppliesTheEditedWindows) {
  Editor e;
  e.chattingFriend(friends_testing::contact(2001, "小明"));
  TalvoManager& engine = TalvoManager::shared();
  engine.configs().addTalvoConfig(TalvoConfig::configWithUserId("1001:2001", "小明", "早安", true));
  TalvoSettingsStore::sharedStore().setBool(true, TalvoSettingsKeyEnableTalvo);
  e.addWindow("11", "14");  // around noon
  // Counts only messages sent by 1001, the account's own id and the first half of the
  // configuration's "1001:2001".
  auto sentTexts = [&] {
    size_t n = 0;
    for (const simhost::Message& m : e.host.world().conversationWith(2001).messages) n += m.sender == 1001;
    return n;
  };
  engine.tl_scheduleAutoSendCheckWithRetry();
  e.wait(120);
  EXPECT_EQ(sentTexts(), 0u) << "held back in the window";

  auto toggle = std::dynamic_pointer_cast<uikit::UISwitch>(e.table().cellForRow({0, 0})->accessoryView());
  ASSERT_TRUE(uikit::tap(toggle));
  e.wait();
  // The same check runs again and now sends, so a run held back by a window must not mark the day
  // as done.
  engine.tl_scheduleAutoSendCheckWithRetry();
  e.wait(120);
  EXPECT_EQ(sentTexts(), 1u);
}

TEST(NoSendTimeEditor, CloseRemovesTheOverlayAndReleasesTheEditor) {
  Editor e;
  // Held weakly, so that the test itself does not keep the editor alive past closing.
  std::weak_ptr<TalvoNoSendTimeView> editor = e.editor();
  ASSERT_TRUE(editor.lock());
  EXPECT_EQ(editor.lock()->superview(), e.window->rootViewController()->view()) << "over the top screen";
  ASSERT_TRUE(e.tap("关闭"));
  EXPECT_FALSE(e.shows("不发送时间段设置"));
  EXPECT_TRUE(editor.expired());
}

TEST(NoSendTimeEditor, WithoutATopScreenNothingShows) {
  settings_testing::Screens s;
  s.window->setRootViewController(nullptr);
  TalvoNoSendTimeView::showNoSendTimeSettingView();
  s.wait();
  EXPECT_FALSE(s.shows("不发送时间段设置"));
}

}  // namespace
