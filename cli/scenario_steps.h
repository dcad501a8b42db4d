// The steps a scenario can take: one StepKind per step name, saying how the step's argument is checked when
// the scenario is parsed and what the step does when it runs. A new kind of step is one row in the table of
// scenario_steps.cpp, with its two functions in a file of its own, and a line in cli/SCENARIOS.md.
#pragma once

#include <string>
#include <string_view>

#include "cli/scenario.h"

namespace cli {

class ScenarioRunner;

// What a step's check sees while the scenario is parsed: the time zone, and the clock as the steps before it
// leave it. Its readers throw BadField (cli/scenario_fields.h) naming the path given.
class StepCheck {
 public:
  StepCheck(std::string timeZone, double start) : timeZone_(std::move(timeZone)), wall_(start) {}

  const std::string& timeZone() const { return timeZone_; }
  // A local time "yyyy-MM-dd HH:mm:ss" as seconds since 1970.
  double date(const objc::Value& v, const std::string& path) const;
  // The wall clock once the steps so far have run.
  double wall() const { return wall_; }
  // The step moves the clock on to `wall` (nothing when it is not later). Refuses the step when the
  // scenario's simulated time would pass kMaxSimulatedDays.
  void moveClockTo(double wall, const std::string& path);
  // The step sets the clock, which takes no simulated time.
  void setClock(double wall) { wall_ = wall; }

 private:
  std::string timeZone_;
  double wall_;
  double simulated_ = 0;
};

struct StepKind {
  std::string_view name;
  // Checks `argument` (the value under the step's name) at `path` and fills in `step`.
  void (*check)(const objc::Value& argument, const std::string& path, StepCheck& check, ScenarioStep& step);
  // Does the step.
  void (*run)(ScenarioRunner& runner, const ScenarioStep& step);
};

// The kind of step of that name; null for an unknown name.
const StepKind* findStepKind(std::string_view name);

}  // namespace cli
