/*
 * Exercises the settings backup from the JSON object up to the document picker, against a
 * simulated engine with its own sandbox, clock and window. The usual path is to store settings
 * through a fixture, turn them into backup text, read and apply that text, then compare snapshots
 * of the settings. The round-trip cases compare what the engine sends and which hours it keeps
 * quiet, because the export may rewrite odd stored values. Refused files must leave both the
 * snapshot and the settings file's bytes unchanged. Tests that need two devices end the first
 * fixture before creating the second.
 */
#include "settings/backup/settings_backup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/config_list.h"
#include "engine/engine_testing.h"
#include "engine/no_send_windows.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/json.h"
#include "platform/foundation/system_log.h"
#include "platform/uikit/application.h"
#include "platform/uikit/label.h"
#include "platform/uikit/pickers.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/view_driver.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace {

using objc::Value;

// A configuration with every field set away from its default.
TalvoConfigFields fullConfig(std::string uid) {
  TalvoConfigFields f;
  f.userId = std::move(uid);
  f.username = "小明";
  // The line break and the non-ASCII text have to survive JSON writing and parsing, since the
  // round trip compares this field exactly.
  f.message = "1. 早安\n2. 午安";
  f.enabled = true;
  f.payloadMode = TalvoPayloadModeTextThenImage;
  f.textMode = TalvoTextModeDailyLine;
  f.dateCounterAnchor = "2026-01-01";
  f.sequenceStart = 7;
  f.dateTimeFormat = "M月d日";
  // A bare file name, which both the export and the reader accept. With a slash in it the export
  // would drop the image and the round-trip comparison of fields would fail.
  f.imageRelativePath = "img_1.jpg";
  return f;
}

// The engine in a process with a key window; the settings and list it stores through.
struct BackupFixture {
  // Declared first because members are initialised in declaration order: `configs` below binds to
  // this engine's manager, so moving it above would bind to an object not yet built.
  engine_testing::SimulatedEngine engine;
  uikit::WindowRef window = uikit::installMainWindow();
  uikit::ViewControllerRef root = uikit::make<uikit::UIViewController>();
  TalvoSettingsStore& store = TalvoSettingsStore::sharedStore();
  ConfigList& configs = engine.manager.configs();
  // Presenting a picker needs a view controller to start from: presentPicker gives up and returns
  // false when it finds none.
  BackupFixture() { window->setRootViewController(root); }

  // Moves the simulated clock one step so that work queued on it, such as showing a picker or a
  // toast, can run before a test looks at the window or the files.
  void settle() { engine.sim().advanceBy(1); }
  // The texts of the labels the window shows now (toasts included).
  std::string shown() {
    // Each label's text ends in "|", so a search for a toast cannot match across the end of one
    // label and the start of the next.
    std::string out;
    for (const uikit::ViewRef& v : uikit::allViews(window)) {
      if (auto label = std::dynamic_pointer_cast<uikit::UILabel>(v)) out += label->text + "|";
    }
    return out;
  }
  // Something stored in each member a backup touches.
  void storeSomething() {
    // The values differ from what an empty store exports (switch off, keyword 查询id, no windows, no
    // configurations), so a member that a restore loses or resets shows up in the snapshot.
    store.setBool(true, TalvoSettingsKeyEnableTalvo);
    store.setString("我的id", TalvoSettingsKeyIDQueryKeyword);
    store.setArray(Value::array({Value{{"startHour", 22}, {"endHour", 7}, {"enabled", true}}}),
                   TalvoSettingsKeyNoSendTimes);
    configs.addTalvoConfig(std::make_shared<TalvoConfig>(fullConfig("1001:2001")));
  }
  // Everything a backup touches, as stored now, with the configurations' every field.
  std::string snapshot() {
    // Uses the export itself as the dump, dated 0 so that "backupTime" is the same in two
    // snapshots taken at different times. The export writes an absent window list and an empty one
    // both as [], hence the extra marker for nil. Differences the export evens out, such as a flag
    // stored as 1 or as true, do not show here.
    return tl::settingsBackupObject(store, configs.getAllConfigs(), objc::Date{0}).description() +
           (store.arrayForKey(TalvoSettingsKeyNoSendTimes).isNil() ? " no windows" : "");
  }
  // A settings file that cannot be read counts as empty bytes, so two calls before anything is
  // written compare equal.
  objc::Data settingsFileBytes() { return foundation::readFile(store.fileURL()).value_or(objc::Data{}); }
  std::string writeFile(const std::string& name, const std::string& text) {
    std::filesystem::path path = engine.process.sandboxRoot() / "Documents" / name;
    std::filesystem::create_directories(path.parent_path());
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // path is returned. The result is a plain path; callers turn it into a file URL.
    std::ofstream(path) << text;
    return path.string();
  }
};

// Gives the text the export command would write, using the same two JSON options, but without the
// file and the picker. A failed write is recorded as a test failure and yields "", which the
// reader then refuses.
std::string backupText(TalvoSettingsStore& store, const std::vector<TalvoConfigRef>& configs) {
  auto json = foundation::writeJson(tl::settingsBackupObject(store, configs, foundation::now()),
                                    {.prettyPrinted = true, .sortedKeys = true});
  EXPECT_TRUE(json.ok());
  return json.ok() ? *json : "";
}

TEST(SettingsBackupExport, NothingStoredGivesEmptyListsAndTheDefaultKeyword) {
  BackupFixture f;
  Value backup = tl::settingsBackupObject(f.store, {}, objc::Date{1735718400});  // 2025-01-01 08:00 UTC
  EXPECT_EQ(backup["configs"], Value(objc::Array{}));
  EXPECT_EQ(backup["noSendTimes"], Value(objc::Array{}));
  EXPECT_EQ(backup["idQueryKeyword"], Value("查询id"));
  EXPECT_EQ(backup["talvoEnabled"], Value(false));
  // The date is formatted in UTC with a fixed locale, so this text does not depend on the device's
  // time zone. The export's file name, by contrast, uses local time.
  EXPECT_EQ(backup["backupTime"], Value("2025-01-01 08:00:00 +0000"));
  EXPECT_EQ(backup["version"], Value("1.1"));
}

TEST(SettingsBackupRestore, ExportThenImportIntoAnEmptySandboxGivesTheSameSettings) {
  std::string text;
  std::vector<TalvoConfigFields> original = {fullConfig("1001:2001"), fullConfig("1001:2002")};
  // The second configuration covers the unset optional fields. The anchor and the date format are
  // left out of the JSON when unset, while a missing image is written as "" and has to read back
  // as none.
  original[1].dateCounterAnchor.reset();
  original[1].dateTimeFormat.reset();
  original[1].imageRelativePath.reset();
  original[1].payloadMode = TalvoPayloadModeText;
  std::string before;
  {
    // The block ends the first fixture before the next one starts, so the restore runs against an
    // empty store and only `text` carries the settings over.
    BackupFixture f;
    f.store.setBool(true, TalvoSettingsKeyEnableTalvo);
    f.store.setString("找id", TalvoSettingsKeyIDQueryKeyword);
    // The second window has no "enabled" member. The export always writes one, so the restored
    // window is not stored identically, yet both snapshots agree because each reads the flag the
    // same way.
    f.store.setArray(Value::array({Value{{"startHour", 22}, {"endHour", 7}, {"enabled", true}},
                                   Value{{"startHour", 12}, {"endHour", 13}}}),
                     TalvoSettingsKeyNoSendTimes);
    for (const TalvoConfigFields& c : original) f.configs.addTalvoConfig(std::make_shared<TalvoConfig>(c));
    text = backupText(f.store, f.configs.getAllConfigs());
    before = f.snapshot();
  }
  BackupFixture fresh;
  auto backup = tl::readSettingsBackup(text);
  ASSERT_TRUE(backup.ok()) << backup.error().message;
  tl::applySettingsBackup(*backup, fresh.store, fresh.configs);
  // The snapshot passes through the export's clean-up, so the restored fields are also compared
  // directly with the originals below.
  EXPECT_EQ(fresh.snapshot(), before);
  std::vector<TalvoConfigRef> restored = fresh.configs.getAllConfigs();
  ASSERT_EQ(restored.size(), 2u);
  EXPECT_EQ(restored[0]->fields(), original[0]);
  EXPECT_EQ(restored[1]->fields(), original[1]);
}

// Settings as stored on the device: the configurations as the list loads them from its archive (an old one
// may hold what no editor writes) and the windows as the settings file holds them.
struct StoredSettings {
  std::vector<TalvoConfigFields> configs;
  // A nil value here means that no window list is stored at all.
  Value windows;
};

// A configuration that is switched on and has a text, with the remaining fields at their defaults.
// The number after "1001:" is the friend that behaviour() looks up messages for.
TalvoConfigFields daily(int64_t peer, std::string message = "早安") {
  TalvoConfigFields f;
  f.userId = "1001:" + std::to_string(peer);
  f.username = "f" + std::to_string(peer);
  f.message = std::move(message);
  f.enabled = true;
  return f;
}

void store(BackupFixture& f, const StoredSettings& s) {
  std::vector<TalvoConfigRef> list;
  for (const TalvoConfigFields& c : s.configs) list.push_back(std::make_shared<TalvoConfig>(c));
  // Writes the archive straight into the store instead of adding configurations one by one, so
  // that entries without a user id or with an unknown mode reach the list. loadConfigs has to
  // follow, since it fills the list from this archive.
  f.store.setData(Value(*ConfigList::archive(list)), TalvoSettingsKeyConfigsArchivedData);
  f.configs.loadConfigs();
  f.store.setArray(s.windows, TalvoSettingsKeyNoSendTimes);
}

// What the app does with its settings: the texts a daily check at noon sends to each friend, and the hours in
// which the send guard holds sends back.
std::string behaviour(BackupFixture& f) {
  // Switches the engine on in the fixture's own store, so a backup text must be taken before this
  // runs if it is to describe the settings as they were stored.
  f.engine.enable();
  f.engine.manager.scheduler().checkAndSendTodayMessages();
  f.engine.sim().advanceBy(60);
  std::string out = "quiet:";
  Value windows = f.store.arrayForKey(TalvoSettingsKeyNoSendTimes);
  // Asks hour by hour rather than comparing the stored windows, so lists written differently but
  // holding back the same hours give the same text. An enabled window from 22 to 7 lists 0 to 6,
  // 22 and 23, the end hour being outside it.
  for (int h = 0; h < 24; ++h) {
    if (tl::noSendWindowApplies(windows, h)) out += " " + std::to_string(h);
  }
  // Only these friends are looked at. A round-trip case that uses another id would have its
  // messages ignored and could pass without being compared.
  for (int64_t peer : {2001, 2002, 2003}) {
    for (const simhost::Message& m : f.engine.messagesWith(peer)) {
      if (m.sender != f.engine.me) continue;
      auto text = m.content.find("text");
      // A message without text, such as an image, still adds an entry, so a lost or additional one
      // changes the result.
      out += " | " + std::to_string(peer) + " " +
             (text == m.content.end() ? "(no text)" : text->second.stringOr());
    }
  }
  return out;
}

TEST(SettingsBackupRoundTrip, WhatTheDeviceStoresIsExportedSoThatItRestoresAndActsAsBefore) {
  Value on22to7{{"startHour", 22}, {"endHour", 7}, {"enabled", true}};
  struct Case {
    const char* name;
    StoredSettings stored;
    const char* logged;  // a line the export logs, or nullptr
    const char* rows;    // the restored list's user ids
  };
  // Each of these starts as a sending configuration for friend 2002 and gets one stored oddity,
  // next to a normal friend 2001 that shows the rest of the list is unaffected.
  TalvoConfigFields noUserId = daily(2002), emptyUserId = daily(2002), noMode = daily(2002),
                    wholeText = daily(2002, "1. 早\n2. 午"), pathImage = daily(2002);
  noUserId.userId.reset();
  emptyUserId.userId = "";
  // 7 lies outside the known payload modes. The export writes it as text only and switched off, so
  // the restored friend stays in the list and still receives nothing.
  noMode.payloadMode = 7;
  // A text mode other than daily line sends the whole text, so 5 is exported as whole text without
  // a log line. Had it become the daily line mode, only part of this two-line message would go
  // out.
  wholeText.textMode = 5;
  pathImage.payloadMode = TalvoPayloadModeTextThenImage;
  // The slash makes this no bare file name, so the export drops the image but keeps the payload
  // mode and the text.
  pathImage.imageRelativePath = "images/a.jpg";
  // The window cases trace through exportedWindows. Hours 7 to 7 cover nothing and are dropped. Of
  // 22 to 7 stored off at index 0 and on at index 2, one window remains, switched on. Hours -1 to
  // 24 cover the whole day and become 0 to 12 and 12 to 0, because the reader refuses equal hours.
  // In the last case entries 0 and 1 are dropped, so the window stored at index 2 comes back at
  // index 0.
  const Case cases[] = {
      {"a configuration without a user id",
       {{daily(2001), noUserId}, Value()},
       "configs[1]: 没有用户ID",
       "1001:2001"},
      {"an empty user id", {{emptyUserId, daily(2001)}, Value()}, "configs[0]: 没有用户ID", "1001:2001"},
      {"a payload mode of no kind: kept, off",
       {{daily(2001), noMode}, Value()},
       "configs[1].payloadMode 7: 从不发送，写为仅文字并关闭",
       "1001:2001 1001:2002"},
      {"a text mode read as the whole text",
       {{daily(2001), wholeText}, Value()},
       nullptr,
       "1001:2001 1001:2002"},
      {"an image path that names no image",
       {{daily(2001), pathImage}, Value()},
       "configs[1].imageRelativePath: 不是文件名",
       "1001:2001 1001:2002"},
      {"a window ending where it starts",
       {{daily(2001)}, Value::array({Value{{"startHour", 7}, {"endHour", 7}, {"enabled", true}}, on22to7})},
       "noSendTimes[0]: 不覆盖任何时间",
       "1001:2001"},
      {"the same hours twice, the later one on",
       {{daily(2001)},
        Value::array({Value{{"startHour", 22}, {"endHour", 7}, {"enabled", false}},
                      Value{{"startHour", 1}, {"endHour", 2}}, on22to7})},
       "noSendTimes[2]: 与 noSendTimes[0] 重复",
       "1001:2001"},
      {"hours and switch as text and decimals",
       {{daily(2001)}, Value::array({Value{{"startHour", "8"}, {"endHour", 11.0}, {"enabled", "YES"}}})},
       nullptr,
       "1001:2001"},
      {"hours beyond the clock",
       {{daily(2001)},
        Value::array({Value{{"startHour", 20}, {"endHour", 30}, {"enabled", true}},
                      Value{{"startHour", -3}, {"endHour", 5}, {"enabled", 1}}})},
       nullptr,
       "1001:2001"},
      {"a window over the whole day",
       {{daily(2001)}, Value::array({Value{{"startHour", -1}, {"endHour", 24}, {"enabled", true}}})},
       nullptr,
       "1001:2001"},
      {"no window, or one without hours",
       {{daily(2001)}, Value::array({Value(5), Value{{"endHour", 3}, {"enabled", true}}, on22to7})},
       "noSendTimes[1]: 没有开始或结束时间",
       "1001:2001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text, before;
    {
      BackupFixture original;
      store(original, c.stored);
      text = backupText(original.store, original.configs.getAllConfigs());
      // The expected text is only the beginning of a log line. A null entry checks nothing about
      // the log, so it does not prove that the export was silent.
      if (c.logged) {
        EXPECT_TRUE(
            original.engine.process.systemLog().contains(std::string("[Talvo] 备份未写入") + c.logged))
            << text;
      }
      before = behaviour(original);
    }
    BackupFixture restored;
    auto backup = tl::readSettingsBackup(text);
    // Records the failure and goes on to the next case. An ASSERT would leave the whole test, and
    // reading on would use a backup that does not exist.
    if (!backup.ok()) {
      ADD_FAILURE() << backup.error().message << "\n" << text;
      continue;
    }
    EXPECT_TRUE(tl::applySettingsBackup(*backup, restored.store, restored.configs));
    std::string rows;
    for (const TalvoConfigRef& config : restored.configs.getAllConfigs())
      rows += (rows.empty() ? "" : " ") + config->userId().value_or("");
    // A configuration that was dropped and one that never sends behave alike, so the ids are
    // compared too: a missing user id removes the entry, an unknown payload mode keeps it.
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(behaviour(restored), before);
  }
}

TEST(SettingsBackupRestore, MembersAreAppliedAsTheFileSays) {
  struct Case {
    const char* name;
    const char* file;
    bool enable;          // "enableTalvo" afterwards (stored YES before)
    const char* keyword;  // afterwards (stored "我的id" before)
    std::vector<std::string> userIds;
    const char* windows;  // "noSendTimes" afterwards, as compact JSON, or "none"
  };
  // A missing switch, keyword or "configs" leaves the stored one alone, while missing
  // "noSendTimes" removes the windows. Repeated user ids are not refused as repeated windows are:
  // a, b, a ends as a, b. A window is stored as the file has it, so "enabled": 1 stays 1 and is
  // not turned into true.
  const Case cases[] = {
      {"empty object: windows removed, the rest kept", "{}", true, "我的id", {"1001:2001"}, "none"},
      {"switch off, one window",
       R"({"talvoEnabled": false, "noSendTimes": [{"startHour": 1, "endHour": 2}]})",
       false,
       "我的id",
       {"1001:2001"},
       R"([{"endHour":2,"startHour":1}])"},
      {"empty configs remove them all", R"({"configs": [], "idQueryKeyword": "q"})", true, "q", {}, "none"},
      {"a later duplicate replaces the earlier",
       R"({"configs": [{"userId": "a", "message": "1"}, {"userId": "b"}, {"userId": "a", "message": "2"}]})",
       true,
       "我的id",
       {"a", "b"},
       "none"},
      {"flags as numbers, read as the store reads them, the window kept as it is",
       R"({"talvoEnabled": 0, "noSendTimes": [{"startHour": 1, "endHour": 2, "enabled": 1}]})",
       false,
       "我的id",
       {"1001:2001"},
       R"([{"enabled":1,"endHour":2,"startHour":1}])"},
      {"switch as text", R"({"talvoEnabled": "NO"})", false, "我的id", {"1001:2001"}, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BackupFixture f;
    f.storeSomething();
    auto backup = tl::readSettingsBackup(c.file);
    ASSERT_TRUE(backup.ok()) << backup.error().message;
    tl::applySettingsBackup(*backup, f.store, f.configs);
    EXPECT_EQ(f.store.boolForKey(TalvoSettingsKeyEnableTalvo, false), c.enable);
    EXPECT_EQ(f.store.stringForKey(TalvoSettingsKeyIDQueryKeyword), c.keyword);
    std::vector<std::string> ids;
    for (const TalvoConfigRef& config : f.configs.getAllConfigs())
      ids.push_back(config->userId().value_or(""));
    EXPECT_EQ(ids, c.userIds);
    Value windows = f.store.arrayForKey(TalvoSettingsKeyNoSendTimes);
    // Tells a removed list ("none") from an empty one ("[]"). Sorted keys make the text
    // independent of the order of members in the file.
    EXPECT_EQ(windows.isNil() ? "none" : foundation::writeJson(windows, {.sortedKeys = true}).value(),
              c.windows);
  }
  BackupFixture f;
  // Picks the duplicate case by its position, so a case inserted before it has to move this index
  // too. The ids alone cannot tell which "a" was kept; the message "2" shows that the later one
  // was.
  auto dup = tl::readSettingsBackup(cases[3].file);
  tl::applySettingsBackup(*dup, f.store, f.configs);
  EXPECT_EQ(f.configs.getAllConfigs().front()->message(), "2");
}

TEST(SettingsBackupRestore, AnOldBackupGetsTheDefaultsOfWhatItLacksAndAnEmptyNameReadsAsNone) {
  BackupFixture f;
  // "version" is not looked at when reading, so an older number alone changes nothing. Payload
  // mode 2 is the image mode, and the empty name and image both have to come back as none.
  auto backup = tl::readSettingsBackup(R"({"version": "1.0", "configs": [{"userId": "a", "username": "",
      "message": "hi", "enabled": true, "payloadMode": 2, "imageRelativePath": ""}, {"userId": "b"}]})");
  ASSERT_TRUE(backup.ok()) << backup.error().message;
  tl::applySettingsBackup(*backup, f.store, f.configs);
  std::vector<TalvoConfigRef> all = f.configs.getAllConfigs();
  ASSERT_EQ(all.size(), 2u);
  // Built with the same factory the reader starts from, so a changed default moves both sides
  // together and this test keeps checking only what the file adds.
  TalvoConfigFields expected = TalvoConfig::configWithUserId("a", std::nullopt, "hi", true)->fields();
  expected.payloadMode = TalvoPayloadModeImage;
  EXPECT_EQ(all[0]->fields(), expected);
  EXPECT_EQ(all[1]->fields(), TalvoConfig::configWithUserId("b", std::nullopt, "", false)->fields());
}

TEST(SettingsBackupRestore, AConfigurationsFlagAndSequenceStartAreReadAsTheEditorStoresThem) {
  struct Case {
    const char* members;  // besides "userId"
    bool enabled;
    int64_t sequenceStart;
  };
  // The sequence start is accepted over the whole 64-bit range and then brought into 1 to
  // TalvoSequenceStartMax, not refused: 0 and -5 become 1, 12 stays, and the two large values
  // become the maximum. The last case has no "enabled", which reads as off.
  const Case cases[] = {
      {R"("enabled": 1, "sequenceStart": 12)", true, 12},
      {R"("enabled": 0, "sequenceStart": 0)", false, 1},
      {R"("enabled": "YES", "sequenceStart": -5)", true, 1},
      {R"("enabled": true, "sequenceStart": 1000000000)", true, TalvoSequenceStartMax},
      {R"("sequenceStart": 9223372036854775807)", false, TalvoSequenceStartMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    auto backup = tl::readSettingsBackup(std::string(R"({"configs": [{"userId": "a", )") + c.members + "}]}");
    ASSERT_TRUE(backup.ok()) << backup.error().message;
    // Has to stop the test on a wrong size, because front() on an empty list is undefined.
    ASSERT_EQ(backup->configs->size(), 1u);
    EXPECT_EQ(backup->configs->front().enabled, c.enabled);
    EXPECT_EQ(backup->configs->front().sequenceStart, c.sequenceStart);
  }
}

TEST(SettingsBackupRestore, ARestoreIsOneWriteOfTheSettingsFileOrNone) {
  BackupFixture f;
  f.storeSomething();
  f.settle();
  std::string file = R"({"talvoEnabled": true, "idQueryKeyword": "q", "noSendTimes": [], "configs": [)";
  // Fifty entries make the write count telling: a restore that saved after each configuration
  // would add about fifty writes instead of one.
  for (int i = 0; i < 50; ++i) {
    file += std::string(i ? "," : "") + R"({"userId": "1001:)" + std::to_string(3000 + i) +
            R"(", "message": "早安", "enabled": true})";
  }
  file += "]}";
  auto backup = tl::readSettingsBackup(file);
  ASSERT_TRUE(backup.ok()) << backup.error().message;
  // Counted after the setup has been stored and settled, so that only the restore's own writes are
  // in the difference.
  const uint64_t writes = f.engine.process.fileFaults().writeCount(f.store.fileURL());
  EXPECT_TRUE(tl::applySettingsBackup(*backup, f.store, f.configs));
  EXPECT_EQ(f.engine.process.fileFaults().writeCount(f.store.fileURL()), writes + 1);
  EXPECT_EQ(f.configs.getAllConfigs().size(), 50u);
  EXPECT_EQ(f.store.stringForKey(TalvoSettingsKeyIDQueryKeyword), "q");

  // Should a value the reader let through be refused by the settings file, the list stays too.
  std::string before = f.snapshot();
  // The length is given so that the NUL becomes part of the string; the literal alone would end at
  // "q". The reader would refuse such a keyword, so it is put into the already checked backup to
  // reach the store's own refusal.
  backup->idQueryKeyword = std::string("q\0", 2);
  // Makes the list differ from the fifty stored ones, so replacing the configurations before the
  // write is refused would show in the snapshot.
  backup->configs->resize(1);
  EXPECT_FALSE(tl::applySettingsBackup(*backup, f.store, f.configs));
  EXPECT_EQ(f.engine.process.fileFaults().writeCount(f.store.fileURL()), writes + 1);
  EXPECT_EQ(f.snapshot(), before);
}

TEST(SettingsBackupRestore, TheRestoredFriendsGetTodaysMessageAsAddedOnesDo) {
  BackupFixture f;
  // Goes through the import function, since applying a backup alone does not offer the
  // configurations to the scheduler. The file turns the switch on itself and has no windows, so no
  // stored quiet hours can hold the sends back.
  TLImportSettingsBackup(uikit::fileURLForPath(f.writeFile("b.json", R"({"talvoEnabled": true, "configs": [
      {"userId": "1001:2001", "message": "早安", "enabled": true},
      {"userId": "1001:2002", "message": "午安", "enabled": true},
      {"userId": "1001:2003", "message": "晚安", "enabled": false}]})")));
  f.engine.sim().advanceBy(30);
  EXPECT_EQ(f.engine.count(2001, simhost::MessageType::Text), 1u);
  EXPECT_EQ(f.engine.count(2002, simhost::MessageType::Text), 1u);
  // Switched off in the file, so restoring this friend must not lead to a message.
  EXPECT_EQ(f.engine.count(2003, simhost::MessageType::Text), 0u);
}

TEST(SettingsBackupRestore, ADamagedFileIsRefusedWholeAndChangesNothing) {
  struct Case {
    const char* name;
    const char* file;
    const char* error;
  };
  const Case cases[] = {
      {"not JSON", R"({"configs": [)", "备份文件格式错误"},
      {"an array at the top", "[]", "备份文件格式错误"},
      {"empty", "", "备份文件格式错误"},
      {"switch is a list", R"({"talvoEnabled": []})", "恢复失败: talvoEnabled 不是布尔值"},
      {"null keyword", R"({"idQueryKeyword": null})", "恢复失败: idQueryKeyword 不是字符串"},
      {"configs not a list", R"({"configs": {}})", "恢复失败: configs 不是数组"},
      {"a bad element after a good one", R"({"talvoEnabled": false, "configs": [{"userId": "a"}, 1]})",
       "恢复失败: configs[1] 不是对象"},
      {"numeric user id", R"({"configs": [{"userId": 42}]})", "恢复失败: configs[0].userId 不是字符串"},
      {"null message", R"({"configs": [{"userId": "a", "message": null}]})",
       "恢复失败: configs[0].message 不是字符串"},
      {"unknown payload mode", R"({"configs": [{"userId": "a", "payloadMode": 7}]})",
       "恢复失败: configs[0].payloadMode 超出范围"},
      {"text mode as text", R"({"configs": [{"userId": "a", "textMode": "1"}]})",
       "恢复失败: configs[0].textMode 不是整数"},
      {"image name climbing out", R"({"configs": [{"userId": "a", "imageRelativePath": "../../x.jpg"}]})",
       "恢复失败: configs[0].imageRelativePath 不是文件名"},
      {"image as absolute path", R"({"configs": [{"userId": "a", "imageRelativePath": "/etc/x.jpg"}]})",
       "恢复失败: configs[0].imageRelativePath 不是文件名"},
      {"image name hidden", R"({"configs": [{"userId": "a", "imageRelativePath": ".."}]})",
       "恢复失败: configs[0].imageRelativePath 不是文件名"},
      {"windows not a list", R"({"noSendTimes": "22-7"})", "恢复失败: noSendTimes 不是数组"},
      {"null window", R"({"noSendTimes": [null]})", "恢复失败: noSendTimes[0] 不是对象"},
      {"hour out of range", R"({"noSendTimes": [{"startHour": 22, "endHour": 24}]})",
       "恢复失败: noSendTimes[0].endHour 超出范围"},
      {"hour missing", R"({"noSendTimes": [{"endHour": 7}]})", "恢复失败: noSendTimes[0].startHour 缺失"},
      {"null inside a window", R"({"noSendTimes": [{"startHour": 1, "endHour": 2, "note": null}]})",
       "恢复失败: noSendTimes[0].note 为空"},
      {"enabled as an object", R"({"noSendTimes": [{"startHour": 1, "endHour": 2, "enabled": {}}]})",
       "恢复失败: noSendTimes[0].enabled 不是布尔值"},
      // What the settings file or the configuration archive could not hold, found after good members.
      {"NUL in the keyword", R"({"talvoEnabled": false, "idQueryKeyword": "查\u0000询"})",
       "恢复失败: idQueryKeyword 含有无法保存的字符"},
      {"NUL in a message",
       R"({"idQueryKeyword": "q", "configs": [{"userId": "a"}, {"userId": "b", "message": "晚\u0000安"}]})",
       "恢复失败: configs[1].message 含有无法保存的字符"},
      {"null nested in a window member",
       R"({"configs": [], "noSendTimes": [{"startHour": 1, "endHour": 2, "note": [null]}]})",
       "恢复失败: noSendTimes[0] 含有无法保存的值"},
      // Values the editors never store.
      {"text mode beyond daily random", R"({"configs": [{"userId": "a", "textMode": 2}]})",
       "恢复失败: configs[0].textMode 超出范围"},
      {"negative text mode", R"({"configs": [{"userId": "a", "textMode": -1}]})",
       "恢复失败: configs[0].textMode 超出范围"},
      {"negative payload mode", R"({"configs": [{"userId": "a", "payloadMode": -1}]})",
       "恢复失败: configs[0].payloadMode 超出范围"},
      {"no user id", R"({"configs": [{"userId": "a"}, {"username": "小明", "message": "hi"}]})",
       "恢复失败: configs[1].userId 缺失"},
      {"empty user id", R"({"configs": [{"userId": "", "message": "hi"}]})",
       "恢复失败: configs[0].userId 为空"},
      {"window ending where it starts",
       R"({"noSendTimes": [{"startHour": 7, "endHour": 7, "enabled": true}]})",
       "恢复失败: noSendTimes[0] 开始与结束时间相同"},
      {"the same window twice, one of them off",
       R"({"noSendTimes": [{"startHour": 22, "endHour": 7}, {"startHour": 1, "endHour": 2},
           {"startHour": 22, "endHour": 7, "enabled": false}]})",
       "恢复失败: noSendTimes[2] 与 noSendTimes[0] 重复"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BackupFixture f;
    f.storeSomething();
    f.settle();
    std::string before = f.snapshot();
    // The raw bytes are kept besides the snapshot, because the export could show equal settings
    // even if the file had been rewritten with other content.
    objc::Data bytes = f.settingsFileBytes();
    TLImportSettingsBackup(uikit::fileURLForPath(f.writeFile("bad.json", c.file)));
    f.settle();
    EXPECT_EQ(f.snapshot(), before);
    EXPECT_EQ(f.settingsFileBytes(), bytes);
    // The fixture is new for each case, so a toast left by an earlier case cannot satisfy this
    // check.
    EXPECT_NE(f.shown().find(c.error), std::string::npos) << f.shown();
  }
}

TEST(SettingsBackupImport, AFileThatCannotBeReadIsReportedAndChangesNothing) {
  BackupFixture f;
  f.storeSomething();
  std::string before = f.snapshot();
  // Two ways to fail: an absolute path with no file behind it fails in the read, while a relative
  // one is turned down before any read is tried.
  for (const std::string& url : {std::string("file:///no/such/backup.json"), std::string("relative.json")}) {
    SCOPED_TRACE(url);
    TLImportSettingsBackup(url);
    f.settle();
    EXPECT_EQ(f.snapshot(), before);
    EXPECT_NE(f.shown().find("无法读取备份文件"), std::string::npos);
  }
}

TEST(SettingsBackupPickers, ExportedFileIsKeptWherePickedAndImportedBack) {
  BackupFixture f;
  f.storeSomething();
  std::string before = f.snapshot();
  std::filesystem::path caches = f.engine.process.sandboxRoot() / "Library" / "Caches";
  // The name holds the time to the second, so it has to be computed before the clock moves; after
  // a settle() it could differ from the name the export uses.
  std::string name = tl::settingsBackupFileName(foundation::now());
  // Compares the date only up to the tens digit of the day, so the simulated start may shift by a
  // few days without breaking this.
  EXPECT_TRUE(name.starts_with("塔沃备份_2027031") && name.ends_with(".json")) << name;

  // Cancelled: nothing kept, no success, the temporary file gone.
  TLExportSettingsBackup();
  f.settle();
  // The temporary file has to exist for as long as the picker is open, since the picker is given
  // its URL and not its content.
  EXPECT_TRUE(foundation::fileExists(caches / name));
  ASSERT_TRUE(uikit::cancelPicker(f.window));
  f.settle();
  EXPECT_FALSE(foundation::fileExists(caches / name));
  EXPECT_EQ(f.shown().find("备份成功"), std::string::npos);

  // Picked a folder: the file lands there and the temporary one goes.
  std::filesystem::path documents = f.engine.process.sandboxRoot() / "Documents";
  // Computed again because settling has moved the clock since the first export.
  name = tl::settingsBackupFileName(foundation::now());
  TLExportSettingsBackup();
  f.settle();
  // Picking a folder stands for choosing where to save. The picker exports a copy, so the file in
  // Caches can be removed afterwards while the one in Documents stays.
  ASSERT_TRUE(uikit::pickFiles(f.window, {documents.string()}));
  f.settle();
  EXPECT_FALSE(foundation::fileExists(caches / name));
  ASSERT_TRUE(foundation::fileExists(documents / name));
  EXPECT_NE(f.shown().find("备份成功"), std::string::npos);

  // Everything changed, then the kept file picked for import: as before.
  f.store.setBool(false, TalvoSettingsKeyEnableTalvo);
  f.store.setArray(Value(), TalvoSettingsKeyNoSendTimes);
  // Together with the two lines above, this empties or switches off what the backup has to bring
  // back. The keyword is left alone, so the final snapshot does not show that it was restored.
  f.configs.clearAllConfigs();
  TLShowSettingsBackupImportPicker();
  f.settle();
  auto picker = std::dynamic_pointer_cast<uikit::UIDocumentPickerViewController>(uikit::openPicker(f.window));
  ASSERT_TRUE(picker);
  // The plain text type is offered beside JSON; the content is checked after picking, whichever
  // type the file has.
  EXPECT_EQ(picker->contentTypes, (std::vector<std::string>{"public.json", "public.text"}));
  EXPECT_FALSE(picker->allowsMultipleSelection);
  // Picking runs the delegate's completion block, which hands the file's URL to the import, so
  // this covers the way from the picker to the stored settings.
  ASSERT_TRUE(uikit::pickFiles(f.window, {(documents / name).string()}));
  f.settle();
  EXPECT_EQ(f.snapshot(), before);
  EXPECT_NE(f.shown().find("配置恢复成功"), std::string::npos);
}

}  // namespace
