/*
 * Drives the friend picker through a simulated window and clock, and checks what its rows,
 * buttons, notifications and stored data show afterwards. A test builds friend records, presents
 * the picker in store or callback mode, types and taps by visible text, and compares the rows read
 * back from the table. The fixture owns the window and collects the two picker notifications as
 * text in notes, so an empty list proves that neither was posted. The hide, avatar loads and
 * toasts run on the simulated clock, so a test has to advance it before it can see their result.
 */
#include "friends/mutual_friends_selection_view.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "friends/friends_testing.h"
#include "friends/pending_selection.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/notification_center.h"
#include "platform/uikit/application.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/view_driver.h"
#include "platform/uikit/window_driver.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"
#include "ui/toast.h"

namespace {

using objc::Value;

// The field order matters because the tests fill this by position: setting an avatar means also
// writing the days, the added flag and the custom id before it. The defaults describe a friend
// with no spark days, not yet added and without an avatar.
struct Person {
  const char* uid;
  const char* name;
  int64_t days = 0;
  bool added = false;
  const char* customId = "";
  const char* avatar = "";
};

// Goes through MutualFriendRecord::make, so the picker receives records with the real key set; the
// archive test compares their size with kMutualFriendRecordKeys. Both follow fields are fixed, so
// test friends differ only in what Person carries.
Value record(const Person& p) {
  MutualFriendContact c;
  c.uid = p.uid;
  c.nickname = p.name;
  c.customID = p.customId;
  c.avatarURL = p.avatar;
  c.followStatus = 2;
  c.followerStatus = 1;
  return Value(MutualFriendRecord::make(c, p.added, p.days));
}

objc::Array records(std::initializer_list<Person> people) {
  objc::Array out;
  for (const Person& p : people) out.push_back(record(p));
  return out;
}

// Five friends: two sparks (阿强 30 days, 小美 3 days), 小明 (Douyin id "XM_douyin") already added, and two
// others.
objc::Array fiveFriends() {
  // The input order deliberately differs from the display order, which is 2004, 2002, 2001, 2005,
  // 2003. 小明 has 1 spark day but is listed with the others, so a nonzero day count alone does not
  // put a friend in the spark section.
  return records({{"2001", "小明", 1, true, "XM_douyin"},
                  {"2002", "小美", 3},
                  {"2003", "bob"},
                  {"2004", "阿强", 30},
                  {"2005", "Alice"}});
}

class PickerTest : public ::testing::Test, protected friends_testing::Friends {
 protected:
  // The window has to be installed before a test presents a picker, since presenting without one
  // returns null. Recording also starts here, so notes covers the whole test.
  PickerTest() : window(uikit::installMainWindow()) {
    friends_testing::recordNotifications(
        {TLMutualFriendsDataStoredNotification, TLMutualFriendsDidCancelNotification}, notes);
  }

  // The rows' titles, section by section, after the section's title.
  std::vector<std::string> rows(MutualFriendsSelectionView& picker) {
    // Flattens the table into one list, with section titles in brackets, so a single comparison
    // checks the sections, the rows and their order. A section without rows still adds its title.
    std::vector<std::string> out;
    uikit::UITableView& table = *picker.tableView;
    for (long s = 0; s < table.numberOfSections(); ++s) {
      out.push_back("[" + table.headerView(s)->textLabel()->text + "]");
      for (long r = 0; r < table.numberOfRows(s); ++r)
        out.push_back(table.cellForRow({s, r})->textLabel()->text);
    }
    return out;
  }

  bool tapText(const std::string& text) { return screen.tap(text); }

  // Searches only the visible cells, so a row hidden by the search gives false, as does an unknown
  // title. The title must match exactly, including the flame before it or the check mark after it.
  bool tapRow(MutualFriendsSelectionView& picker, const std::string& title) {
    for (const uikit::TableViewCellRef& cell : picker.tableView->visibleCells())
      if (cell->textLabel()->text == title) return uikit::tap(cell);
    return false;
  }

  // Must stay declared before screen, whose initializer uses it: members are initialized in
  // declaration order.
  uikit::WindowRef window;
  uikit::WindowDriver screen{window, sim()};
  std::vector<std::string> notes;
};

TEST_F(PickerTest, TitleSectionsAndOrder) {
  auto picker = MutualFriendsSelectionView::presentWithFriends(fiveFriends());
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->titleLabel->text, "选择互关好友 (5 · 🔥2)");
  EXPECT_EQ(rows(*picker), (std::vector<std::string>{"[🔥 火花好友]", "🔥 阿强", "🔥 小美", "[其他互关好友]",
                                                     "小明 ✓", "Alice", "bob"}));
  EXPECT_EQ(picker->tableView->cellForRow({0, 0})->detailTextLabel()->text, "火花 30 天");
  EXPECT_EQ(picker->tableView->cellForRow({1, 0})->detailTextLabel()->text, "XM_douyin · 已添加");

  // A search that finds only sparks leaves their one section.
  uikit::typeText(picker->searchBar, "阿");
  EXPECT_EQ(rows(*picker), (std::vector<std::string>{"[🔥 火花好友]", "🔥 阿强"}));
  // Takes the first picker out at once, without the timed hide, before the second one is
  // presented.
  picker->removeFromSuperview();

  // The names go in as e to a and must come out as a to e, which shows the sorting by name.
  // Without sparks the title drops the flame count and the single section has the plain heading.
  auto plain = MutualFriendsSelectionView::presentWithFriends(
      records({{"1", "e"}, {"2", "d"}, {"3", "c"}, {"4", "b"}, {"5", "a"}}));
  EXPECT_EQ(plain->titleLabel->text, "选择互关好友 (5)");
  EXPECT_EQ(rows(*plain), (std::vector<std::string>{"[互关好友]", "a", "b", "c", "d", "e"}));
}

TEST_F(PickerTest, SearchByNameOrSubtitleIgnoringCase) {
  auto picker = MutualFriendsSelectionView::presentWithFriends(fiveFriends());
  // The cases cover a name in another letter case, a match on the custom id shown in the subtitle,
  // a match in both sections, and no match, which still leaves one heading with no rows.
  struct Case {
    std::string text;
    std::vector<std::string> rows;
  } cases[] = {{"ALI", {"[互关好友]", "Alice"}},
               {"xm_", {"[互关好友]", "小明 ✓"}},
               {"小", {"[🔥 火花好友]", "🔥 小美", "[其他互关好友]", "小明 ✓"}},
               {"nobody", {"[互关好友]"}}};
  for (const Case& c : cases) {
    uikit::typeText(picker->searchBar, c.text);
    EXPECT_EQ(rows(*picker), c.rows) << c.text;
  }
  picker->searchBar->clickCancelButton();
  EXPECT_EQ(picker->searchBar->text(), "");
  // Two section headings plus five friends, so the cancel button has cleared the filter as well as
  // the text.
  EXPECT_EQ(rows(*picker).size(), 7u);
}

TEST_F(PickerTest, SelectAllNoneAndRowTaps) {
  auto picker = MutualFriendsSelectionView::presentWithFriends(fiveFriends());
  EXPECT_EQ(picker->addButton->currentTitle(), "添加选中") << "the base title until the first change";
  EXPECT_TRUE(picker->addButton->enabled);

  // Typing refreshes the button state: nothing is picked yet, so the button that started enabled
  // is now disabled and dimmed.
  uikit::typeText(picker->searchBar, "bob");
  EXPECT_FALSE(picker->addButton->enabled);
  EXPECT_EQ(picker->addButton->alpha, 0.5);
  ASSERT_TRUE(tapText("全选"));
  // Those the search hides are picked too; the friend already added is not.
  EXPECT_EQ(picker->addButton->currentTitle(), "添加选中 (4)");
  EXPECT_TRUE(picker->addButton->enabled);
  EXPECT_EQ(picker->addButton->alpha, 1);
  // The search still shows only bob, so he is row 0 of section 0 here.
  const uikit::TableViewCellRef& bob = picker->tableView->cellForRow({0, 0});
  EXPECT_EQ(bob->accessoryType, uikit::CellAccessoryType::Checkmark);
  EXPECT_TRUE(bob->backgroundColor->sameAs(*uikit::UIColor::systemBlue()));

  // The search has to be cleared first, because tapRow finds only rows the table shows.
  picker->searchBar->clickCancelButton();
  ASSERT_TRUE(tapRow(*picker, "小明 ✓"));
  EXPECT_EQ(picker->addButton->currentTitle(), "添加选中 (4)") << "an added friend's row ignores the tap";
  // A tap toggles the row. Select all had picked 阿强, so this unpicks him and the count goes from 4
  // to 3.
  ASSERT_TRUE(tapRow(*picker, "🔥 阿强"));
  EXPECT_EQ(picker->addButton->currentTitle(), "添加选中 (3)");
  EXPECT_EQ(picker->tableView->cellForRow({0, 0})->accessoryType, uikit::CellAccessoryType::None);
  ASSERT_TRUE(tapText("全不选"));
  EXPECT_EQ(picker->addButton->currentTitle(), "添加选中");
  EXPECT_FALSE(picker->addButton->enabled);
}

TEST_F(PickerTest, StoreModeHandsOverAnArchiveOfThePick) {
  auto picker = MutualFriendsSelectionView::presentWithFriends(fiveFriends());
  // The tap order is 2004, 2003, 2005, unlike the display order, so the uid check further down can
  // tell the two apart.
  for (const char* row : {"🔥 阿强", "bob", "Alice"}) ASSERT_TRUE(tapRow(*picker, row)) << row;
  ASSERT_TRUE(tapText("添加选中 (3)"));
  // The note is there before the clock moves, so the pick is handed over at the tap and not at the
  // end of the hide.
  EXPECT_EQ(notes, std::vector<std::string>{"MutualFriendsDataStored 3"});

  Value data = TalvoSettingsStore::sharedStore().dataForKey(TalvoSettingsKeyPendingMutualFriends);
  ASSERT_TRUE(data.asData());
  // Decoding is limited to these four classes, so a record value of another class would make it
  // fail.
  foundation::Result<Value> root = foundation::KeyedUnarchiver::unarchive(
      *data.asData(), {"NSArray", "NSDictionary", "NSString", "NSNumber"});
  ASSERT_TRUE(root.ok());
  const objc::Array* list = root.value().asArray();
  ASSERT_TRUE(list);
  std::vector<std::string> uids;
  for (const Value& r : *list) {
    uids.push_back(*r["uid"].asString());
    EXPECT_EQ(r["selected"].asBool(), std::optional<bool>(true));
    EXPECT_EQ(r.asDictionary()->size(), kMutualFriendRecordKeys.size());
  }
  EXPECT_EQ(uids, (std::vector<std::string>{"2004", "2005", "2003"})) << "in display order";

  // The engine takes it from there.
  EXPECT_EQ(PendingMutualFriendsSelection::decodeSelection(data)->size(), 3u);
  EXPECT_TRUE(picker->window());
  // The clock moves by exactly the hide time: the picker is still in the window before this and
  // gone after it.
  sim().advanceBy(MutualFriendsSelectionView::kHideDuration);
  EXPECT_FALSE(picker->window()) << "removed once hidden";
}

TEST_F(PickerTest, StoreModeWithNothingPickedRestoresThePanel) {
  auto picker = MutualFriendsSelectionView::presentWithFriends(fiveFriends());
  // This tap works with nothing picked because the add button starts enabled in store mode and is
  // disabled only by a later state update.
  ASSERT_TRUE(tapText("添加选中"));
  EXPECT_EQ(notes, std::vector<std::string>{"MutualFriendsDidCancel"});
  EXPECT_TRUE(TalvoSettingsStore::sharedStore().dataForKey(TalvoSettingsKeyPendingMutualFriends).isNil());
}

// A pick holding a value a keyed archive cannot take (a geometry value the host put in a record) cannot
// be handed over: an error toast, nothing stored, and the cancel that brings the opening screen back.
TEST_F(PickerTest, StoreModePickThatCannotBeArchivedRestoresThePanel) {
  objc::Array friends = fiveFriends();
  // A copy of Alice's record, the one tapped below, so the value that cannot be archived is part
  // of the pick. Left unpicked, it would not reach the archive.
  objc::Dictionary odd = *friends[4].asDictionary();
  odd.insert_or_assign("frame", Value(objc::Rect{}));
  friends[4] = Value(std::move(odd));
  auto picker = MutualFriendsSelectionView::presentWithFriends(friends);
  ASSERT_TRUE(tapRow(*picker, "Alice"));
  ASSERT_TRUE(tapText("添加选中 (1)"));
  EXPECT_EQ(notes, std::vector<std::string>{"MutualFriendsDidCancel"});
  EXPECT_TRUE(TalvoSettingsStore::sharedStore().dataForKey(TalvoSettingsKeyPendingMutualFriends).isNil());
  // The notification is checked before any time passes, while the toast text is looked up only
  // after its entrance has run.
  sim().advanceBy(TalvoToast::kEntranceDuration);
  EXPECT_TRUE(uikit::findViewWithText(window, "保存选中的好友失败，请重新选择"));
  sim().advanceBy(MutualFriendsSelectionView::kHideDuration);
  EXPECT_FALSE(picker->window());
}

TEST_F(PickerTest, CallbackModeStartsFromThePreselection) {
  std::vector<std::vector<std::string>> confirmed;
  auto collect = [&confirmed](const objc::Array& picked) {
    std::vector<std::string> uids;
    for (const Value& r : picked) uids.push_back(*r["uid"].asString());
    confirmed.push_back(uids);
  };
  // Only two entries count: the text 2001 and the number 2005, which matches the uid text "2005".
  // The dictionary, the empty text and the unknown 9999 pick nobody, hence the 2 in the button
  // title.
  Value ids(objc::Array{Value("2001"), Value(2005), Value(objc::Dictionary{}), Value(""), Value("9999")});
  auto picker = MutualFriendsSelectionView::presentWithFriends(fiveFriends(), ids, collect);
  EXPECT_EQ(picker->addButton->currentTitle(), "保存选中 (2)") << "the added friend can be picked here";
  // The title has no check mark, because callback mode ignores that 小明 is already added.
  EXPECT_EQ(picker->tableView->cellForRow({1, 0})->textLabel()->text, "小明");
  ASSERT_TRUE(tapText("保存选中 (2)"));
  EXPECT_EQ(confirmed, (std::vector<std::vector<std::string>>{{"2001", "2005"}}));
  EXPECT_TRUE(notes.empty());
  // Lets the first picker finish hiding, so the cancel tap below reaches the second one.
  sim().advanceBy(MutualFriendsSelectionView::kHideDuration);

  auto none =
      MutualFriendsSelectionView::presentWithFriends(fiveFriends(), Value(objc::Array{Value("7")}), collect);
  // An unknown uid leaves the count at zero, and in this mode the button is then disabled from the
  // start, unlike in store mode.
  EXPECT_EQ(none->addButton->currentTitle(), "保存选中");
  EXPECT_FALSE(none->addButton->enabled);
  ASSERT_TRUE(tapText("取消"));
  EXPECT_EQ(notes, std::vector<std::string>{"MutualFriendsDidCancel"});
  EXPECT_EQ(confirmed.size(), 1u) << "cancel does not call back";
}

TEST_F(PickerTest, TapsDuringTheHideAreIgnored) {
  int calls = 0;
  auto picker = MutualFriendsSelectionView::presentWithFriends(
      fiveFriends(), Value(objc::Array{Value("2003")}), [&calls](const objc::Array&) { ++calls; });
  // The methods are called directly, so the check cannot depend on the window holding back
  // touches. The first call starts the hide and the other three must do nothing: one callback, no
  // cancel notification, and a title still at 1 after select all.
  picker->addButtonTapped();
  picker->addButtonTapped();
  picker->cancelButtonTapped();
  picker->selectAllButtonTapped();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(picker->addButton->currentTitle(), "保存选中 (1)");
}

TEST_F(PickerTest, NothingWithoutFriends) {
  EXPECT_FALSE(MutualFriendsSelectionView::presentWithFriends({}));
  EXPECT_FALSE(MutualFriendsSelectionView::presentWithFriends({}, Value(), [](const objc::Array&) {}));
  // A null result alone would not show that nothing was left on screen, so the window is searched
  // for a cancel button too.
  EXPECT_TRUE(uikit::tappableViewsWithText(window, "取消").empty());
}

// Uses a plain TEST because the PickerTest fixture installs a main window, which is what has to be
// absent here.
TEST(PickerWithoutWindow, NothingIsShown) {
  friends_testing::Friends world;
  EXPECT_FALSE(MutualFriendsSelectionView::presentWithFriends(fiveFriends()));
}

TEST_F(PickerTest, ReusedRowShowsItsOwnAvatar) {
  // Set before the picker is presented, so it applies from the first row's load. At 2 seconds the
  // slow avatar finishes long after the searches below have reloaded the table.
  host.world().avatarLoadSeconds = [](const std::string& url) { return url == "slow.jpg" ? 2.0 : 0.1; };
  auto picker =
      MutualFriendsSelectionView::presentWithFriends(records({{"2001", "aa", 0, false, "", "slow.jpg"},
                                                              {"2002", "ab", 0, false, "", ""},
                                                              {"2003", "c", 0, false, "", "fast.jpg"}}));
  auto avatarOf = [&](long row) {
    auto view = std::dynamic_pointer_cast<uikit::UIImageView>(
        picker->tableView->cellForRow({0, row})->contentView()->viewWithTag(
            MutualFriendsSelectionView::kAvatarTag));
    return view && view->image ? view->image->description() : std::string("none");
  };
  EXPECT_EQ(std::string(objc::classOf(
                            uikit::toValue(picker->tableView->cellForRow({0, 0})->contentView()->viewWithTag(
                                MutualFriendsSelectionView::kAvatarTag)))
                            ->name()),
            "BDImageView");
  // The rows are reloaded while the slow load of the first row's cell is under way.
  uikit::typeText(picker->searchBar, "a");
  uikit::typeText(picker->searchBar, "ab");
  // Three seconds is past the 2-second load, so a late slow.jpg would have landed on row 0 by now
  // if it had not been superseded.
  sim().advanceBy(3);
  EXPECT_EQ(avatarOf(0), "symbol person.circle.fill") << "ab has no avatar of its own";
  uikit::typeText(picker->searchBar, "c");
  sim().advanceBy(3);
  EXPECT_EQ(avatarOf(0), "symbol avatar:fast.jpg");
}

TEST_F(PickerTest, PlainImageViewWithoutTheHostsOne) {
  // Removed before the picker builds its rows, so they have to do with a plain image view. It
  // shows the tinted person symbol although the record has an avatar address.
  host.removeClass("BDImageView");
  auto picker =
      MutualFriendsSelectionView::presentWithFriends(records({{"2001", "a", 0, false, "", "x.jpg"}}));
  auto view = std::dynamic_pointer_cast<uikit::UIImageView>(
      picker->tableView->cellForRow({0, 0})->contentView()->viewWithTag(
          MutualFriendsSelectionView::kAvatarTag));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->image->description(), "symbol person.circle.fill");
  EXPECT_TRUE(view->tintColor->sameAs(*uikit::UIColor::systemBlue()));
}

TEST_F(PickerTest, DefaultAddMessage) {
  struct Case {
    std::optional<std::string> stored;
    std::string answer;
  } cases[] = {{std::nullopt, "🔥"}, {"", "🔥"}, {"  \n", "🔥"}, {"早安", "早安"}};
  // The last case leaves 早安 stored, and the next loop relies on it to show that a missing or blank
  // message changes nothing.
  for (const Case& c : cases) {
    TalvoSettingsStore::sharedStore().setString(c.stored, TalvoSettingsKeyMutualFriendsDefaultMessage);
    EXPECT_EQ(MutualFriendsSelectionView::getDefaultAddMessage(), c.answer) << c.stored.value_or("nil");
  }
  for (std::optional<std::string> ignored :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>(" \t")}) {
    MutualFriendsSelectionView::setDefaultAddMessage(ignored);
    EXPECT_EQ(MutualFriendsSelectionView::getDefaultAddMessage(), "早安");
  }
  MutualFriendsSelectionView::setDefaultAddMessage("晚安");
  EXPECT_EQ(MutualFriendsSelectionView::getDefaultAddMessage(), "晚安");
}

TEST_F(PickerTest, DefaultMessageDialog) {
  auto picker = MutualFriendsSelectionView::presentWithFriends(fiveFriends());
  // The cases build on each other: the first stores 晚安, and the two blank ones must leave it in
  // place and show no toast.
  struct Case {
    std::string typed;
    std::string stored;
    bool toast;
  } cases[] = {{"晚安", "晚安", true}, {"", "晚安", false}, {"   ", "晚安", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ASSERT_TRUE(tapText("⚙️"));
    sim().advanceBy(1);
    // The picker itself counts as an open dialog, so the message dialog is the second and the last
    // in the list.
    ASSERT_EQ(uikit::openDialogs().size(), 2u);
    EXPECT_EQ(uikit::openDialogs().back().title, "设置默认消息");
    // The field is found by its content, the current default: the flame in the first round, 晚安 in
    // the next two.
    uikit::ViewRef field = uikit::findTextInput(window, MutualFriendsSelectionView::getDefaultAddMessage());
    ASSERT_TRUE(field) << "the current message to start from";
    ASSERT_TRUE(uikit::typeText(field, c.typed));
    ASSERT_TRUE(tapText("确定"));
    sim().advanceBy(1);
    EXPECT_EQ(MutualFriendsSelectionView::getDefaultAddMessage(), c.stored);
    EXPECT_EQ(uikit::findViewWithText(window, "默认消息已设置为：晚安") != nullptr, c.toast);
    // Gives the toast time to leave. Otherwise the first case's toast could still be found in the
    // blank cases, which expect none.
    sim().advanceBy(5);
  }
}

}  // namespace
