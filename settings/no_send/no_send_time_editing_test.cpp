/*
 * Tests the window editing functions against the shared settings store, comparing the stored list
 * as JSON text after the changes. The send guard's noSendWindowApplies is asked about the same
 * windows, so that what the editor stores and shows agrees with what the guard does. The last test
 * also passes each window through the backup reader.
 */
#include "settings/no_send/no_send_time_editing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/no_send_windows.h"
#include "platform/foundation/json.h"
#include "platform/process.h"
#include "settings/backup/settings_backup.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace {

using objc::Value;

// Gives a test its process and the shared store. Members are initialized in declaration order, so
// the process exists before sharedStore() is called.
struct WindowsFixture {
  platform::Process process;
  TalvoSettingsStore& store = TalvoSettingsStore::sharedStore();
  // The stored windows as compact JSON with sorted keys, or "none".
  std::string stored() {
    Value windows = store.arrayForKey(TalvoSettingsKeyNoSendTimes);
    // Sorted keys make the text independent of the order in which a window's keys were set, so it
    // can be compared as a literal.
    return windows.isNil() ? "none" : foundation::writeJson(windows, {.sortedKeys = true}).value();
  }
};

// Every case starts from one disabled window, 12 to 13. A refusal must leave exactly that list,
// and a success must append to it.
TEST(NoSendTimeEditing, AddingChecksTheHoursAndRefusesADuplicate) {
  struct Case {
    const char* name;
    std::optional<std::string> start, end;
    std::optional<std::string_view> error;
    const char* stored;
  };
  const char* kDisabled = R"([{"enabled":false,"endHour":13,"startHour":12}])";
  const Case cases[] = {
      {"across midnight", "22", "7", std::nullopt,
       R"([{"enabled":false,"endHour":13,"startHour":12},{"enabled":true,"endHour":7,"startHour":22}])"},
      {"missing start counts as 0", std::nullopt, "6", std::nullopt,
       R"([{"enabled":false,"endHour":13,"startHour":12},{"enabled":true,"endHour":6,"startHour":0}])"},
      {"same hours", "7", "7", tl::kNoSendTimeAddRefused, kDisabled},
      {"hour 24", "24", "1", tl::kNoSendTimeAddRefused, kDisabled},
      {"negative", "-1", "5", tl::kNoSendTimeAddRefused, kDisabled},
      {"a disabled window counts as existing", "12", "13", tl::kNoSendTimeDuplicate, kDisabled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case, with the list set again below, keeps one case's added window
    // out of the next.
    WindowsFixture f;
    f.store.setArray(Value::array({Value{{"startHour", 12}, {"endHour", 13}, {"enabled", false}}}),
                     TalvoSettingsKeyNoSendTimes);
    std::optional<std::string> error = tl::addNoSendTime(f.store, c.start, c.end);
    EXPECT_EQ(error, c.error ? std::optional<std::string>(*c.error) : std::nullopt);
    EXPECT_EQ(f.stored(), c.stored);
  }
}

// The steps build on each other: the first four edits must leave the list as it was, and only the
// fifth moves window 0 to 1-3. The "note" key shows that an edit touches nothing but the hours.
TEST(NoSendTimeEditing, EditKeepsThePlaceAndOtherKeysAndTheGuardAppliesTheResult) {
  WindowsFixture f;
  f.store.setArray(Value::array({Value{{"startHour", 22}, {"endHour", 7}, {"enabled", true}, {"note", "夜"}},
                                 Value{{"startHour", 12}, {"endHour", 13}}}),
                   TalvoSettingsKeyNoSendTimes);
  EXPECT_EQ(tl::editNoSendTime(f.store, 0, "22", "7"), std::nullopt) << "its own hours";
  // 12 to 13 belongs to window 1, so window 0 may not take it.
  EXPECT_EQ(tl::editNoSendTime(f.store, 0, "12", "13"), std::string(tl::kNoSendTimeDuplicate));
  EXPECT_EQ(tl::editNoSendTime(f.store, 0, std::nullopt, "3"), std::string(tl::kNoSendTimeEditRefused));
  // Index 5 is past the two windows: nothing is stored, yet no error text comes back either.
  EXPECT_EQ(tl::editNoSendTime(f.store, 5, "1", "2"), std::nullopt);
  EXPECT_EQ(tl::editNoSendTime(f.store, 0, "1", "3"), std::nullopt);
  EXPECT_EQ(f.stored(),
            R"([{"enabled":true,"endHour":3,"note":"夜","startHour":1},{"endHour":13,"startHour":12}])");
  Value windows = f.store.arrayForKey(TalvoSettingsKeyNoSendTimes);
  // Hour 2 lies within the new 1-3, while 23 was covered only by the former 22-7.
  EXPECT_TRUE(tl::noSendWindowApplies(windows, 2));
  EXPECT_FALSE(tl::noSendWindowApplies(windows, 23));
  EXPECT_FALSE(tl::noSendWindowApplies(windows, 12)) << "no \"enabled\": never applies";

  // Window 1 had no "enabled" key; switching it on adds one, and the guard then applies it at 12.
  tl::setNoSendTimeEnabled(f.store, 1, true);
  EXPECT_TRUE(tl::noSendWindowApplies(f.store.arrayForKey(TalvoSettingsKeyNoSendTimes), 12));
  tl::setNoSendTimeEnabled(f.store, 0, false);
  EXPECT_FALSE(tl::noSendWindowApplies(f.store.arrayForKey(TalvoSettingsKeyNoSendTimes), 2));
  // Removing index 1 first leaves the other window at index 0 for the next call.
  tl::removeNoSendTime(f.store, 1);
  tl::removeNoSendTime(f.store, 0);
  EXPECT_EQ(f.stored(), "[]") << "the last delete leaves an empty list";
}

TEST(NoSendTimeEditing, ARowShowsOnOnlyWhatTheGuardAppliesAndARestoreReadsItTheSameWay) {
  struct Case {
    Value window;
    bool on;
    std::optional<std::string> text;
    // False for the windows that the backup reader must reject: one without an end hour, and one
    // whose flag is a list.
    bool restorable = true;
  };
  const Case cases[] = {
      {Value{{"startHour", 22}, {"endHour", 7}, {"enabled", true}}, true, "22:00 - 07:00"},
      {Value{{"startHour", 9}, {"endHour", 10}, {"enabled", false}}, false, "09:00 - 10:00"},
      {Value{{"startHour", 9}, {"endHour", 10}}, false, "09:00 - 10:00"},
      {Value{{"startHour", 1}}, false, std::nullopt, false},
      // Flags written as numbers or texts (migrated or seeded) read as the settings store reads them.
      {Value{{"startHour", 22}, {"endHour", 7}, {"enabled", 1}}, true, "22:00 - 07:00"},
      {Value{{"startHour", 22}, {"endHour", 7}, {"enabled", 0}}, false, "22:00 - 07:00"},
      {Value{{"startHour", 9}, {"endHour", 10}, {"enabled", 0.5}}, true, "09:00 - 10:00"},
      {Value{{"startHour", 9}, {"endHour", 10}, {"enabled", "YES"}}, true, "09:00 - 10:00"},
      {Value{{"startHour", 9}, {"endHour", 10}, {"enabled", "0"}}, false, "09:00 - 10:00"},
      {Value{{"startHour", 9}, {"endHour", 10}, {"enabled", Value::array({true})}}, false, "09:00 - 10:00",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window.description());
    EXPECT_EQ(tl::noSendTimeShownOn(c.window), c.on);
    // Hours 9 and 22 are enough: the 9-10 windows can apply at the first and the 22-7 windows at
    // the second, so the guard's answer turns on the flag alone.
    EXPECT_EQ(tl::noSendTimeShownOn(c.window), tl::noSendWindowApplies(Value::array({c.window}), 9) ||
                                                   tl::noSendWindowApplies(Value::array({c.window}), 22));
    EXPECT_EQ(tl::noSendTimeRowText(c.window), c.text);

    // Exported as it is stored, the window comes back from the file unchanged.
    auto text = foundation::writeJson(Value{{"noSendTimes", Value::array({c.window})}});
    ASSERT_TRUE(text.ok());
    auto backup = tl::readSettingsBackup(*text);
    EXPECT_EQ(backup.ok(), c.restorable) << (backup.ok() ? "" : backup.error().message);
    if (backup.ok()) {
      EXPECT_EQ(Value(*backup->noSendTimes), Value::array({c.window}));
    }
  }
}

}  // namespace
