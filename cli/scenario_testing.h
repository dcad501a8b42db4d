// Helpers the main command's tests share.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/scenario.h"
#include "cli/scenario_runner.h"
#include "platform/foundation/file_system.h"

namespace cli {

// A file of cli/testdata, whole.
inline std::string readTestData(const std::string& name) {
  // Binary mode keeps line endings as they are in the file on platforms that would translate them.
  std::ifstream in(std::string(TALVO_CLI_TESTDATA) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A scenario run over a temporary sandbox (removed afterwards), with its events.
struct SandboxRun {
  std::filesystem::path root = *foundation::Sandbox::makeTemporaryRoot();
  std::vector<Event> events;
  bool completed = false;
  int status = 0;
  ~SandboxRun() { std::filesystem::remove_all(root); }

  // A second call reuses the same root and appends to events, while completed and status are
  // overwritten.
  void go(const std::string& json) {
    foundation::Result<Scenario> scenario = parseScenario(json);
    // A failed ASSERT returns from go only, so the calling test carries on with completed and
    // status as they were.
    ASSERT_TRUE(scenario) << scenario.error().message;
    ScenarioRunner runner(*scenario, RunOptions{.sandboxRoot = root},
                          [&](const Event& e) { events.push_back(e); });
    completed = runner.run();
    status = runner.failureStatus();
  }
  std::vector<std::vector<std::string>> screens() const {
    std::vector<std::vector<std::string>> out;
    for (const Event& e : events) {
      if (e.event != "screen") continue;
      // Added before the lines are read, so a screen event with no lines still yields an empty
      // entry.
      out.emplace_back();
      for (const objc::Value& line : *e.get("lines").asArray()) out.back().push_back(line.stringOr(""));
    }
    return out;
  }
  // An event whose field is not a string still adds "", which keeps positions in step with the
  // events.
  std::vector<std::string> named(const char* event, const char* field) const {
    std::vector<std::string> out;
    for (const Event& e : events) {
      if (e.event == event) out.push_back(e.get(field).stringOr(""));
    }
    return out;
  }
};

}  // namespace cli
