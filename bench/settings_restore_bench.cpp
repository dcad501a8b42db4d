// A restore of a backup file holding 500 or 2,000 configurations, over settings that already hold as many:
// the file read, checked whole and applied in one write of the settings file. Its cost grows with the
// file's size (the complexity line), not with the square of the number of configurations.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/engine_testing.h"
#include "engine/talvo_manager.h"
#include "platform/foundation/file_system.h"
#include "platform/uikit/pickers.h"
#include "settings/backup/settings_backup.h"
#include "store/settings_store.h"

namespace {

// A backup as the export writes it, with `count` configurations of friends 3000 onwards.
std::string backupText(int count) {
  std::string text = R"({"talvoEnabled": false, "idQueryKeyword": "查询id", "version": "1.1",
    "noSendTimes": [{"startHour": 22, "endHour": 7, "enabled": true}], "configs": [)";
  for (int i = 0; i < count; ++i) {
    std::string uid = "1001:" + std::to_string(3000 + i);
    text += std::string(i ? "," : "") + R"({"userId": ")" + uid + R"(", "username": "好友)" +
            std::to_string(i) +
            R"(", "message": "1. 早安{name}，第{n}天\n2. 晚安 {datetime}", "enabled": true,
            "payloadMode": 0, "textMode": 1, "sequenceStart": 3, "imageRelativePath": ""})";
  }
  return text + "]}";
}

void BM_RestoreBackup(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  engine_testing::SimulatedEngine engine;
  std::filesystem::path file = engine.process.sandboxRoot() / "Documents" / "backup.json";
  std::filesystem::create_directories(file.parent_path());
  const std::string text = backupText(count);
  std::ofstream(file) << text;
  const std::string url = uikit::fileURLForPath(file);
  TLImportSettingsBackup(url);  // the settings hold as many configurations as every later restore replaces

  TalvoSettingsStore& store = TalvoSettingsStore::sharedStore();
  const uint64_t writesBefore = engine.process.fileFaults().writeCount(store.fileURL());
  for (auto _ : state) TLImportSettingsBackup(url);
  if (engine.manager.configs().getAllConfigs().size() != size_t(count)) state.SkipWithError("not restored");

  state.SetComplexityN(count);
  state.counters["backupBytes"] = double(text.size());
  state.counters["settingsBytes"] = double(foundation::readFile(store.fileURL())->size());
  state.counters["writesPerRestore"] =
      double(engine.process.fileFaults().writeCount(store.fileURL()) - writesBefore) /
      double(state.iterations());
}
BENCHMARK(BM_RestoreBackup)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
