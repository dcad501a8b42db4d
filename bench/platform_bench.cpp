// Property lists and keyed archives at the sizes the plugin's settings reach.
//
// The settings file is written whole after every change, so its encode + atomic write is compared with
// writing and renaming the same bytes; the configuration list is a keyed archive of small records.
#include <benchmark/benchmark.h>

#include "platform/foundation/file_system.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/plist.h"

namespace {

using objc::Value;

// About 50 KB of XML: flags, buckets of per-day marks and a few records, the shapes the settings file holds.
Value settingsOfAbout50KB() {
  objc::Dictionary root;
  root["enableTalvo"] = true;
  root["idQueryKeyword"] = "查询id";
  objc::Dictionary sent;
  for (int i = 0; i < 400; ++i) sent["payload_1001_" + std::to_string(2000 + i) + "_2026-12-27"] = i % 2 == 0;
  root["sentTodayFlags"] = Value(sent);
  objc::Array friends;
  for (int i = 0; i < 120; ++i) {
    friends.push_back(Value({{"uid", std::to_string(70000000 + i)},
                             {"displayName", "好友 " + std::to_string(i)},
                             {"enabled", true},
                             {"chatDays", i}}));
  }
  root["petFeedPreferredFriends"] = Value(friends);
  root["configsArchivedData"] = Value(objc::Data(4096, 0x5a));
  return Value(root);
}

void BM_SettingsWriteEncodeAndAtomicWrite(benchmark::State& state) {
  foundation::TempSandbox sandbox;
  auto path = sandbox->applicationSupportDirectory() / "settings.plist";
  Value settings = settingsOfAbout50KB();
  for (auto _ : state) {
    auto status = foundation::writePlistFileAtomically(path, settings);
    if (!status) state.SkipWithError(status.error().message.c_str());
  }
  state.counters["bytes"] = double(foundation::writeXmlPlist(settings)->size());
}
BENCHMARK(BM_SettingsWriteEncodeAndAtomicWrite)->Unit(benchmark::kMicrosecond);

// The baseline: the same bytes, already encoded, written to a temporary file and renamed.
void BM_SettingsWriteBytesOnly(benchmark::State& state) {
  foundation::TempSandbox sandbox;
  auto path = sandbox->applicationSupportDirectory() / "settings.plist";
  objc::Data bytes = *foundation::writeXmlPlist(settingsOfAbout50KB());
  for (auto _ : state) {
    auto status = foundation::writeFileAtomically(path, bytes);
    if (!status) state.SkipWithError(status.error().message.c_str());
  }
}
BENCHMARK(BM_SettingsWriteBytesOnly)->Unit(benchmark::kMicrosecond);

void BM_SettingsRead(benchmark::State& state) {
  objc::Data bytes = *foundation::writeXmlPlist(settingsOfAbout50KB());
  for (auto _ : state) {
    auto value = foundation::readPlist(bytes);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_SettingsRead)->Unit(benchmark::kMicrosecond);

// A small record with a string, a bool and an integer, like one friend's message configuration.
class Record : public objc::Object, public foundation::Codable {
 public:
  Record(std::string userId, bool enabled, int64_t mode)
      : userId_(std::move(userId)), enabled_(enabled), mode_(mode) {}
  std::string archiveClassName() const override { return "BenchRecord"; }
  void encodeWithCoder(foundation::KeyedArchiver& coder) const override {
    coder.encodeObject(Value(userId_), "userId");
    coder.encodeBool(enabled_, "enabled");
    coder.encodeInteger(mode_, "payloadMode");
  }

 private:
  std::string userId_;
  bool enabled_;
  int64_t mode_;
};

Value records(int n) {
  objc::Array list;
  for (int i = 0; i < n; ++i)
    list.push_back(Value(
        objc::ObjectRef(std::make_shared<Record>("1001:" + std::to_string(2000 + i), i % 3 != 0, i % 3))));
  return Value(list);
}

void BM_KeyedArchive200Records(benchmark::State& state) {
  Value list = records(200);
  for (auto _ : state) {
    auto data = foundation::KeyedArchiver::archivedData(list);
    if (!data) state.SkipWithError(data.error().message.c_str());
    benchmark::DoNotOptimize(data);
  }
}
BENCHMARK(BM_KeyedArchive200Records)->Unit(benchmark::kMicrosecond);

void BM_KeyedUnarchive200Records(benchmark::State& state) {
  objc::Data data = *foundation::KeyedArchiver::archivedData(records(200));
  foundation::ClassRegistry registry;
  registry.setClass(
      [](foundation::KeyedUnarchiver& coder) -> objc::ObjectRef {
        Value userId = coder.decodeObjectOfClass({"NSString"}, "userId");
        return std::make_shared<Record>(userId.stringOr(), coder.decodeBool("enabled"),
                                        coder.decodeInteger("payloadMode"));
      },
      "BenchRecord");
  const foundation::ClassSet allowed = {"NSArray", "NSString", "BenchRecord"};
  for (auto _ : state) {
    auto list = foundation::KeyedUnarchiver::unarchive(data, allowed, registry);
    if (!list) state.SkipWithError(list.error().message.c_str());
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_KeyedUnarchive200Records)->Unit(benchmark::kMicrosecond);

}  // namespace
