/*
 * Drives the settings store through its public methods and then checks four things against each
 * other: what the store answers from memory, what its file holds, how many writes were counted and
 * what was logged. The fixture keeps one sandbox root per test and replaces the process over it,
 * so a relaunch makes a new store that must load what the last one left. The store loads its file
 * and migrates on first use, so files, old defaults and load-time faults have to be in place
 * before the first store() call of a launch. Tests run on the simulated executor unless they
 * relaunch with the threaded one.
 */
#include "store/settings_store.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/system_log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/objc/object.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
using foundation::FileFaults;
using objc::Value;

// A sandbox root that outlives the processes started over it, so that a relaunch sees the same files.
class SettingsStoreTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running. The root has to be set before launch(),
  // which hands it to the new process.
  void SetUp() override {
    auto made = foundation::Sandbox::makeTemporaryRoot();
    ASSERT_TRUE(made.ok());
    root_ = *made;
    launch();
  }
  void TearDown() override {
    // The process goes first, so that nothing of it is left running over a folder being deleted.
    // The error_code overload keeps a failed cleanup from throwing.
    process_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Ends the running process (if any) and starts a new one over the same sandbox. The store starts on first
  // use.
  void launch(
      platform::ProcessOptions::ExecutorKind kind = platform::ProcessOptions::ExecutorKind::Simulated) {
    // Ending the old process needs its own step. The assignment below would build the new process
    // before destroying the old one, and for a moment two would exist over the same sandbox.
    process_.reset();
    process_ =
        std::make_unique<platform::Process>(platform::ProcessOptions{.executor = kind, .sandboxRoot = root_});
  }

  // Looked up on each call because launch() replaces the process; a reference kept across a launch
  // would belong to the process that ended. The first call in a launch also loads the file and
  // runs the migration, which is why some tests call it as a bare statement.
  TalvoSettingsStore& store() { return TalvoSettingsStore::sharedStore(); }
  platform::Process& process() { return *process_; }
  // Fault rules are reached through the running process, so a rule meant for a store's start has
  // to be set after launch() and before the first store() call.
  FileFaults& faults() { return process_->fileFaults(); }
  foundation::UserDefaults& defaults() { return process_->userDefaults(); }
  bool logged(std::string_view text) { return process_->systemLog().contains(text); }

  fs::path folder() const { return root_ / "Library" / "Application Support" / "TalvoPlugin"; }
  fs::path settingsFile() const { return folder() / "TalvoPlugin.settings.plist"; }
  // The count comes from the running process and leaves out writes that failed. Tests compare two
  // readings taken within one launch and do not rely on totals.
  uint64_t writes() const { return process_->fileFaults().writeCount(settingsFile()); }

  // Puts a settings file in place before the store starts.
  void seedFile(const objc::Dictionary& contents) {
    // ASSERT in a helper returns from the helper alone, so after a failed seed the calling test
    // carries on. A store that has already started keeps its settings in memory and will not see
    // the seeded file; a launch() has to come in between.
    ASSERT_TRUE(foundation::createDirectory(folder(), true).ok());
    ASSERT_TRUE(foundation::writePlistFileAtomically(settingsFile(), Value(contents)).ok());
  }
  // Takes bytes as they are, with no encoding step, so that a test can place content that is not a
  // property list at all.
  void seedRawFile(const std::string& bytes) {
    ASSERT_TRUE(foundation::createDirectory(folder(), true).ok());
    ASSERT_TRUE(foundation::writeFile(settingsFile(), objc::Data(bytes.begin(), bytes.end())).ok());
  }
  // What the settings file holds now (nil when it is missing or unreadable).
  Value fileContents() const {
    // A failed read turns into nil, and so does a lookup of a missing key. Tests that must prove a
    // key is gone therefore also ask the dictionary itself with contains().
    auto read = foundation::readPlistFile(settingsFile());
    return read.ok() ? *read : Value();
  }

  // Set once in SetUp and handed to each process in turn; this is what carries the settings file
  // and the defaults from one launch to the next.
  fs::path root_;
  std::unique_ptr<platform::Process> process_;
};

// ---- Readers ----

TEST_F(SettingsStoreTest, FlagReadingsFollowTheStoredValue) {
  // Expected readings are tabled with the default passed in, because a wrong fallback and a right
  // reading can give the same answer.
  struct Case {
    const char* key;
    Value stored;  // nil: missing
    bool defaultIfMissing;
    bool expected;
  };
  // Where the value has a boolean reading, the default is the opposite of the expected answer, so
  // falling back to it would fail the row. For example 0.5 must read true, which cutting it to an
  // integer would turn into 0 and false, and "  +007" reads true once the spaces, the sign and the
  // zeros are passed over. Arrays and missing keys have no reading and are tried with both
  // defaults.
  const Case cases[] = {
      {"yesText", "YES", false, true},
      {"oneText", "1", false, true},
      {"noText", "no", true, false},
      {"zeroText", "0", true, false},
      {"paddedText", "  +007", false, true},
      {"zero", 0, true, false},
      {"two", 2, false, true},
      {"half", 0.5, false, true},
      {"true", true, false, true},
      {"false", false, true, false},
      {"arrayDefaultYes", Value::array({true}), true, true},
      {"arrayDefaultNo", Value::array({true}), false, false},
      {"missingDefaultYes", Value(), true, true},
      {"missingDefaultNo", Value(), false, false},
  };
  objc::Dictionary contents;
  for (const Case& c : cases) {
    // A property list cannot hold nil, so a missing key is made by leaving it out of the seed.
    if (!c.stored.isNil()) contents[c.key] = c.stored;
  }
  seedFile(contents);
  launch();
  for (const Case& c : cases) {
    EXPECT_EQ(store().boolForKey(c.key, c.defaultIfMissing), c.expected) << c.key;
  }
}

// One kind of stored record: its setter and reader, and a value of its kind.
struct KindCase {
  // Doubles as the top-level key under which the sample is seeded.
  const char* name;
  Value sample;
  // Gives nil when the store has no value of this kind, whatever type the store's own reader
  // returns.
  std::function<Value(TalvoSettingsStore&, std::string_view)> read;
  // A nil value stands for removal, whatever type the store's own setter takes.
  std::function<void(TalvoSettingsStore&, const Value&, std::string_view)> write;
};

// The string accessors work with an optional string and the other three with a Value. The wrappers
// bring all four under one signature, so that one loop can hold each kind to the same rules.
std::vector<KindCase> kindCases() {
  return {
      {"string", Value("晚安"),
       [](TalvoSettingsStore& s, std::string_view k) {
         auto v = s.stringForKey(k);
         return v ? Value(*v) : Value();
       },
       [](TalvoSettingsStore& s, const Value& v, std::string_view k) {
         // Nil is turned into nullopt by hand, since that is what asks for removal. A string made
         // out of nil would be stored as a value instead.
         s.setString(v.isNil() ? std::nullopt : std::optional<std::string>(v.stringOr()), k);
       }},
      {"data", Value(objc::Data{0, 1, 2, 255}),
       [](TalvoSettingsStore& s, std::string_view k) { return s.dataForKey(k); },
       [](TalvoSettingsStore& s, const Value& v, std::string_view k) { s.setData(v, k); }},
      {"array", Value::array({"a", 1, true}),
       [](TalvoSettingsStore& s, std::string_view k) { return s.arrayForKey(k); },
       [](TalvoSettingsStore& s, const Value& v, std::string_view k) { s.setArray(v, k); }},
      {"dictionary", Value{{"uid", "2001"}, {"n", 3}},
       [](TalvoSettingsStore& s, std::string_view k) { return s.dictionaryForKey(k); },
       [](TalvoSettingsStore& s, const Value& v, std::string_view k) { s.setDictionary(v, k); }},
  };
}

TEST_F(SettingsStoreTest, ReadersAnswerNilForAnotherKindAndTheRightSetterReplaces) {
  // Every kind is stored under its own key; each reader must reject all the others.
  std::vector<KindCase> kinds = kindCases();
  // The samples are seeded in the file rather than set through the store, so the readers are tried
  // on values that went through encoding and loading.
  objc::Dictionary contents;
  for (const KindCase& k : kinds) contents[k.name] = k.sample;
  contents["flag"] = true;
  seedFile(contents);
  launch();
  for (const KindCase& reader : kinds) {
    EXPECT_EQ(reader.read(store(), reader.name), reader.sample) << reader.name;
    // A stored bool must not be turned into text or any other kind; the readers of records do no
    // conversion, unlike the flag reader.
    EXPECT_TRUE(reader.read(store(), "flag").isNil()) << reader.name;
    for (const KindCase& other : kinds) {
      if (&other == &reader) continue;
      EXPECT_TRUE(reader.read(store(), other.name).isNil()) << reader.name << " of " << other.name;
    }
  }
  // A setter of the right kind replaces a value of another kind, in memory and in the file.
  for (const KindCase& k : kinds) {
    // The same key passes from bool to string, data, array and dictionary, so each setter meets a
    // value of a different kind from its own.
    k.write(store(), k.sample, "flag");
    EXPECT_EQ(k.read(store(), "flag"), k.sample) << k.name;
    EXPECT_EQ(fileContents()["flag"], k.sample) << k.name;
  }
}

TEST_F(SettingsStoreTest, NilRemovesTheKeyAndRewritesTheFile) {
  for (const KindCase& k : kindCases()) {
    k.write(store(), k.sample, "record");
    // Makes sure there is something to remove. Without it, a setter that stored nothing would pass
    // the checks that follow.
    ASSERT_EQ(fileContents()["record"], k.sample) << k.name;
    // Read after the first write, which for the first kind also starts the store and so includes
    // the migration's write. What follows is then the removal's one rewrite.
    uint64_t before = writes();
    k.write(store(), Value(), "record");
    EXPECT_TRUE(k.read(store(), "record").isNil()) << k.name;
    EXPECT_EQ(writes(), before + 1) << k.name;
    EXPECT_TRUE(fileContents()["record"].isNil()) << k.name;
    // The lookup above also gives nil for a file that could not be read; asking the dictionary
    // shows that the file is there and the key is not.
    EXPECT_FALSE(fileContents().asDictionary()->contains("record")) << k.name;
  }
}

TEST_F(SettingsStoreTest, ValuesSurviveARelaunch) {
  store().setBool(true, TalvoSettingsKeyToastEnabled);
  store().setBool(false, TalvoSettingsKeyEnableTalvo);
  store().setString("小明", TalvoSettingsKeyMyUserId);
  store().setArray(Value::array({"00:00", "23:30"}), TalvoSettingsKeyNoSendTimes);
  store().setStringForBucket("abc", TalvoSettingsBucketImageCoverMD5, "img1");
  store().setBoolForBucket(true, TalvoSettingsBucketSentToday, "2001");

  launch();
  // Both flags are read with the default opposite to what was stored, so a value lost in the
  // relaunch would show as the wrong answer.
  EXPECT_TRUE(store().boolForKey(TalvoSettingsKeyToastEnabled, false));
  EXPECT_FALSE(store().boolForKey(TalvoSettingsKeyEnableTalvo, true));
  EXPECT_EQ(store().stringForKey(TalvoSettingsKeyMyUserId), "小明");
  EXPECT_EQ(store().arrayForKey(TalvoSettingsKeyNoSendTimes), Value::array({"00:00", "23:30"}));
  EXPECT_EQ(store().stringForBucket(TalvoSettingsBucketImageCoverMD5, "img1"), "abc");
  EXPECT_TRUE(store().boolForBucket(TalvoSettingsBucketSentToday, "2001"));
}

TEST_F(SettingsStoreTest, TheFileIsAnXmlPlistThatLibplistReadsWithBooleansAsBooleans) {
  store().setBool(true, "on");
  store().setBool(false, "off");
  store().setString("文本", "text");
  store().setBoolForBucket(false, "bucket", "inner");

  // The bytes are checked with a second, independent reader, because the store's own code could
  // write and read back the same mistake without noticing.
  auto bytes = foundation::readFile(settingsFile());
  ASSERT_TRUE(bytes.ok());
  std::string xml(bytes->begin(), bytes->end());
  EXPECT_TRUE(xml.starts_with("<?xml")) << xml.substr(0, 40);
  EXPECT_NE(xml.find("<true/>"), std::string::npos);

  plist_t root = nullptr;
  plist_from_xml(xml.data(), uint32_t(xml.size()), &root);
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(plist_get_node_type(root), PLIST_DICT);
  // Answers nullopt both for a missing key and for a node that is not a boolean, so a flag written
  // as the number 1 would not pass for true. The node belongs to its dictionary and is not freed
  // here.
  auto boolAt = [](plist_t dict, const char* key) -> std::optional<bool> {
    plist_t node = plist_dict_get_item(dict, key);
    if (!node || plist_get_node_type(node) != PLIST_BOOLEAN) return std::nullopt;
    uint8_t b = 0;
    plist_get_bool_val(node, &b);
    return b != 0;
  };
  EXPECT_EQ(boolAt(root, "on"), true);
  EXPECT_EQ(boolAt(root, "off"), false);
  // No step above set this key. It comes from the migration, which ran when the first setBool call
  // started the store.
  EXPECT_EQ(boolAt(root, "didMigrateFromUserDefaultsV1"), true);
  plist_t bucket = plist_dict_get_item(root, "bucket");
  ASSERT_NE(bucket, nullptr);
  ASSERT_EQ(plist_get_node_type(bucket), PLIST_DICT);
  EXPECT_EQ(boolAt(bucket, "inner"), false);
  plist_t text = plist_dict_get_item(root, "text");
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(plist_get_node_type(text), PLIST_STRING);
  // libplist hands out an allocated copy of the text, which the caller has to free, apart from the
  // tree itself.
  char* s = nullptr;
  plist_get_string_val(text, &s);
  EXPECT_STREQ(s, "文本");
  free(s);
  plist_free(root);
}

// Later writes reuse the encoded text of parts a change left alone. Comparing each file with a
// fresh encoding of the whole model would show a part that is stale, missing or in the wrong
// place, which a check of single keys could miss.
TEST_F(SettingsStoreTest, TheFileAlwaysHoldsExactlyTheCurrentSettings) {
  // Each step changes the store and the model alike; the file must then be the model's XML, byte for byte.
  objc::Dictionary model = {{"records", Value::array({Value{{"uid", "1"}}})},
                            {"meta", Value{{"m", "x"}}},
                            {"blob", Value(objc::Data(200, 7))}};
  seedFile(model);
  launch();
  store();
  // The seeded file has no such key, so the start just made has migrated and added it. The model
  // needs it too before bytes can be compared.
  model["didMigrateFromUserDefaultsV1"] = true;
  struct Step {
    const char* name;
    std::function<void(TalvoSettingsStore&)> change;
    std::function<void(objc::Dictionary&)> expect;
  };
  // The steps build on one another and must stay in this order. The blob, for instance, is left
  // alone through five changes and then removed, so its reused text is first kept right and then
  // dropped. The nested text has characters that XML must escape, in a key as well as around it.
  const Step steps[] = {
      {"replace a record",
       [](TalvoSettingsStore& s) {
         s.setArray(Value::array({"a", "b"}), "records");
       },
       [](objc::Dictionary& m) {
         m["records"] = Value::array({"a", "b"});
       }},
      {"add a bucket key", [](TalvoSettingsStore& s) { s.setStringForBucket("y", "meta", "n"); },
       [](objc::Dictionary& m) {
         m["meta"] = Value{{"m", "x"}, {"n", "y"}};
       }},
      {"remove a bucket key", [](TalvoSettingsStore& s) { s.removeInnerKey("m", "meta"); },
       [](objc::Dictionary& m) {
         m["meta"] = Value{{"n", "y"}};
       }},
      {"flag in a new bucket", [](TalvoSettingsStore& s) { s.setBoolForBucket(false, "flags", "f"); },
       [](objc::Dictionary& m) {
         m["flags"] = Value{{"f", false}};
       }},
      {"clear a bucket", [](TalvoSettingsStore& s) { s.clearBucket("meta"); },
       [](objc::Dictionary& m) { m.erase("meta"); }},
      {"remove data", [](TalvoSettingsStore& s) { s.setData(Value(), "blob"); },
       [](objc::Dictionary& m) { m.erase("blob"); }},
      {"nested text",
       [](TalvoSettingsStore& s) {
         s.setDictionary(Value{{"<&>", Value::array({"晚安 🔥"})}}, "a");
       },
       [](objc::Dictionary& m) {
         m["a"] = Value{{"<&>", Value::array({"晚安 🔥"})}};
       }},
      {"flag", [](TalvoSettingsStore& s) { s.setBool(true, "z"); },
       [](objc::Dictionary& m) { m["z"] = true; }},
  };
  for (const Step& step : steps) {
    step.change(store());
    step.expect(model);
    auto bytes = foundation::readFile(settingsFile());
    ASSERT_TRUE(bytes.ok()) << step.name;
    // Encodes the model from the beginning each time, so the expected bytes owe nothing to the
    // store's earlier writes.
    EXPECT_EQ(*bytes, *foundation::writeXmlPlist(Value(model))) << step.name;
  }
}

// ---- Buckets ----

TEST_F(SettingsStoreTest, SetStringForBucketRemovesEmptiedKeysAndTheEmptiedBucketButAlwaysWrites) {
  // Two keys are needed to see both halves of the rule: removing the first leaves the bucket with
  // one key, and removing the second takes the bucket away.
  store().setStringForBucket("m1", "meta", "a");
  store().setStringForBucket("m2", "meta", "b");
  EXPECT_EQ(fileContents()["meta"], (Value{{"a", "m1"}, {"b", "m2"}}));

  struct Step {
    std::optional<std::string> value;
    const char* innerKey;
    Value expectedBucket;  // nil: the bucket is gone from the top level
  };
  // After the first row the bucket is {"b": "m2"}, and the second row leaves it so. The third
  // empties it and the fourth finds no bucket. Each counts one write, unlike removeInnerKey, which
  // writes nothing when the bucket is missing.
  const Step steps[] = {
      {"", "a", Value{{"b", "m2"}}},
      {"", "a", Value{{"b", "m2"}}},  // already gone: still written
      {std::nullopt, "b", Value()},
      {std::nullopt, "b", Value()},  // bucket already gone: still written
  };
  for (const Step& step : steps) {
    uint64_t before = writes();
    store().setStringForBucket(step.value, "meta", step.innerKey);
    EXPECT_EQ(writes(), before + 1) << step.innerKey;
    EXPECT_EQ(fileContents()["meta"], step.expectedBucket) << step.innerKey;
    EXPECT_EQ(store().stringForBucket("meta", step.innerKey), std::nullopt);
  }
  EXPECT_FALSE(fileContents().asDictionary()->contains("meta"));
}

// A stored NO and a missing key read the same through boolForBucket, so the file has to be looked
// at to tell them apart.
TEST_F(SettingsStoreTest, SetBoolForBucketStoresNoRatherThanRemoving) {
  store().setBoolForBucket(true, TalvoSettingsBucketVerification, "2001");
  store().setBoolForBucket(false, TalvoSettingsBucketVerification, "2001");
  EXPECT_FALSE(store().boolForBucket(TalvoSettingsBucketVerification, "2001"));
  EXPECT_EQ(fileContents()[TalvoSettingsBucketVerification], (Value{{"2001", false}}));
  // The kind is checked on its own, so that a NO kept as some other value, such as the number 0,
  // would not be accepted.
  EXPECT_EQ(fileContents()[TalvoSettingsBucketVerification]["2001"].kind(), Value::Kind::Bool);
}

TEST_F(SettingsStoreTest, BucketReadersAnswerNoOrNilUnlessTheValueFits) {
  seedFile({{"flags", Value{{"yes", "YES"}, {"one", 1}, {"list", Value::array({true})}, {"text", "abc"}}},
            {"notABucket", "YES"}});
  launch();
  struct Case {
    const char* bucket;
    const char* innerKey;
    bool flag;
    std::optional<std::string> text;
  };
  // The two readers judge the same value separately. The number 1 is a YES as a flag but has no
  // string reading, while "abc" is a valid string whose boolValue is NO. A top-level string is not
  // a bucket, even though "YES" would itself read as a flag.
  const Case cases[] = {
      {"flags", "yes", true, "YES"},
      {"flags", "one", true, std::nullopt},
      {"flags", "list", false, std::nullopt},
      {"flags", "text", false, "abc"},
      {"flags", "missing", false, std::nullopt},
      {"notABucket", "yes", false, std::nullopt},
      {"noSuchBucket", "yes", false, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(store().boolForBucket(c.bucket, c.innerKey), c.flag) << c.bucket << "/" << c.innerKey;
    EXPECT_EQ(store().stringForBucket(c.bucket, c.innerKey), c.text) << c.bucket << "/" << c.innerKey;
  }
}

TEST_F(SettingsStoreTest, ANonDictionaryBucketIsReplacedOnTheNextBucketWrite) {
  const std::function<void(TalvoSettingsStore&)> writers[] = {
      [](TalvoSettingsStore& s) { s.setBoolForBucket(true, "b", "k"); },
      [](TalvoSettingsStore& s) { s.setStringForBucket("v", "b", "k"); },
  };
  const Value expected[] = {Value{{"k", true}}, Value{{"k", "v"}}};
  for (size_t i = 0; i < std::size(writers); ++i) {
    // In the second round a started store is still running over this file. It would not notice the
    // new contents, so the launch below is what makes them count.
    seedFile({{"b", Value::array({"x"})}});
    launch();
    // Reading must leave the odd value alone; only the writer that follows may replace it. The "x"
    // is an element of the stored array, not a key.
    EXPECT_FALSE(store().boolForBucket("b", "x"));
    writers[i](store());
    EXPECT_EQ(fileContents()["b"], expected[i]) << i;
  }
}

TEST_F(SettingsStoreTest, RemoveInnerKeyWritesOnlyWhenTheBucketHoldsKeys) {
  seedFile({{"full", Value{{"a", true}, {"b", true}}}, {"empty", objc::Dictionary{}}, {"text", "t"}});
  launch();
  store();  // start: the migration writes once
  struct Case {
    const char* bucket;
    const char* innerKey;
    uint64_t expectedWrites;
    Value expectedBucket;
  };
  // The rows run in order on the same file. A key that is not in a filled bucket still costs one
  // write with the contents unchanged. The bucket "full" shrinks from two keys to one and then to
  // none, so the last row meets a missing bucket and writes nothing. A bucket that was already
  // empty stays where it is.
  const Case cases[] = {
      {"missing", "a", 0, Value()},
      {"empty", "a", 0, Value(objc::Dictionary{})},
      {"text", "a", 0, Value("t")},
      {"full", "zzz", 1, Value{{"a", true}, {"b", true}}},
      {"full", "a", 1, Value{{"b", true}}},
      {"full", "b", 1, Value()},  // last key: the bucket goes too
      {"full", "b", 0, Value()},
  };
  for (const Case& c : cases) {
    uint64_t before = writes();
    store().removeInnerKey(c.innerKey, c.bucket);
    // Taken as a difference, since the migration and the earlier rows have added to the count.
    EXPECT_EQ(writes() - before, c.expectedWrites) << c.bucket << "/" << c.innerKey;
    EXPECT_EQ(fileContents()[c.bucket], c.expectedBucket) << c.bucket << "/" << c.innerKey;
  }
}

TEST_F(SettingsStoreTest, ClearBucketRemovesTheBucketButAnEmptyNameDoesNothing) {
  store().setBoolForBucket(true, TalvoSettingsBucketPetFeedToday, "f1");
  Value before = fileContents();
  uint64_t writesBefore = writes();
  store().clearBucket("");
  // The count is checked beside the contents, because rewriting the same settings would leave the
  // contents equal and go unseen.
  EXPECT_EQ(writes(), writesBefore);
  EXPECT_EQ(fileContents(), before);

  store().clearBucket(TalvoSettingsBucketPetFeedToday);
  EXPECT_EQ(writes(), writesBefore + 1);
  EXPECT_FALSE(store().boolForBucket(TalvoSettingsBucketPetFeedToday, "f1"));
  EXPECT_FALSE(fileContents().asDictionary()->contains(TalvoSettingsBucketPetFeedToday));
}

TEST_F(SettingsStoreTest, AnEmptyKeyIsAMissAndANoOp) {
  // The bucket has to exist for the calls with an empty inner key to mean anything: they are given
  // a real bucket that they could change or rewrite. The removal by nullopt matters most, since
  // with a non-empty inner key it would write even when there was nothing to remove.
  store().setBoolForBucket(true, "b", "k");
  Value before = fileContents();
  uint64_t writesBefore = writes();
  const std::function<void(TalvoSettingsStore&)> calls[] = {
      [](TalvoSettingsStore& s) { s.setBool(true, ""); },
      [](TalvoSettingsStore& s) { s.setString("x", ""); },
      [](TalvoSettingsStore& s) { s.setData(Value(objc::Data{1}), ""); },
      [](TalvoSettingsStore& s) { s.setArray(Value::array({1}), ""); },
      [](TalvoSettingsStore& s) {
        s.setDictionary(Value{{"a", 1}}, "");
      },
      [](TalvoSettingsStore& s) { s.setBoolForBucket(true, "", "k"); },
      [](TalvoSettingsStore& s) { s.setBoolForBucket(true, "b", ""); },
      [](TalvoSettingsStore& s) { s.setStringForBucket("x", "b", ""); },
      [](TalvoSettingsStore& s) { s.setStringForBucket(std::nullopt, "b", ""); },
      [](TalvoSettingsStore& s) { s.removeInnerKey("", "b"); },
  };
  for (const auto& call : calls) call(store());
  EXPECT_EQ(writes(), writesBefore);
  EXPECT_EQ(fileContents(), before);
  // An empty key counts as missing, so the caller's default comes back, here true.
  EXPECT_TRUE(store().boolForKey("", true));
  EXPECT_EQ(store().stringForKey(""), std::nullopt);
  EXPECT_FALSE(store().boolForBucket("b", ""));
  EXPECT_TRUE(store().boolForBucket("b", "k"));
}

// ---- Refused values ----

class Thing : public objc::Object {};

TEST_F(SettingsStoreTest, AValueAPlistCannotHoldIsRefusedAndTheStoredOneKept) {
  struct Case {
    const char* name;
    std::function<void(TalvoSettingsStore&)> set;
  };
  // Each case aims at the same key, which already holds a good array. The unfit part may be the
  // value itself or sit inside a list or dictionary, so the check has to look below the top level.
  // The last case fails on kind alone: text is fit for a property list but is not data.
  const Case cases[] = {
      {"nil in an array",
       [](TalvoSettingsStore& s) {
         s.setArray(Value::array({1, Value()}), "record");
       }},
      {"an object in a dictionary",
       [](TalvoSettingsStore& s) {
         s.setDictionary(Value{{"o", Value(std::make_shared<Thing>())}}, "record");
       }},
      {"a block",
       [](TalvoSettingsStore& s) {
         s.setArray(Value::array({Value(objc::Block([](const objc::Array&) { return Value(); }))}), "record");
       }},
      {"a rect", [](TalvoSettingsStore& s) { s.setArray(Value::array({Value(objc::Rect{})}), "record"); }},
      {"ill-formed UTF-8", [](TalvoSettingsStore& s) { s.setString(std::string("a\xff"), "record"); }},
      {"the wrong kind", [](TalvoSettingsStore& s) { s.setData(Value("text"), "record"); }},
  };
  store().setArray(Value::array({"kept"}), "record");
  for (const Case& c : cases) {
    // Cleared for each case, because the expected message is the same every time and one left by
    // the previous case would satisfy the check.
    process().systemLog().clear();
    uint64_t before = writes();
    c.set(store());
    EXPECT_EQ(writes(), before) << c.name;
    EXPECT_TRUE(logged("[TalvoSettingsStore] 拒绝保存无法写入 plist 的值: record")) << c.name;
    EXPECT_EQ(store().arrayForKey("record"), Value::array({"kept"})) << c.name;
  }
  // An ill-formed key would break every later write just as a value would.
  uint64_t before = writes();
  // The byte 0xff does not occur in UTF-8. It is tried as a top-level key and as an inner key,
  // since both end up as keys in the same file.
  store().setBool(true, std::string("k\xff"));
  store().setBoolForBucket(true, "bucket", std::string("inner\xff"));
  EXPECT_EQ(writes(), before);
  // Later writes still work.
  store().setBool(true, "after");
  // A good write after the refusals shows that none of the refused values stayed in memory, where
  // it would have made this write fail.
  EXPECT_EQ(fileContents()["after"], Value(true));
  EXPECT_EQ(fileContents()["record"], Value::array({"kept"}));
}

// A stored list or dictionary that grows by a part a plist cannot hold is refused as a new value would be,
// however much of it is the very value stored already.
TEST_F(SettingsStoreTest, AStoredValueGrownByABadPartIsRefused) {
  Value record{{"body", "已喂"}, {"n", 1}};
  // The list and the bucket are made of parts the store will already have accepted, so the grown
  // versions below differ from stored ones by one bad part each.
  Value list = Value::array({record, record});
  Value bucket{{"a", true}, {"nested", Value{{"x", 1}}}};
  store().setArray(list, "records");
  store().setDictionary(bucket, "bucket");
  const Value listGrown = Value::array({record, record, Value{{"body", Value("\xff")}}});
  // A copy of the stored dictionary, to which one ill-formed key is added while its other entries
  // stay as they were.
  objc::Dictionary withBadKey = *bucket.asDictionary();
  withBadKey["b\xfe"] = true;
  objc::Dictionary withBadInner = *bucket.asDictionary();
  // The bad part sits one level down: "nested" keeps its x and gains a nil, so the outer
  // dictionary has the same keys as the stored one and only a look inside tells them apart.
  withBadInner["nested"] = Value{{"x", 1}, {"y", Value()}};
  uint64_t before = writes();
  store().setArray(listGrown, "records");
  store().setDictionary(Value(withBadKey), "bucket");
  store().setDictionary(Value(withBadInner), "bucket");
  // The same list goes through the call that sets several values. Unlike the single setters, which
  // return nothing, it tells its caller about the refusal.
  EXPECT_FALSE(store().setValuesForKeys({{"records", listGrown}}));
  EXPECT_EQ(writes(), before);
  EXPECT_EQ(fileContents()["records"], list);
  EXPECT_EQ(fileContents()["bucket"], bucket);
}

TEST_F(SettingsStoreTest, ValuesSetTogetherAreWrittenOnceOrNotAtAll) {
  store().setBool(true, "flag");
  store().setArray(Value::array({"kept"}), "record");

  uint64_t before = writes();
  // Four kinds of change go in at once: a flag turns from true to false, nil removes the record,
  // and a string and a list are added. The count rises by one, not four.
  EXPECT_TRUE(store().setValuesForKeys(
      {{"flag", false}, {"record", Value()}, {"text", "新"}, {"list", Value::array({1, 2})}}));
  EXPECT_EQ(writes(), before + 1);
  EXPECT_EQ(fileContents(), (Value{{"flag", false},
                                   {"text", "新"},
                                   {"list", Value::array({1, 2})},
                                   {"didMigrateFromUserDefaultsV1", true}}));

  // One value a property list cannot hold, or an empty key, refuses the whole change.
  const SettingsChanges refused[] = {
      {{"flag", true}, {"text", std::string("a\0b", 3)}},
      {{"flag", true}, {"list", Value::array({1, Value()})}},
      {{"flag", true}, {"", "x"}},
  };
  objc::Data bytes = *foundation::readFile(settingsFile());
  for (const SettingsChanges& changes : refused) {
    before = writes();
    EXPECT_FALSE(store().setValuesForKeys(changes));
    EXPECT_EQ(writes(), before);
    // The stored flag is false and the default is true, so this fails both when the refused change
    // got through and when the flag was lost.
    EXPECT_FALSE(store().boolForKey("flag", true));
    EXPECT_EQ(*foundation::readFile(settingsFile()), bytes);
  }
}

// A group's changes are kept in memory as they come and written once, as the outermost group ends; a group
// that changes nothing writes nothing, and a change refused inside one is refused as ever.
TEST_F(SettingsStoreTest, AChangeGroupWritesItsChangesOnceAsItEnds) {
  TalvoSettingsStore& s = store();
  // Also starts the store, so the migration's write is over before the count is taken.
  s.setBoolForBucket(true, "bucket", "old");
  uint64_t before = writes();
  {
    TalvoSettingsStore::ChangeGroup group(s);
    s.setBool(true, "flag");
    s.setBoolForBucket(true, "bucket", "new");
    s.removeInnerKey("old", "bucket");
    {
      // An inner group must not write as it ends; its changes wait with those of the outer one.
      // The count below is read after this block has closed.
      TalvoSettingsStore::ChangeGroup inner(s);
      s.setString("text", "name");
      s.setStringForBucket(std::string("\xc3"), "meta", "k");  // refused, as outside a group
    }
    // The block runs on the store queue, but for the thread that holds the group, so its change
    // has to wait for the group's end as well.
    s.tl_syncOnStoreQueue([&] { s.setArray(Value::array({1}), "list"); });
    EXPECT_EQ(writes(), before);
    EXPECT_TRUE(s.boolForKey("flag", false));  // read back at once, as any change
    EXPECT_EQ(s.stringForKey("name"), "text");
  }
  EXPECT_EQ(writes(), before + 1);
  // "old" is gone and "new" stays, so the two bucket changes were made on top of each other in
  // memory. There is no "meta" bucket: the refused string did not leave an empty one behind.
  EXPECT_EQ(fileContents(), (Value{{"flag", true},
                                   {"bucket", Value{{"new", true}}},
                                   {"name", "text"},
                                   {"list", Value::array({1})},
                                   {"didMigrateFromUserDefaultsV1", true}}));
  EXPECT_TRUE(logged("拒绝保存无法写入 plist 的值: meta.k"));

  before = writes();
  {
    TalvoSettingsStore::ChangeGroup group(s);
    EXPECT_FALSE(s.boolForKey("missing", false));
    // Removing from a bucket that does not exist changes nothing, so it must not mark the group as
    // having something to write.
    s.removeInnerKey("k", "no such bucket");
  }
  EXPECT_EQ(writes(), before);

  // A group begun on the store queue takes the changes made there too.
  s.tl_syncOnStoreQueue([&] {
    TalvoSettingsStore::ChangeGroup group(s);
    s.setBool(false, "flag");
    s.setBool(true, "second");
  });
  // The count was last read before the group that changed nothing, so this one step covers both
  // groups.
  EXPECT_EQ(writes(), before + 1);
  EXPECT_EQ(fileContents()["second"], Value(true));
}

// Values set together inside a group are written at once, with the group's changes so far, so that their
// caller's answer means what it means outside one; a write that fails there is logged as it happens.
TEST_F(SettingsStoreTest, ValuesSetTogetherInsideAGroupAreWrittenAtOnce) {
  TalvoSettingsStore& s = store();
  uint64_t before = writes();
  {
    TalvoSettingsStore::ChangeGroup group(s);
    s.setBool(true, "before");
    // This call does not wait for the group. It rewrites the whole file, and that carries the
    // earlier "before" flag along with it.
    EXPECT_TRUE(s.setValuesForKeys({{"restored", "yes"}}));
    EXPECT_EQ(writes(), before + 1);
    EXPECT_EQ(fileContents()["before"], Value(true));
    EXPECT_EQ(fileContents()["restored"], Value("yes"));
  }
  // The write inside has already covered the group's changes, so its end has nothing left to write
  // and the count stays one above the start.
  EXPECT_EQ(writes(), before + 1) << "nothing changed after the write";

  faults().failPath(settingsFile(), FileFaults::Operation::Write);
  {
    TalvoSettingsStore::ChangeGroup group(s);
    // True although the write fails: the answer tells whether the values were accepted, not
    // whether they reached the disk.
    EXPECT_TRUE(s.setValuesForKeys({{"restored", "again"}}));
    // Checked while the group still lives, which shows that the write was tried at once and not
    // put off to the group's end.
    EXPECT_TRUE(logged("[TalvoSettingsStore] 写入 plist 失败: " + settingsFile().string()));
  }
  // Lifted after the group has ended, so its end ran under the fault too and could not repair the
  // file. The old "yes" must therefore still be there.
  faults().clearRules();
  EXPECT_EQ(fileContents()["restored"], Value("yes"));
  s.setBool(true, "later");
  EXPECT_EQ(fileContents()["restored"], Value("again")) << "kept for the next write";
}

TEST_F(SettingsStoreTest, AGroupWhoseWriteFailsKeepsItsChangesForTheNextWrite) {
  TalvoSettingsStore& s = store();
  faults().failPath(settingsFile(), FileFaults::Operation::Write);
  {
    TalvoSettingsStore::ChangeGroup group(s);
    s.setBool(true, "a");
    s.setBool(true, "b");
  }
  // A group writes from its destructor, which has no way to return a failure, so the log is where
  // it shows.
  EXPECT_TRUE(logged("[TalvoSettingsStore] 写入 plist 失败: " + settingsFile().string()));
  EXPECT_TRUE(fileContents()["a"].isNil());
  faults().clearRules();
  // An unrelated change is enough to bring the group's flags to the file, because each write holds
  // the whole set of settings.
  s.setBool(true, "c");
  EXPECT_EQ(fileContents()["a"], Value(true));
  EXPECT_EQ(fileContents()["b"], Value(true));
}

TEST_F(SettingsStoreTest, AnIllFormedBucketStringIsRefused) {
  store().setStringForBucket("good", "meta", "k");
  uint64_t before = writes();
  // This byte opens a two-byte UTF-8 sequence that is never finished. The refusal has to leave the
  // string stored earlier in place and must not count as a removal. The log names the bucket and
  // the inner key joined by a dot.
  store().setStringForBucket(std::string("\xc3"), "meta", "k");
  EXPECT_EQ(writes(), before);
  EXPECT_EQ(store().stringForBucket("meta", "k"), "good");
  EXPECT_TRUE(logged("拒绝保存无法写入 plist 的值: meta.k"));
}

// ---- Damaged files and failed writes ----

TEST_F(SettingsStoreTest, AnUnreadableFileIsKeptAsideAndANewOneWritten) {
  const std::string damaged[] = {
      "definitely not a property list",
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><true/>",       // truncated
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><true/></array></plist>",  // not a dictionary
  };
  // The test expects the same name for each case, so the folder is emptied between them to keep
  // that name free.
  const fs::path aside = folder() / "TalvoPlugin.settings.plist.unreadable-20270101_000000";
  for (const std::string& bytes : damaged) {
    // The process ends before its folder is deleted, and the damaged bytes go in while none is
    // running. The next store then meets them at its start.
    process_.reset();
    std::error_code ec;
    fs::remove_all(folder(), ec);
    seedRawFile(bytes);
    launch();
    // This first call loads the file. In the truncated case the text already shows a true for "a",
    // but nothing is saved from a file that does not parse, so the default comes back.
    EXPECT_FALSE(store().boolForKey("a", false)) << bytes;
    auto kept = foundation::readFile(aside);
    ASSERT_TRUE(kept.ok()) << bytes;
    // The copy must match byte for byte, since it is what remains of the old settings once a new
    // file is written.
    EXPECT_EQ(std::string(kept->begin(), kept->end()), bytes);
    EXPECT_TRUE(logged("[TalvoSettingsStore] 设置文件无法读取，已另存为 " + aside.string()));

    store().setBool(true, "fresh");
    ASSERT_NE(fileContents().asDictionary(), nullptr) << bytes;
    EXPECT_EQ(fileContents()["fresh"], Value(true));
  }
}

TEST_F(SettingsStoreTest, AnEarlierSetAsideFileIsNeverOverwritten) {
  const fs::path first = folder() / "TalvoPlugin.settings.plist.unreadable-20270101_000000";
  seedRawFile("first damage");
  // Puts the first damage under the very name the store would pick, which forces a clash, and
  // frees the settings path for the second damaged file.
  ASSERT_TRUE(foundation::moveItem(settingsFile(), first).ok());
  seedRawFile("second damage");
  launch();
  store();
  auto kept = foundation::readFile(first);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(std::string(kept->begin(), kept->end()), "first damage");
  auto names = foundation::contentsOfDirectory(folder());
  ASSERT_TRUE(names.ok());
  // How the store gets round the clash is left open: the second copy only needs the common prefix,
  // the right bytes and a name of its own. Counting them also catches a copy made twice.
  int copies = 0;
  for (const std::string& name : *names) {
    if (name == first.filename().string()) continue;
    if (!name.starts_with("TalvoPlugin.settings.plist.unreadable-")) continue;
    auto bytes = foundation::readFile(folder() / name);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "second damage");
    ++copies;
  }
  EXPECT_EQ(copies, 1);
}

TEST_F(SettingsStoreTest, AFileThatCannotBeReadNowIsNeitherMovedNorReplaced) {
  seedFile({{"enableTalvo", Value(true)}});
  auto before = foundation::readFile(settingsFile());
  ASSERT_TRUE(before.ok());
  launch();
  // Set after the launch and before the first store call, since that call does the loading. A
  // failed read differs from damage: the file may be perfectly good, so it must not be moved aside
  // or replaced by a root that holds only "k".
  faults().failPath(settingsFile(), FileFaults::Operation::Read);
  store().setBool(true, "k");
  EXPECT_TRUE(store().boolForKey("k", false));  // kept in memory for this run
  // The rule covers this path for the test's own reads as well, so it has to go before the file is
  // inspected.
  faults().clearRules();
  EXPECT_EQ(foundation::readFile(settingsFile())->size(), before->size());
  // The folder lists the settings file alone, so no copy was set aside.
  EXPECT_EQ(*foundation::contentsOfDirectory(folder()),
            std::vector<std::string>{"TalvoPlugin.settings.plist"});
  EXPECT_TRUE(logged("[TalvoSettingsStore] 设置文件读取失败，本次运行不写入: " + settingsFile().string()));

  // Writing was off for one run only. The new start reads the old file in full, while "k", which
  // lived in memory alone, is gone.
  launch();  // readable again at the next start
  EXPECT_TRUE(store().boolForKey("enableTalvo", false));
}

TEST_F(SettingsStoreTest, AnUnreadableFileThatCannotBeMovedIsNotOverwritten) {
  seedRawFile("damaged");
  launch();
  // The bytes can be read but do not parse, so the file has to be moved aside before anything may
  // be written. With the move blocked the write must fail too, or it would destroy the one copy of
  // the damaged file.
  faults().failPath(settingsFile(), FileFaults::Operation::Remove);  // the move's source
  store().setBool(true, "k");
  EXPECT_TRUE(store().boolForKey("k", false));
  auto bytes = foundation::readFile(settingsFile());
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "damaged");
  EXPECT_TRUE(logged("[TalvoSettingsStore] 写入 plist 失败: " + settingsFile().string()));

  faults().clearRules();
  // The next change tries the move again. Now it works, so the damaged file is set aside and the
  // new file holds both "k", kept in memory from before, and "k2".
  store().setBool(true, "k2");
  EXPECT_EQ(fileContents()["k"], Value(true));
  EXPECT_EQ(fileContents()["k2"], Value(true));
  EXPECT_TRUE(foundation::fileExists(folder() / "TalvoPlugin.settings.plist.unreadable-20270101_000000"));
}

TEST_F(SettingsStoreTest, AFailedWriteIsLoggedKeptInMemoryAndRetriedByTheNextChange) {
  // Started first, so that the migration's own write is finished and counted before the fault is
  // set.
  store();
  uint64_t before = writes();
  faults().failPath(settingsFile(), FileFaults::Operation::Write);
  store().setBool(true, "first");
  EXPECT_TRUE(logged("[TalvoSettingsStore] 写入 plist 失败: " + settingsFile().string()));
  EXPECT_TRUE(store().boolForKey("first", false));
  EXPECT_TRUE(fileContents()["first"].isNil());

  faults().clearRules();
  // One good write brings both values to the file: "first" from memory and "second" as the new
  // change.
  store().setString("v", "second");
  EXPECT_EQ(writes(), before + 1);  // the failed write did not count
  EXPECT_EQ(fileContents()["first"], Value(true));
  EXPECT_EQ(fileContents()["second"], Value("v"));
}

// ---- Migration from the user defaults ----

TEST_F(SettingsStoreTest, MigrationMovesOldDefaultsIntoTheFileOnce) {
  // Four cases in one seed: a key with a fixed new name, a key sorted by its prefix, a key that is
  // copied but stays in the defaults, and a key the store does not know and must leave alone.
  defaults().seed(
      {{"TalvoToastEnabled", true}, {"sent_today_x", true}, {"QIXXEnableTalvo", true}, {"other", 1}});
  store();
  EXPECT_TRUE(store().boolForKey(TalvoSettingsKeyToastEnabled, false));
  EXPECT_TRUE(store().boolForKey(TalvoSettingsKeyEnableTalvo, false));
  Value file = fileContents();
  // Keys sorted by prefix keep their full old name inside the bucket, prefix included.
  EXPECT_EQ(file[TalvoSettingsBucketSentToday], (Value{{"sent_today_x", true}}));
  EXPECT_EQ(file["didMigrateFromUserDefaultsV1"], Value(true));
  EXPECT_EQ(file[TalvoSettingsKeyToastEnabled], Value(true));
  EXPECT_TRUE(defaults().objectForKey("TalvoToastEnabled").isNil());
  EXPECT_TRUE(defaults().objectForKey("sent_today_x").isNil());
  EXPECT_EQ(defaults().objectForKey("QIXXEnableTalvo"), Value(true));
  EXPECT_EQ(defaults().objectForKey("other"), Value(1));

  // The removal reached the defaults file, and a second start with old keys back changes nothing.
  launch();
  EXPECT_TRUE(defaults().objectForKey("TalvoToastEnabled").isNil());
  // The file now records that the migration was done. If it ran again, the toast flag would still
  // be true, because values in the file win, but "sent_today_y" would be copied and both old keys
  // removed. The checks on those three things carry the proof.
  defaults().seed({{"TalvoToastEnabled", false}, {"sent_today_y", true}});
  uint64_t before = writes();
  EXPECT_TRUE(store().boolForKey(TalvoSettingsKeyToastEnabled, false));
  EXPECT_FALSE(store().boolForBucket(TalvoSettingsBucketSentToday, "sent_today_y"));
  // Starting over a file that has already been migrated writes nothing.
  EXPECT_EQ(writes(), before);
  EXPECT_EQ(defaults().objectForKey("TalvoToastEnabled"), Value(false));
  EXPECT_EQ(defaults().objectForKey("sent_today_y"), Value(true));
}

TEST_F(SettingsStoreTest, MigrationCopiesEveryOldKey) {
  struct Case {
    const char* oldKey;
    Value oldValue;
    std::string_view newKey;
    Value expected;
    bool oldKeyRemains;
  };
  // Fixed old keys with their new names. Flags come out as real booleans whatever form they had:
  // "YES" and 3 give true, 0 and "no" give false. Data, lists, dates, dictionaries and text go
  // over unchanged. The first row alone keeps its old key.
  const Case cases[] = {
      {"QIXXEnableTalvo", "YES", TalvoSettingsKeyEnableTalvo, true, true},
      {"TalvoConfigs", Value(objc::Data{9, 8}), TalvoSettingsKeyConfigsArchivedData, Value(objc::Data{9, 8}),
       false},
      {"TalvoSentCache", Value::array({"1", "2"}), TalvoSettingsKeySentUserIds, Value::array({"1", "2"}),
       false},
      {"TalvoLastDate", Value(objc::Date{1.7e9}), TalvoSettingsKeyLastCheckDate, Value(objc::Date{1.7e9}),
       false},
      {"TalvoSentTimestamp", Value{{"2001", 5}}, TalvoSettingsKeySentTimestamps, Value{{"2001", 5}}, false},
      {"TalvoToastEnabled", 0, TalvoSettingsKeyToastEnabled, false, false},
      {"TalvoAllSentToastEnabled", 3, TalvoSettingsKeyAllSentToastEnabled, true, false},
      {"TalvoNoSendTimes", Value::array({"00:00"}), TalvoSettingsKeyNoSendTimes, Value::array({"00:00"}),
       false},
      {"TalvoIDQueryKeyword", "查", TalvoSettingsKeyIDQueryKeyword, "查", false},
      {"TalvoPluginAgreementAccepted", "true", TalvoSettingsKeyAgreementAccepted, true, false},
      {"TalvoMyUserId", "1001", TalvoSettingsKeyMyUserId, "1001", false},
      {"PendingMutualFriends", Value(objc::Data{1}), TalvoSettingsKeyPendingMutualFriends,
       Value(objc::Data{1}), false},
      {"MutualFriendsDefaultMessage", "hi", TalvoSettingsKeyMutualFriendsDefaultMessage, "hi", false},
      {"TalvoManager_Processing", "no", TalvoSettingsKeyManagerProcessing, false, false},
  };
  // These keys are known by their beginning, which picks the bucket. One of them is false, to show
  // that a stored NO is copied and not taken for a missing flag.
  const struct {
    const char* oldKey;
    bool oldValue;
    std::string_view bucket;
  } dynamic[] = {
      {"sent_today_1001", true, TalvoSettingsBucketSentToday},
      {"verification_2001", false, TalvoSettingsBucketVerification},
      {"processing_t1", true, TalvoSettingsBucketTemplateProcessing},
  };
  objc::Dictionary old;
  for (const Case& c : cases) old[c.oldKey] = c.oldValue;
  for (const auto& d : dynamic) old[d.oldKey] = d.oldValue;
  old["my_sent_today_x"] = true;  // a prefix elsewhere in the key does not count
  defaults().seed(old);
  store();

  Value file = fileContents();
  for (const Case& c : cases) {
    EXPECT_EQ(file[c.newKey], c.expected) << c.oldKey;
    // Compared apart from the value, so that a flag copied in its old form, as a number or a
    // string, is noticed.
    EXPECT_EQ(file[c.newKey].kind(), c.expected.kind()) << c.oldKey;
    EXPECT_EQ(defaults().objectForKey(c.oldKey).isNil(), !c.oldKeyRemains) << c.oldKey;
  }
  for (const auto& d : dynamic) {
    EXPECT_EQ(file[d.bucket], (Value{{d.oldKey, d.oldValue}})) << d.oldKey;
    EXPECT_TRUE(defaults().objectForKey(d.oldKey).isNil()) << d.oldKey;
  }
  EXPECT_EQ(defaults().objectForKey("my_sent_today_x"), Value(true));
  EXPECT_FALSE(file.asDictionary()->contains("my_sent_today_x"));
}

TEST_F(SettingsStoreTest, MigrationKeepsValuesAlreadyInTheFileButRemovesTheirOldKeys) {
  // The file names are written out here and not taken from the constants, while the checks below
  // use the constants, so renaming a stored key would break this test. The file has no mark of a
  // finished migration, so one will run.
  seedFile({{"toastEnabled", false}, {"sentTodayFlags", Value{{"sent_today_x", false}}}});
  launch();
  defaults().seed({{"TalvoToastEnabled", true}, {"sent_today_x", true}, {"sent_today_y", true}});
  store();
  EXPECT_FALSE(store().boolForKey(TalvoSettingsKeyToastEnabled, true));
  // Buckets are merged key by key: "sent_today_x" keeps the false from the file and "sent_today_y"
  // is added beside it. All three old keys then go, including those whose values were not used.
  EXPECT_EQ(fileContents()[TalvoSettingsBucketSentToday],
            (Value{{"sent_today_x", false}, {"sent_today_y", true}}));
  EXPECT_TRUE(defaults().objectForKey("TalvoToastEnabled").isNil());
  EXPECT_TRUE(defaults().objectForKey("sent_today_x").isNil());
  EXPECT_TRUE(defaults().objectForKey("sent_today_y").isNil());
}

TEST_F(SettingsStoreTest, AMigrationWhoseWriteFailsKeepsTheOldKeysAndRunsAgain) {
  defaults().seed({{"TalvoToastEnabled", true}, {"processing_t", true}});
  // Puts the seeded keys in the defaults file. The relaunch below reads them from there, since the
  // failed migration leaves no other copy that outlives the process.
  ASSERT_TRUE(defaults().synchronize());
  faults().failPath(settingsFile(), FileFaults::Operation::Write);
  // The migrated value can be used in this run even though it could not be saved.
  EXPECT_TRUE(store().boolForKey(TalvoSettingsKeyToastEnabled, false));
  EXPECT_TRUE(logged("[TalvoSettingsStore] 写入 plist 失败: "));
  // The old keys may go only after a good write. Until then they hold the one copy on disk, and
  // removing them early would lose the setting if the process ended.
  EXPECT_EQ(defaults().objectForKey("TalvoToastEnabled"), Value(true));
  EXPECT_EQ(defaults().objectForKey("processing_t"), Value(true));
  EXPECT_FALSE(foundation::fileExists(settingsFile()));

  faults().clearRules();
  // The mark of a finished migration was lost with the failed write, so the new start migrates
  // from the old keys again, this time to the end.
  launch();
  EXPECT_TRUE(store().boolForKey(TalvoSettingsKeyToastEnabled, false));
  EXPECT_EQ(fileContents()["didMigrateFromUserDefaultsV1"], Value(true));
  EXPECT_EQ(fileContents()[TalvoSettingsBucketTemplateProcessing], (Value{{"processing_t", true}}));
  EXPECT_TRUE(defaults().objectForKey("TalvoToastEnabled").isNil());
  EXPECT_TRUE(defaults().objectForKey("processing_t").isNil());
}

TEST_F(SettingsStoreTest, OldKeysGoOnceALaterWriteStoresTheMigratedValues) {
  defaults().seed({{"TalvoMyUserId", "1001"}});
  faults().failPath(settingsFile(), FileFaults::Operation::Write);
  store();
  EXPECT_EQ(defaults().objectForKey("TalvoMyUserId"), Value("1001"));
  faults().clearRules();
  // No relaunch is needed. The change has nothing to do with the migration, but its write carries
  // the migrated values to the file, and the old keys that were waiting for that are then removed.
  store().setBool(true, "any");
  EXPECT_EQ(fileContents()[TalvoSettingsKeyMyUserId], Value("1001"));
  EXPECT_TRUE(defaults().objectForKey("TalvoMyUserId").isNil());
}

// ---- Queue ----

TEST_F(SettingsStoreTest, StoreCallsInsideTheStoreQueueRunInline) {
  TalvoSettingsStore& s = store();
  EXPECT_FALSE(s.isOnStoreQueue());
  bool ran = false;
  s.tl_syncOnStoreQueue([&] {
    EXPECT_TRUE(s.isOnStoreQueue());
    // A fatal failure in a lambda leaves the lambda alone. "ran" would then stay false, and the
    // check after the block would fail as well.
    ASSERT_NE(dispatch::currentQueue(), nullptr);
    EXPECT_EQ(dispatch::currentQueue()->label(), "com.talvo.settings.store");
    s.setBool(true, "inner");
    // Two levels deep, and the read must see the value set one line earlier, which shows that
    // nested calls run at once and in order.
    s.tl_syncOnStoreQueue([&] { ran = s.boolForKey("inner", false); });
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(fileContents()["inner"], Value(true));
  // Every nested call took the inline path itself; none relied on the executor running a self-sync.
  EXPECT_EQ(platform::Process::current().executor().selfSyncCount(), 0u);
}

TEST_F(SettingsStoreTest, CallsFromOtherQueuesReachTheStore) {
  TalvoSettingsStore& s = store();
  bool seen = false;
  // The read is queued on the main queue only after the write has returned on the global one, so
  // its result does not depend on how the two queues are scheduled.
  dispatch::async(dispatch::globalQueue(), [&] {
    s.setString("bg", "fromGlobal");
    dispatch::async(dispatch::mainQueue(), [&] { seen = s.stringForKey("fromGlobal") == "bg"; });
  });
  // The simulated executor has to be told to run the queued blocks. They use local variables by
  // reference, so they must finish before the test returns.
  process().simulated().runUntilIdle();
  EXPECT_TRUE(seen);
}

// Runs under ThreadSanitizer in CI.
class SettingsStoreThreadedTest : public SettingsStoreTest {};

TEST_F(SettingsStoreThreadedTest, ConcurrentChangesAreAllKept) {
  // Replaces the simulated process from SetUp before its store is used, so the store under test
  // runs on real threads.
  launch(platform::ProcessOptions::ExecutorKind::Threaded);
  constexpr int kThreads = 8;
  constexpr int kKeys = 50;
  // For example thread 3 and number 7 give "t3_7". No two threads share a key, so a missing one
  // can only be a lost change.
  auto key = [](int t, int k) { return "t" + std::to_string(t) + "_" + std::to_string(k); };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &key] {
      // The store has not been used since the launch, so the threads also race to start it.
      TalvoSettingsStore& s = TalvoSettingsStore::sharedStore();
      // Even keys at the top level, odd ones in one bucket shared by every thread (a read-modify-write).
      for (int k = 0; k < kKeys; ++k) {
        if (k % 2 == 0) {
          s.setBool(true, key(t, k));
        } else {
          // Each thread adds 25 keys to the same bucket, 200 in all. If reading the bucket and
          // putting it back were not one step on the store queue, a thread could put back a copy
          // that lacks another's key.
          s.setBoolForBucket(true, "shared", key(t, k));
        }
      }
    });
  }
  // All changes are complete after this, and each was written before its call returned, so the
  // file can be compared without any further wait.
  for (std::thread& th : threads) th.join();

  Value file = fileContents();
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kKeys; ++k) {
      if (k % 2 == 0) {
        EXPECT_TRUE(store().boolForKey(key(t, k), false)) << key(t, k);
        EXPECT_EQ(file[key(t, k)], Value(true)) << key(t, k);
      } else {
        EXPECT_TRUE(store().boolForBucket("shared", key(t, k))) << key(t, k);
        EXPECT_EQ(file["shared"][key(t, k)], Value(true)) << key(t, k);
      }
    }
  }
}

// Threads that each change several values in groups at once: every change is kept and in the file, and each
// group wrote at most once.
TEST_F(SettingsStoreThreadedTest, ConcurrentGroupsKeepEveryChange) {
  launch(platform::ProcessOptions::ExecutorKind::Threaded);
  constexpr int kThreads = 6;
  constexpr int kGroups = 10;
  store();  // started, its first write done
  const uint64_t before = writes();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      TalvoSettingsStore& s = TalvoSettingsStore::sharedStore();
      for (int g = 0; g < kGroups; ++g) {
        // One group per round, destroyed at the end of the loop body. Its three changes are
        // therefore meant to cost at most one write.
        TalvoSettingsStore::ChangeGroup group(s);
        const std::string name = std::to_string(t) + "." + std::to_string(g);
        // Each round overwrites this key, so after round 9 thread 2 must leave "2.9" there. An
        // older name would mean that changes reached the file out of order.
        s.setString(name, "last" + std::to_string(t));
        s.setBoolForBucket(true, "shared", name);
        s.setStringForBucket(name, "strings", name);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  // At most 60 writes for 180 changes. The bound is not an equality because another thread's write
  // takes along what a group has kept so far, and a group whose changes are already in the file
  // has no need to write.
  EXPECT_LE(writes() - before, uint64_t(kThreads * kGroups));
  Value file = fileContents();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(file["last" + std::to_string(t)], Value(std::to_string(t) + "." + std::to_string(kGroups - 1)));
    for (int g = 0; g < kGroups; ++g) {
      const std::string name = std::to_string(t) + "." + std::to_string(g);
      EXPECT_EQ(file["shared"][name], Value(true)) << name;
      EXPECT_EQ(file["strings"][name], Value(name)) << name;
    }
  }
}

// Another thread's changes are written as they come while a group lives: a group holds no lock, and the
// file is never behind a change made outside the group.
TEST_F(SettingsStoreThreadedTest, OtherThreadsWriteAsTheyComeWhileAGroupLives) {
  launch(platform::ProcessOptions::ExecutorKind::Threaded);
  TalvoSettingsStore& s = store();
  {
    TalvoSettingsStore::ChangeGroup group(s);
    s.setBool(true, "mine");
    // Read after "mine" was set, which did not write, so the next write counted belongs to the
    // other thread.
    uint64_t before = writes();
    std::thread other([] { TalvoSettingsStore::sharedStore().setBool(true, "theirs"); });
    // If a living group held a lock on the store, the other thread would wait for it and this join
    // would not return.
    other.join();
    EXPECT_EQ(writes(), before + 1);
    EXPECT_EQ(fileContents()["theirs"], Value(true));
    s.setBool(true, "mine too");
    // The other thread's write did not end the group: changes made afterwards on this thread wait
    // again, until the closing brace.
    EXPECT_TRUE(fileContents()["mine too"].isNil());
  }
  EXPECT_EQ(fileContents()["mine too"], Value(true));
}

}  // namespace
