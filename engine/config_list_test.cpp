#include "engine/config_list.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/bytes_testing.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/plist_builder_testing.h"
#include "platform/foundation/system_log.h"
#include "platform/process.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace {

using objc::Value;

// ---- Archives built by hand with libplist, in the shape the phone writes.

using namespace foundation::testing;

// Two configurations in an NSMutableArray: the first with NSMutableString fields and every key, the second
// with plain strings, no "payloadMode" and a "sequenceStart" of 0.
objc::Data phoneArchive() {
  // $objects: 0 $null, 1 the array, 2 first config, 3 second config, 4-7 mutable strings, 8-10 plain
  // strings, 11-13 classes.
  plist_t objects = array({
      str("$null"),
      dict({{"NS.objects", array({plist_new_uid(2), plist_new_uid(3)})}, {"$class", plist_new_uid(11)}}),
      dict({{"$class", plist_new_uid(12)},
            {"userId", plist_new_uid(4)},
            {"username", plist_new_uid(5)},
            {"message", plist_new_uid(6)},
            {"enabled", plist_new_bool(1)},
            {"payloadMode", plist_new_uint(1)},
            {"textMode", plist_new_uint(1)},
            {"dateCounterAnchor", plist_new_uid(0)},
            {"sequenceStart", plist_new_uint(5)},
            {"dateTimeFormat", plist_new_uid(0)},
            {"imageRelativePath", plist_new_uid(7)}}),
      dict({{"$class", plist_new_uid(12)},
            {"userId", plist_new_uid(8)},
            {"username", plist_new_uid(9)},
            {"message", plist_new_uid(10)},
            {"enabled", plist_new_bool(0)},
            {"sequenceStart", plist_new_uint(0)}}),
      dict({{"NS.string", str("0:1:1001:2002")}, {"$class", plist_new_uid(13)}}),
      dict({{"NS.string", str("小明")}, {"$class", plist_new_uid(13)}}),
      dict({{"NS.string", str("1. 早安\n2. 晚安")}, {"$class", plist_new_uid(13)}}),
      dict({{"NS.string", str("0_1_1001_2002.jpg")}, {"$class", plist_new_uid(13)}}),
      str("3003"),
      str("小红"),
      str("晚安 {date}"),
      classEntry("NSMutableArray", {"NSMutableArray", "NSArray", "NSObject"}),
      classEntry("TalvoConfig", {"TalvoConfig", "NSObject"}),
      classEntry("NSMutableString", {"NSMutableString", "NSString", "NSObject"}),
  });
  Plist root(dict({{"$version", plist_new_uint(100000)},
                   {"$archiver", str("NSKeyedArchiver")},
                   {"$top", dict({{"root", plist_new_uid(1)}})},
                   {"$objects", objects}}));
  return toBinary(root.get());
}

// A list of one object of a class the configuration archive must not hold.
objc::Data foreignClassArchive() {
  plist_t objects = array({
      str("$null"),
      dict({{"NS.objects", array({plist_new_uid(2)})}, {"$class", plist_new_uid(3)}}),
      dict({{"$class", plist_new_uid(4)}, {"NS.relative", str("file:///etc/passwd")}}),
      classEntry("NSArray", {"NSArray", "NSObject"}),
      classEntry("NSURL", {"NSURL", "NSObject"}),
  });
  Plist root(dict({{"$version", plist_new_uint(100000)},
                   {"$archiver", str("NSKeyedArchiver")},
                   {"$top", dict({{"root", plist_new_uid(1)}})},
                   {"$objects", objects}}));
  return toBinary(root.get());
}

// ---- Fixture: processes over one sandbox root, so that a relaunch sees the settings file.

class ConfigListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = foundation::Sandbox::makeTemporaryRoot();
    ASSERT_TRUE(made.ok());
    root_ = *made;
    launch();
  }
  void TearDown() override {
    list_.reset();
    process_.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  // A new process and a new list over the same files; the list is not loaded yet.
  void launch() {
    list_.reset();
    process_.reset();
    process_ = std::make_unique<platform::Process>(platform::ProcessOptions{.sandboxRoot = root_});
    list_ = std::make_unique<ConfigList>(store());
    list_->setClearImageSentMarksHandler(
        [this](const TalvoConfigRef& c) { cleared_.push_back(describe(c)); });
    list_->setScheduleSendHandler([this](const TalvoConfigRef& c) { scheduled_.push_back(describe(c)); });
  }
  static std::string describe(const TalvoConfigRef& c) {
    return c->userId().value_or("") + "/" + c->imageRelativePath().value_or("");
  }
  std::vector<std::string> userIds() const {
    std::vector<std::string> ids;
    for (const auto& c : list_->getAllConfigs()) ids.push_back(describe(c));
    return ids;
  }
  TalvoSettingsStore& store() { return TalvoSettingsStore::sharedStore(); }
  objc::Value stored(std::string_view key) { return store().dataForKey(key); }

  static TalvoConfigRef config(const char* userId, const char* image = nullptr) {
    TalvoConfigRef c = TalvoConfig::configWithUserId(userId, "名字", "晚安", true);
    if (image) c->setImageRelativePath(image);
    return c;
  }

  std::filesystem::path root_;
  std::unique_ptr<platform::Process> process_;
  std::unique_ptr<ConfigList> list_;
  std::vector<std::string> cleared_;
  std::vector<std::string> scheduled_;
};

TEST_F(ConfigListTest, ArchiveIsAKeyedArchiverBinaryPlist) {
  TalvoConfigRef c = config("0:1:1:2", "0_1_1_2.jpg");
  std::optional<objc::Data> data = ConfigList::archive({c});
  ASSERT_TRUE(data.has_value());
  ASSERT_GE(data->size(), 8u);
  EXPECT_EQ(std::string(data->begin(), data->begin() + 8), "bplist00");

  plist_t parsed = nullptr;
  plist_from_bin(reinterpret_cast<const char*>(data->data()), static_cast<uint32_t>(data->size()), &parsed);
  Plist root(parsed);
  ASSERT_NE(parsed, nullptr);
  char* archiver = nullptr;
  plist_get_string_val(plist_dict_get_item(parsed, "$archiver"), &archiver);
  EXPECT_STREQ(archiver, "NSKeyedArchiver");
  free(archiver);
  uint64_t version = 0;
  plist_get_uint_val(plist_dict_get_item(parsed, "$version"), &version);
  EXPECT_EQ(version, 100000u);
  plist_t top = plist_dict_get_item(parsed, "$top");
  ASSERT_EQ(plist_get_node_type(plist_dict_get_item(top, "root")), PLIST_UID);

  // Find the configuration's entry through its class and check its keys and kinds.
  plist_t objects = plist_dict_get_item(parsed, "$objects");
  bool found = false;
  for (uint32_t i = 0; i < plist_array_get_size(objects); ++i) {
    plist_t entry = plist_array_get_item(objects, i);
    if (plist_get_node_type(entry) != PLIST_DICT || !plist_dict_get_item(entry, "userId")) continue;
    found = true;
    uint64_t classUid = 0;
    plist_get_uid_val(plist_dict_get_item(entry, "$class"), &classUid);
    plist_t cls = plist_array_get_item(objects, static_cast<uint32_t>(classUid));
    char* name = nullptr;
    plist_get_string_val(plist_dict_get_item(cls, "$classname"), &name);
    EXPECT_STREQ(name, "TalvoConfig");
    free(name);
    for (const char* key :
         {"userId", "username", "message", "dateCounterAnchor", "dateTimeFormat", "imageRelativePath"})
      EXPECT_EQ(plist_get_node_type(plist_dict_get_item(entry, key)), PLIST_UID) << key;
    EXPECT_EQ(plist_get_node_type(plist_dict_get_item(entry, "enabled")), PLIST_BOOLEAN);
    for (const char* key : {"payloadMode", "textMode", "sequenceStart"})
      EXPECT_EQ(plist_get_node_type(plist_dict_get_item(entry, key)), PLIST_UINT) << key;
  }
  EXPECT_TRUE(found);
}

TEST_F(ConfigListTest, SavedListLoadsInTheNextProcessWithEveryField) {
  TalvoConfigFields f;
  f.userId = "1001:2002";
  f.username = "小明";
  f.message = "1. 早安 {name}\n2. 晚安";
  f.enabled = true;
  f.payloadMode = 1;
  f.textMode = 1;
  f.dateCounterAnchor = "2026-01-01";
  f.sequenceStart = 7;
  f.dateTimeFormat = "HH:mm";
  f.imageRelativePath = "1001_2002.jpg";
  TalvoConfigFields bare;  // every string nil
  bare.userId = "3003";
  list_->addTalvoConfig(std::make_shared<TalvoConfig>(f));
  list_->addTalvoConfig(std::make_shared<TalvoConfig>(bare));
  EXPECT_TRUE(process_->systemLog().contains("[Talvo] 保存了 2 个配置"));

  launch();
  list_->loadConfigs();
  std::vector<TalvoConfigRef> loaded = list_->getAllConfigs();
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0]->fields(), f);
  EXPECT_EQ(loaded[1]->fields(), bare);
}

// The class name is registered by the list itself, before its first load, in a process that has never
// archived anything.
TEST_F(ConfigListTest, HandBuiltPhoneArchiveLoads) {
  store().setData(Value(phoneArchive()), TalvoSettingsKeyConfigsArchivedData);
  launch();
  list_->loadConfigs();
  std::vector<TalvoConfigRef> loaded = list_->getAllConfigs();
  ASSERT_EQ(loaded.size(), 2u);

  TalvoConfigFields first;
  first.userId = "0:1:1001:2002";
  first.username = "小明";
  first.message = "1. 早安\n2. 晚安";
  first.enabled = true;
  first.payloadMode = 1;
  first.textMode = 1;
  first.sequenceStart = 5;
  first.imageRelativePath = "0_1_1001_2002.jpg";
  EXPECT_EQ(loaded[0]->fields(), first);

  TalvoConfigFields second;
  second.userId = "3003";
  second.username = "小红";
  second.message = "晚安 {date}";
  second.sequenceStart = 1;  // stored 0
  EXPECT_EQ(loaded[1]->fields(), second);
  EXPECT_FALSE(store().dataForKey(TalvoSettingsKeyConfigsArchivedDataDamaged).asData());
}

TEST_F(ConfigListTest, SequenceStartBelowOneLoadsAsOne) {
  for (int64_t stored : {int64_t{0}, int64_t{-5}, int64_t{1}, int64_t{3}}) {
    TalvoConfigRef c = config("42");
    c->setSequenceStart(stored);
    std::optional<std::vector<TalvoConfigRef>> back = ConfigList::unarchive(*ConfigList::archive({c}));
    ASSERT_TRUE(back && back->size() == 1u);
    EXPECT_EQ(back->front()->sequenceStart(), std::max<int64_t>(stored, 1)) << stored;
  }
}

// Data that does not decode loads as an empty list but is kept, byte for byte, under its own key before
// any save replaces the archive; different damaged data later takes the next free key.
TEST_F(ConfigListTest, DamagedDataIsKeptAside) {
  const struct {
    const char* name;
    objc::Data data;
  } cases[] = {
      {"not a plist", objc::Data{'n', 'o', 'p', 'e'}},
      {"a foreign class", foreignClassArchive()},
      {"a string root", *foundation::KeyedArchiver::archivedData(Value("配置"))},
      // One configuration whose user id holds the bytes FF FE, which are not UTF-8.
      {"a user id that is not text",
       foundation::testing::fromBase64("YnBsaXN0MDDUAQIDBAUGHB9ZJGFyY2hpdmVyWCRvYmplY3RzVCR0b3BYJHZlcnNpb25fE"
                                       "A9OU0tleWVkQXJjaGl2ZXKmBwgOEhMZVSRudW"
                                       "xs0gkKCwxWJGNsYXNzWk5TLm9iamVjdHOABKENgALSCQ8QEVZ1c2VySWSABYADUv/"
                                       "+0hQVFhdYJGNsYXNzZXNaJGNsYXNzbmFtZaIXGFdO"
                                       "U0FycmF5WE5TT2JqZWN00hQVGhuiGxhbVGFsdm9Db25maWfRHR5Ucm9vdIABEgABhqAIE"
                                       "RskKTJES1FWXWhqbG5zenx+gYaPmp2lrrO2wsXK"
                                       "zAAAAAAAAAEBAAAAAAAAACAAAAAAAAAAAAAAAAAAAADR")},
  };
  std::vector<std::string> keys;
  for (const auto& c : cases) {
    store().setData(Value(c.data), TalvoSettingsKeyConfigsArchivedData);
    launch();
    list_->loadConfigs();
    EXPECT_TRUE(list_->getAllConfigs().empty()) << c.name;
    list_->addTalvoConfig(config("42"));
    EXPECT_EQ(list_->getAllConfigs().size(), 1u);
    EXPECT_TRUE(process_->systemLog().contains("保存了 1 个配置")) << c.name << ": later saves go on";
    keys.push_back(std::string(TalvoSettingsKeyConfigsArchivedDataDamaged) +
                   (keys.empty() ? "" : std::to_string(keys.size() + 1)));
    EXPECT_EQ(stored(keys.back()), Value(c.data)) << c.name;
    EXPECT_TRUE(process_->systemLog().contains(keys.back())) << c.name;
  }
  // Loading the same damaged data again does not take another key.
  store().setData(Value(cases[0].data), TalvoSettingsKeyConfigsArchivedData);
  launch();
  list_->loadConfigs();
  EXPECT_TRUE(stored(std::string(TalvoSettingsKeyConfigsArchivedDataDamaged) + "5").isNil());
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(stored(keys[i]), Value(cases[i].data));
}

TEST_F(ConfigListTest, AConfigurationThatCannotBeArchivedDoesNotStopTheOthersFromBeingSaved) {
  list_->addTalvoConfig(config("41"));
  TalvoConfigRef bad = config("42");
  bad->setUsername(std::string("名\0字", 7));  // the archiver refuses a NUL inside a string
  list_->addTalvoConfig(bad);
  list_->addTalvoConfig(config("43"));
  EXPECT_TRUE(process_->systemLog().contains("第 2 个配置无法归档，未保存该条"));
  launch();
  list_->loadConfigs();
  EXPECT_EQ(userIds(), (std::vector<std::string>{"41/", "43/"}));
}

TEST_F(ConfigListTest, AddReplacesInPlaceOrAppends) {
  list_->addTalvoConfig(config("1", "1.jpg"));
  list_->addTalvoConfig(config("2", "2.jpg"));
  list_->addTalvoConfig(config("3"));
  EXPECT_EQ(scheduled_, (std::vector<std::string>{"1/1.jpg", "2/2.jpg", "3/"}));
  scheduled_.clear();

  // Same id, same image: replaced in place, nothing cleared, nothing scheduled.
  TalvoConfigRef replacement = config("2", "2.jpg");
  list_->addTalvoConfig(replacement);
  EXPECT_EQ(userIds(), (std::vector<std::string>{"1/1.jpg", "2/2.jpg", "3/"}));
  EXPECT_EQ(list_->getAllConfigs()[1], replacement);
  EXPECT_TRUE(cleared_.empty());

  // Another image name clears the marks of the old and of the new name; nil counts as "".
  list_->addTalvoConfig(config("2", "2_b.jpg"));
  list_->addTalvoConfig(config("3", ""));
  list_->addTalvoConfig(config("1"));
  EXPECT_EQ(cleared_, (std::vector<std::string>{"2/2.jpg", "2/2_b.jpg", "1/1.jpg", "1/"}));
  EXPECT_TRUE(scheduled_.empty());

  // Exact text equality: no trimming.
  list_->addTalvoConfig(config(" 1"));
  list_->addTalvoConfig(nullptr);
  list_->addTalvoConfig(TalvoConfig::configWithUserId(std::nullopt, "x", "y", true));
  EXPECT_EQ(userIds(), (std::vector<std::string>{"1/", "2/2_b.jpg", "3/", " 1/"}));
}

TEST_F(ConfigListTest, ReplacingTheWholeListIsOneWriteOrNoChange) {
  list_->addTalvoConfig(config("1", "1.jpg"));
  list_->addTalvoConfig(config("2"));
  scheduled_.clear();
  const std::filesystem::path file = store().fileURL();
  uint64_t writes = process_->fileFaults().writeCount(file);

  // As clearing and adding each would leave it: a later duplicate takes the earlier one's place (its image
  // marks cleared when the names differ), no id dropped; the other setting goes in the same write.
  TalvoConfigRef later = config("3", "3_b.jpg");
  EXPECT_TRUE(list_->replaceAllConfigs(
      {config("3", "3.jpg"), config("4"), later, TalvoConfig::configWithUserId(std::nullopt, "x", "y", true)},
      {{"enableTalvo", true}}));
  EXPECT_EQ(process_->fileFaults().writeCount(file), writes + 1);
  EXPECT_EQ(userIds(), (std::vector<std::string>{"3/3_b.jpg", "4/"}));
  EXPECT_EQ(list_->getAllConfigs()[0], later);
  EXPECT_EQ(cleared_, (std::vector<std::string>{"3/3.jpg", "3/3_b.jpg"}));
  EXPECT_TRUE(scheduled_.empty());
  EXPECT_TRUE(store().boolForKey("enableTalvo", false));

  // A configuration the archiver refuses, or a value the store refuses: nothing changes anywhere.
  TalvoConfigRef bad = config("5");
  bad->setMessage(std::string("晚\0安", 7));
  objc::Data bytes = *foundation::readFile(file);
  writes = process_->fileFaults().writeCount(file);
  EXPECT_FALSE(list_->replaceAllConfigs({config("6"), bad}));
  EXPECT_FALSE(list_->replaceAllConfigs({config("6")}, {{"enableTalvo", Value::array({Value()})}}));
  EXPECT_EQ(process_->fileFaults().writeCount(file), writes);
  EXPECT_EQ(*foundation::readFile(file), bytes);
  EXPECT_EQ(userIds(), (std::vector<std::string>{"3/3_b.jpg", "4/"}));

  launch();
  list_->loadConfigs();
  EXPECT_EQ(userIds(), (std::vector<std::string>{"3/3_b.jpg", "4/"}));
}

TEST_F(ConfigListTest, RemoveTakesTheLastMatchOnePerCall) {
  // Two entries with one id exist only in stored data.
  TalvoConfigRef a = config("7", "a.jpg");
  TalvoConfigRef b = config("7", "b.jpg");
  store().setData(Value(*ConfigList::archive({a, config("8"), b})), TalvoSettingsKeyConfigsArchivedData);
  list_->loadConfigs();
  std::vector<TalvoConfigRef> before = list_->getAllConfigs();

  list_->removeTalvoConfigForUserId("7");
  EXPECT_EQ(userIds(), (std::vector<std::string>{"7/a.jpg", "8/"}));
  list_->removeTalvoConfigForUserId("7");
  EXPECT_EQ(userIds(), (std::vector<std::string>{"8/"}));
  EXPECT_EQ(before.size(), 3u);  // a snapshot does not change with the list

  // Nothing matched: still saved.
  process_->systemLog().clear();
  list_->removeTalvoConfigForUserId("9");
  EXPECT_TRUE(process_->systemLog().contains("[Talvo] 保存了 1 个配置"));
  process_->systemLog().clear();
  list_->removeTalvoConfigForUserId(std::nullopt);
  EXPECT_FALSE(process_->systemLog().contains("保存了"));

  list_->clearAllConfigs();
  launch();
  list_->loadConfigs();
  EXPECT_TRUE(list_->getAllConfigs().empty());
}

}  // namespace
