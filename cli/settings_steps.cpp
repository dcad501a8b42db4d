/*
 * Performs the settings steps on the running app's views. checkToggle vets the argument when a
 * scenario is read, and runToggle later takes the same fields from the step, gathers the switches
 * of the rows that show the text, and taps the one at the index. Both run functions need a process
 * first and let the runner settle after acting. They count on stepFailed not returning, since the
 * code after each check uses what was checked.
 */
#include "cli/settings_steps.h"

#include <cstdint>
#include <memory>

#include "cli/scenario_fields.h"
#include "cli/scenario_runner.h"
#include "cli/scenario_steps.h"
#include "cli/screen_driver.h"
#include "platform/uikit/application.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/table_view.h"
#include "platform/uikit/view_driver.h"
#include "simhost/settings_classes.h"

namespace cli {
namespace {

// The shown switch of the row that holds `view`, or null: inside its table row, or, outside a table, beside
// it in the view that holds it (a title and its switch).
uikit::SwitchRef rowSwitch(const uikit::ViewRef& view) {
  auto shownSwitch = [](const uikit::ViewRef& v) -> uikit::SwitchRef {
    auto toggle = std::dynamic_pointer_cast<uikit::UISwitch>(v);
    return toggle && uikit::isShown(*toggle) ? toggle : nullptr;
  };
  // The climb starts at the view itself, so a match that is the cell counts as its own row.
  uikit::ViewRef cell = view;
  while (cell && !std::dynamic_pointer_cast<uikit::UITableViewCell>(cell)) cell = cell->superview();
  if (cell) {
    for (const uikit::ViewRef& v : uikit::allViews(cell)) {
      if (uikit::SwitchRef toggle = shownSwitch(v)) return toggle;
    }
    // Ends here instead of trying the siblings: when the view is the cell itself, those would be
    // other rows.
    return nullptr;
  }
  uikit::ViewRef row = view->superview();
  if (!row) return nullptr;
  // Looks one level deep, at the parent's direct subviews, so a switch in a row above is not taken
  // for this one.
  for (const uikit::ViewRef& v : row->subviews()) {
    if (uikit::SwitchRef toggle = shownSwitch(v)) return toggle;
  }
  return nullptr;
}

}  // namespace

void runOpenHostSettings(ScenarioRunner& runner, const ScenarioStep&) {
  if (!runner.process()) runner.stepFailed("openHostSettings: the app is not running", kScreenStepExitStatus);
  // No status is given here, so this failure ends the run with stepFailed's default rather than
  // kScreenStepExitStatus.
  if (simhost::openHostSettings().isNil())
    runner.stepFailed("openHostSettings: the host shows no settings screen");
  runner.settle();
}

void checkToggle(const objc::Value& argument, const std::string& path, StepCheck&, ScenarioStep&) {
  const objc::Dictionary& d = object(argument, path);
  onlyKeys(d, path, {"text", "index"});
  const objc::Value* text = field(d, "text");
  if (!text) fail(path + ".text", "required");
  if (string(*text, path + ".text").empty()) fail(path + ".text", "expected a string that is not empty");
  // The lower bound of 0 keeps runToggle's cast to size_t from wrapping; an absent index is read
  // there as 0.
  if (const objc::Value* index = field(d, "index")) integer(*index, path + ".index", 0, 10000);
}

void runToggle(ScenarioRunner& runner, const ScenarioStep& step) {
  std::string text = step.argument["text"].stringOr("");
  size_t index = static_cast<size_t>(step.argument["index"].asInt().value_or(0));
  if (!runner.process()) runner.stepFailed("toggle: the app is not running", kScreenStepExitStatus);
  uikit::WindowRef window = uikit::UIApplication::sharedApplication()->keyWindow();
  std::vector<uikit::SwitchRef> switches;
  if (window) {
    // Matches without a switch are dropped before counting: if the first of three matching rows
    // has none, index 0 is the second row.
    for (const uikit::ViewRef& v : uikit::tappableViewsWithText(window, text)) {
      if (uikit::SwitchRef toggle = rowSwitch(v)) switches.push_back(toggle);
    }
  }
  // Also covers a missing key window, which leaves the list empty so that even index 0 fails.
  if (index >= switches.size()) {
    runner.stepFailed("toggle: " + std::to_string(switches.size()) + " rows showing " + inQuotes(text) +
                          " have a switch, no index " + std::to_string(index),
                      kScreenStepExitStatus);
  }
  if (!uikit::tap(switches[index]))
    runner.stepFailed("toggle: the switch does not respond", kScreenStepExitStatus);
  runner.settle();
}

}  // namespace cli
