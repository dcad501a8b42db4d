/*
 * Checks and performs the steps that open a share panel on a video or a comment. The check
 * functions validate the argument's shape alone; whether the ids exist is decided at run time
 * against the host's shares. Each run function then asks the feed to open the panel and settles
 * the runner, so the next step meets the updated screen.
 */
#include "cli/share_steps.h"

#include "cli/scenario_fields.h"
#include "cli/scenario_runner.h"
#include "cli/scenario_steps.h"
#include "simhost/sim_host.h"

namespace cli {

namespace {

// The full path is built first because all three failures name it.
std::string idField(const objc::Dictionary& d, const std::string& path, std::string_view key) {
  const objc::Value* v = field(d, key);
  std::string at = path + "." + std::string(key);
  if (!v) fail(at, "missing");
  std::string id = string(*v, at);
  if (id.empty()) fail(at, "expected a non-empty string");
  return id;
}

}  // namespace

void checkShareVideo(const objc::Value& argument, const std::string& path, StepCheck&, ScenarioStep&) {
  const objc::Dictionary& d = object(argument, path);
  onlyKeys(d, path, {"id"});
  // The returned id is dropped; the call is made for its failures.
  idField(d, path, "id");
}

void runShareVideo(ScenarioRunner& runner, const ScenarioStep& step) {
  if (!runner.host()) runner.stepFailed("the app is not running");
  std::string id = step.argument["id"].stringOr();
  // Looked up before opening, so an unknown id is told apart from a panel that cannot open.
  if (runner.host()->shares().video(id).isNil())
    runner.stepFailed("no video " + inQuotes(id) + " in the feed");
  if (!runner.host()->feed().openSharePanel(id))
    runner.stepFailed("the share panel cannot open on " + inQuotes(id) +
                      " (a panel is open, or the host lacks it)");
  runner.settle();
}

void checkLongPressComment(const objc::Value& argument, const std::string& path, StepCheck&, ScenarioStep&) {
  const objc::Dictionary& d = object(argument, path);
  onlyKeys(d, path, {"video", "comment"});
  idField(d, path, "video");
  idField(d, path, "comment");
}

void runLongPressComment(ScenarioRunner& runner, const ScenarioStep& step) {
  if (!runner.host()) runner.stepFailed("the app is not running");
  std::string video = step.argument["video"].stringOr();
  std::string comment = step.argument["comment"].stringOr();
  // Comparing the owning video catches both an unknown comment and one that belongs to another
  // video, with the same message.
  if (runner.host()->shares().videoOfComment(comment) != video)
    runner.stepFailed("no comment " + inQuotes(comment) + " on video " + inQuotes(video));
  if (!runner.host()->feed().longPressComment(video, comment))
    runner.stepFailed("the comment panel cannot open (a panel is open, or the host lacks it)");
  runner.settle();
}

}  // namespace cli
