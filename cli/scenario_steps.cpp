/*
 * Maps each step name to the functions that check and run it, and tracks the clock the checks see.
 * findStepKind hands out a row; its check reads the argument into a ScenarioStep, and its run
 * later acts on the ScenarioRunner from that step. StepCheck carries the clock from one step to
 * the next, so checks have to be called in scenario order.
 */
#include "cli/scenario_steps.h"

#include <vector>

#include "cli/back_step.h"
#include "cli/chat_steps.h"
#include "cli/scenario_fields.h"
#include "cli/scenario_runner.h"
#include "cli/screen_driver.h"
#include "cli/settings_steps.h"
#include "cli/share_steps.h"

namespace cli {

double StepCheck::date(const objc::Value& v, const std::string& path) const {
  return localTime(v, path, timeZone_);
}

void StepCheck::moveClockTo(double wall, const std::string& path) {
  // An earlier or equal time returns at once, so the clock does not go back here and no simulated
  // time is spent.
  if (wall <= wall_) return;
  constexpr double kMaxSeconds = kMaxSimulatedDays * 86400;
  // Compares the jump with what is left of the limit before changing anything; landing exactly on
  // the limit is accepted.
  if (wall - wall_ > kMaxSeconds - simulated_) {
    fail(path,
         "takes the scenario past " + std::to_string(int(kMaxSimulatedDays)) + " days of simulated time");
  }
  simulated_ += wall - wall_;
  wall_ = wall;
}

namespace {

using objc::Value;

// A step without an argument takes {} (or null).
void noArgument(const Value& argument, const std::string& path, StepCheck&, ScenarioStep&) {
  if (!argument.isNil()) object(argument, path);
}

void checkAdvance(const Value& argument, const std::string& path, StepCheck& check, ScenarioStep& step) {
  step.seconds = number(argument, path);
  // The negated >= refuses NaN along with negative numbers; a plain < 0 would let NaN through.
  if (!(step.seconds >= 0)) fail(path, "expected seconds of 0 or more");
  // seconds stays a duration: with the clock at 1000, an advance of 60 moves it to 1060 and the
  // step keeps 60. checkAdvanceTo stores an absolute time instead.
  check.moveClockTo(check.wall() + step.seconds, path);
}

void checkAdvanceTo(const Value& argument, const std::string& path, StepCheck& check, ScenarioStep& step) {
  step.seconds = check.date(argument, path);
  check.moveClockTo(step.seconds, path);
}

void checkSetClock(const Value& argument, const std::string& path, StepCheck& check, ScenarioStep& step) {
  step.seconds = check.date(argument, path);
  // May go backwards: from 1000, setting 500 and then advancing to 800 spends 300 simulated
  // seconds.
  check.setClock(step.seconds);
}

// The built-in steps, in the order cli/SCENARIOS.md lists them.
const std::vector<StepKind> kStepKinds = {
    {"launch", &noArgument, [](ScenarioRunner& r, const ScenarioStep&) { r.launch(); }},
    {"quit", &noArgument, [](ScenarioRunner& r, const ScenarioStep&) { r.quit(); }},
    {"advance", &checkAdvance,
     [](ScenarioRunner& r, const ScenarioStep& s) { r.advanceWallTo(r.wallNow() + s.seconds); }},
    {"advanceTo", &checkAdvanceTo,
     [](ScenarioRunner& r, const ScenarioStep& s) { r.advanceWallTo(s.seconds); }},
    {"setClock", &checkSetClock, [](ScenarioRunner& r, const ScenarioStep& s) { r.setClock(s.seconds); }},
    {"background", &noArgument,
     [](ScenarioRunner& r, const ScenarioStep&) { r.setApplicationActive(false); }},
    {"activate", &noArgument, [](ScenarioRunner& r, const ScenarioStep&) { r.setApplicationActive(true); }},
    {"tap", &checkScreenStep, &runScreenStep},
    {"longPress", &checkScreenStep, &runScreenStep},
    {"swipe", &checkScreenStep, &runScreenStep},
    {"type", &checkScreenStep, &runScreenStep},
    {"pick", &checkScreenStep, &runScreenStep},
    {"screen", &checkScreenStep, &runScreenStep},
    {"open", &checkScreenStep, &runScreenStep},
    {"back", &noArgument, &runBack},
    {"openChat", &checkOpenChat, &runOpenChat},
    {"closeChat", &noArgument, &runCloseChat},
    {"shareVideo", &checkShareVideo, &runShareVideo},
    {"longPressComment", &checkLongPressComment, &runLongPressComment},
    {"openHostSettings", &noArgument, &runOpenHostSettings},
    {"toggle", &checkToggle, &runToggle},
    {"send", &checkSend, &runSend},
    {"openMessageTab", &noArgument, &runOpenMessageTab},
};

}  // namespace

const StepKind* findStepKind(std::string_view name) {
  for (const StepKind& kind : kStepKinds) {
    if (kind.name == name) return &kind;
  }
  return nullptr;
}

}  // namespace cli
