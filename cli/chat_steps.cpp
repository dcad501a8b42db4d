/*
 * Opens and closes chats, sends text and shows the message tab in the simulated host, on behalf of
 * scenario steps. The check functions refuse a badly shaped step by naming its field, and the run
 * functions act on what passed, so they read the arguments with plain fallbacks. What depends on
 * the host's state, such as whether a uid is a friend, is tested only at the run. After acting,
 * each run function settles the runner before the next step.
 */
#include "cli/chat_steps.h"

#include <optional>

#include "cli/scenario_fields.h"
#include "cli/scenario_runner.h"
#include "cli/scenario_steps.h"
#include "cli/screen_driver.h"
#include "simhost/sim_host.h"

namespace cli {

void checkOpenChat(const objc::Value& argument, const std::string& path, StepCheck&, ScenarioStep&) {
  const objc::Dictionary& d = object(argument, path);
  onlyKeys(d, path, {"with", "group"});
  const objc::Value* with = field(d, "with");
  const objc::Value* group = field(d, "group");
  // Exactly one of the two is taken: with neither, the error names `with`; with both, it names
  // `group`.
  if (!with && !group) fail(path + ".with", "missing");
  if (with && group) fail(path + ".group", "give either a friend (with) or a group");
  if (with) integer(*with, path + ".with", 1);
  if (group && string(*group, path + ".group").empty()) fail(path + ".group", "expected a group chat id");
}

void runOpenChat(ScenarioRunner& runner, const ScenarioStep& step) {
  // stepFailed must not return, as the host is dereferenced right after.
  if (!runner.host()) runner.stepFailed("the app is not running");
  simhost::SimHost& host = *runner.host();
  if (const std::string* group = step.argument["group"].asString()) {
    const simhost::Conversation* chat = host.world().findConversation(*group);
    if (!chat || !chat->isGroup()) runner.stepFailed(inQuotes(*group) + " is not a group chat");
    host.bridge().closeChat();  // a group chat has no pet
    host.chats().openChat(*group);
    runner.settle();
    return;
  }
  int64_t uid = step.argument["with"].asInt().value_or(0);
  if (!host.world().findFriend(uid)) runner.stepFailed(std::to_string(uid) + " is not a friend");
  host.bridge().openChat(uid);
  host.chats().openChat(host.world().conversationWith(uid).id);
  runner.settle();
}

void runCloseChat(ScenarioRunner& runner, const ScenarioStep&) {
  // With no app running there is no chat to close, so the step passes quietly where the others
  // fail.
  if (!runner.host()) return;
  runner.host()->bridge().closeChat();
  runner.host()->chats().closeChat();
  runner.settle();
}

namespace {

// The roads `via` names: the host gives the message type to the outgoing template only, or to the sent
// message only.
std::optional<simhost::MessageTypeRoad> sendRoad(const objc::Value& via) {
  if (via.stringOr("") == "template") return simhost::MessageTypeRoad::TemplateOnly;
  if (via.stringOr("") == "sent") return simhost::MessageTypeRoad::SendMessageOnly;
  // No value serves twice: checkSend refuses the step on it, and runSend passes it on when `via`
  // was left out.
  return std::nullopt;
}

}  // namespace

void checkSend(const objc::Value& argument, const std::string& path, StepCheck&, ScenarioStep&) {
  const objc::Dictionary& d = object(argument, path);
  onlyKeys(d, path, {"text", "via"});
  const objc::Value* text = field(d, "text");
  // fail must not return: the next line dereferences text.
  if (!text) fail(path + ".text", "missing");
  if (string(*text, path + ".text").empty()) fail(path + ".text", "expected a string that is not empty");
  if (const objc::Value* via = field(d, "via")) {
    string(*via, path + ".via");
    if (!sendRoad(*via)) fail(path + ".via", R"(expected "template" or "sent")");
  }
}

void runSend(ScenarioRunner& runner, const ScenarioStep& step) {
  if (!runner.host()) runner.stepFailed("send: the app is not running", kScreenStepExitStatus);
  if (!runner.host()->chats().sendText(step.argument["text"].stringOr(""), sendRoad(step.argument["via"])))
    runner.stepFailed("send: no chat is open", kScreenStepExitStatus);
  runner.settle();
}

void runOpenMessageTab(ScenarioRunner& runner, const ScenarioStep&) {
  if (!runner.host()) runner.stepFailed("openMessageTab: the app is not running", kScreenStepExitStatus);
  if (runner.host()->messageTab().openMessageTab().isNil())
    runner.stepFailed("openMessageTab: the host shows no message tab");
  runner.settle();
}

}  // namespace cli
