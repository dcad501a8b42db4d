// The cost of one settings change with a ~50 KB settings file, against writing and renaming the same bytes.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/foundation/file_system.h"
#include "platform/foundation/plist.h"
#include "platform/process.h"
#include "store/settings_store.h"

namespace {

using objc::Value;

constexpr size_t kTargetFileSize = 50 * 1024;

// A root of friend-like records whose XML form is about kTargetFileSize bytes.
objc::Dictionary recordsRoot() {
  objc::Dictionary root;
  for (int i = 0;; ++i) {
    root["record_" + std::to_string(i)] = Value{{"uid", std::to_string(1000000 + i)},
                                                {"name", "好友" + std::to_string(i)},
                                                {"message", "晚安 {date}"},
                                                {"sentAt", 1.7e9 + i},
                                                {"enabled", true}};
    if (i % 10 == 9 && foundation::writeXmlPlist(Value(root))->size() >= kTargetFileSize) return root;
  }
}

// Puts the records file in place and starts the process's store over it.
TalvoSettingsStore& storeWithRecords(platform::Process& process) {
  std::filesystem::path folder = process.sandbox().applicationSupportDirectory() / "TalvoPlugin";
  (void)foundation::createDirectory(folder, true);
  objc::Dictionary root = recordsRoot();
  root["didMigrateFromUserDefaultsV1"] = true;
  (void)foundation::writePlistFileAtomically(folder / "TalvoPlugin.settings.plist", Value(root));
  return TalvoSettingsStore::sharedStore();
}

void BM_SettingsChange(benchmark::State& state) {
  platform::Process process;
  TalvoSettingsStore& store = storeWithRecords(process);
  bool flag = false;
  for (auto _ : state) {
    flag = !flag;
    store.setBool(flag, TalvoSettingsKeyToastEnabled);
  }
  state.counters["fileBytes"] = double(foundation::readFile(store.fileURL())->size());
}
BENCHMARK(BM_SettingsChange)->Unit(benchmark::kMicrosecond);

void BM_SettingsBucketChange(benchmark::State& state) {
  platform::Process process;
  TalvoSettingsStore& store = storeWithRecords(process);
  int i = 0;
  for (auto _ : state) {
    store.setBoolForBucket(true, TalvoSettingsBucketSentToday, std::to_string(i++ % 64));
  }
}
BENCHMARK(BM_SettingsBucketChange)->Unit(benchmark::kMicrosecond);

// Baseline: an atomic write (temporary file, flush, rename) of the pre-encoded bytes.
void BM_AtomicWriteBaseline(benchmark::State& state) {
  platform::Process process;
  std::filesystem::path path = process.sandbox().applicationSupportDirectory() / "baseline.plist";
  objc::Data bytes = *foundation::writeXmlPlist(Value(recordsRoot()));
  for (auto _ : state) {
    benchmark::DoNotOptimize(foundation::writeFileAtomically(path, bytes).ok());
  }
  state.counters["fileBytes"] = double(bytes.size());
}
BENCHMARK(BM_AtomicWriteBaseline)->Unit(benchmark::kMicrosecond);

// Where a change's time goes besides the write: encoding the root.
void BM_EncodeRoot(benchmark::State& state) {
  Value root(recordsRoot());
  for (auto _ : state) benchmark::DoNotOptimize(foundation::writeXmlPlist(root));
}
BENCHMARK(BM_EncodeRoot)->Unit(benchmark::kMicrosecond);

// And copying the root into the Value that is encoded.
void BM_CopyRoot(benchmark::State& state) {
  objc::Dictionary root = recordsRoot();
  for (auto _ : state) benchmark::DoNotOptimize(Value(root));
}
BENCHMARK(BM_CopyRoot)->Unit(benchmark::kMicrosecond);

}  // namespace
