/*
 * Parses the command line, then plays the built-in scenario or one read from a file and prints
 * each event as it happens. Both commands meet in runScenario, which checks the scenario before it
 * makes or touches the sandbox, so a refused scenario leaves no trace there. Errors met before the
 * run go to the error stream with status 1 or 2; once the runner has started, its failures come
 * out as events and its own status is returned.
 */
#include "cli/command.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/demo_scenario.h"
#include "cli/scenario.h"
#include "cli/scenario_runner.h"
#include "platform/foundation/file_system.h"

namespace cli {
namespace {

struct Output {
  bool json = false;
  std::string sandbox;
};

int runScenario(std::string_view text, const std::string& source, const Output& output, bool announceSandbox,
                std::ostream& out, std::ostream& err) {
  foundation::Result<Scenario> scenario = parseScenario(text);
  if (!scenario) {
    err << "talvo-sim: " << source << ": " << scenario.error().message << "\n";
    return 2;
  }
  foundation::Status faults = checkFaultsAgainstHost(*scenario);
  if (!faults) {
    err << "talvo-sim: " << source << ": " << faults.error().message << "\n";
    return 2;
  }
  std::filesystem::path root;
  // Neither kind of folder is removed here; its path is printed so that it can be looked into
  // after the run.
  if (output.sandbox.empty()) {
    foundation::Result<std::filesystem::path> made = foundation::Sandbox::makeTemporaryRoot();
    if (!made) {
      err << "talvo-sim: cannot make a sandbox: " << made.error().message << "\n";
      return 1;
    }
    root = *made;
  } else {
    std::error_code ec;
    root = std::filesystem::absolute(output.sandbox, ec);
    // create_directories returns false for a folder that already exists, so the error code is
    // tested instead.
    if (!ec) std::filesystem::create_directories(root, ec);
    if (ec || !std::filesystem::is_directory(root)) {
      err << "talvo-sim: --sandbox " << output.sandbox << ": not a usable folder\n";
      return 1;
    }
  }
  // Only a readable demo puts the path on `out`. With --json or a scenario file it goes to `err`
  // after the run, which leaves `out` to the events.
  if (announceSandbox && !output.json) out << "sandbox: " << root.string() << "\n";
  ScenarioRunner runner(std::move(*scenario), RunOptions{.sandboxRoot = root}, [&](const Event& e) {
    // Each event whole and at once, so that a reader of the transcript never meets half a line.
    out << (output.json ? eventJsonLine(e) : eventReadableLine(e)) << "\n" << std::flush;
  });
  bool completed = runner.run();
  out.flush();
  if (!announceSandbox || output.json) err << "sandbox: " << root.string() << "\n";
  return completed ? 0 : runner.failureStatus();
}

}  // namespace

int runCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"Loads the plugin into the simulated host app and shows what it does, from a scenario.",
               "talvo-sim"};
  app.require_subcommand(1);
  Output demoOutput, runOutput;
  std::string scenarioPath;

  CLI::App* demo = app.add_subcommand("demo", "Runs the built-in scenario and prints its story.");
  demo->add_flag("--json", demoOutput.json, "One JSON object per line instead of readable lines.");
  demo->add_option("--sandbox", demoOutput.sandbox, "The sandbox folder (a fresh one by default).");

  CLI::App* run = app.add_subcommand("run", "Runs a scenario file.");
  run->add_option("scenario", scenarioPath, "The scenario (JSON).")->required();
  run->add_flag("--json", runOutput.json, "One JSON object per line instead of readable lines.");
  run->add_option("--sandbox", runOutput.sandbox, "The sandbox folder (a fresh one by default).");

  // CLI11's CallForHelp is itself a ParseError, so its handler has to come first.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    out << app.help(e.get_name() == "--help" || e.get_name() == "-h" ? "" : "");
    return 0;
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) {
      out << app.help();
      return 0;
    }
    err << "talvo-sim: " << e.what() << "\n";
    return 2;
  }

  // One subcommand is required, so past this point it was `run`.
  if (*demo) return runScenario(demoScenarioJson(), "demo", demoOutput, true, out, err);

  std::ifstream in(scenarioPath, std::ios::binary);
  if (!in) {
    err << "talvo-sim: cannot read " << scenarioPath << "\n";
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  return runScenario(text.str(), scenarioPath, runOutput, false, out, err);
}

}  // namespace cli
