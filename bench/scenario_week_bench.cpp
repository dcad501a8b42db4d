// The main command's cost per simulated day: a scenario of the demo's world (three friends, a text and a
// text-then-image configuration) launched once and left running for 1 or 7 days, each day's sends, day
// changes and settle periods included, over a fresh sandbox each time. The transcript's events are counted,
// not written.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "cli/scenario.h"
#include "cli/scenario_runner.h"
#include "platform/foundation/file_system.h"

namespace {

std::string weekScenario(int days) {
  return R"({
  "timeZone": "Asia/Shanghai",
  "start": "2026-12-28 08:00:00",
  "host": {
    "account": {"uid": 1001, "nickname": "我"},
    "friends": [{"uid": 2001, "nickname": "小明", "mutual": true, "chatDays": 12},
                {"uid": 2002, "nickname": "小红", "mutual": true, "chatDays": 30},
                {"uid": 2003, "nickname": "阿杰", "chatDays": 3}]
  },
  "settings": {"enableTalvo": true, "toastEnabled": true},
  "configs": [
    {"userId": "1001:2001", "username": "小明", "message": "早安 {date}", "enabled": true},
    {"userId": "1001:2002", "username": "小红", "message": "今天也要开心", "enabled": true,
     "payloadMode": 1, "image": {"width": 64, "height": 64}}
  ],
  "steps": [{"launch": {}}, {"advance": )" +
         std::to_string(days * 86400) + R"(}, {"quit": {}}]
})";
}

void BM_ScenarioDays(benchmark::State& state) {
  const int days = static_cast<int>(state.range(0));
  foundation::Result<cli::Scenario> scenario = cli::parseScenario(weekScenario(days));
  if (!scenario) {
    state.SkipWithError(scenario.error().message.c_str());
    return;
  }
  size_t events = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::path root = *foundation::Sandbox::makeTemporaryRoot();
    state.ResumeTiming();
    cli::ScenarioRunner runner(*scenario, cli::RunOptions{.sandboxRoot = root},
                               [&events](const cli::Event&) { ++events; });
    runner.run();
    state.PauseTiming();
    std::filesystem::remove_all(root);
    state.ResumeTiming();
  }
  state.counters["events"] = benchmark::Counter(double(events), benchmark::Counter::kAvgIterations);
  // CPU seconds per simulated day (the settings file's flushes to disk show in wall time only).
  state.counters["per_day"] = benchmark::Counter(
      double(days), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScenarioDays)->Arg(1)->Arg(7)->Unit(benchmark::kMillisecond);

}  // namespace
