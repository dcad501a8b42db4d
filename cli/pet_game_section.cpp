/*
 * Turns the scenario's "petGame" JSON into plain structs, and moves the pets' state between those
 * structs and each launch's simulated host. readPetGame walks the section through pet, food and
 * scriptEntry, handing down the path of each value so that a refused field can be named.
 * PetGameStage then owns the state between hosts: attach fills a host, detach takes the changed
 * state back into saved_, and finalState renders it for the transcript. A detach has to come
 * between two attaches, or the later host starts from stale state.
 */
#include "cli/pet_game_section.h"

#include <set>

#include "cli/scenario.h"
#include "cli/scenario_fields.h"
#include "platform/foundation/date_time.h"
#include "platform/foundation/ns_string.h"
#include "simhost/sim_host.h"

namespace cli {

namespace {

using objc::Value;

// A local time, or "none" (0).
int64_t timeOrNone(const Value& v, const std::string& path, const std::string& zone) {
  // Zero is also what finalState prints as "none", so the word survives a round trip. Anything
  // else, including a value that is not text, is left to localTime to read or refuse.
  if (const std::string* text = v.asString(); text && *text == "none") return 0;
  return static_cast<int64_t>(localTime(v, path, zone));
}

// The set drops duplicates and order, as the versions are only a collection to look in. Each item
// is read under its own indexed path, so one bad entry is named by its position.
std::set<std::string> strings(const Value& v, const std::string& path) {
  std::set<std::string> out;
  const objc::Array& items = array(v, path);
  for (size_t i = 0; i < items.size(); ++i) out.insert(string(items[i], itemPath(path, i)));
  return out;
}

// Only the id is required, and it must be at least 1. A key left out keeps the default of
// simhost::PetFood, while price, closeness and eatSeconds may be 0 but not negative.
simhost::PetFood food(const Value& v, const std::string& path) {
  const objc::Dictionary& d = object(v, path);
  onlyKeys(d, path, {"id", "name", "price", "closeness", "eatSeconds"});
  simhost::PetFood out;
  const Value* id = field(d, "id");
  // fail throws, so the dereference that follows runs only when the id is there. The other
  // required fields below rely on the same rule.
  if (!id) fail(path + ".id", "missing");
  out.id = integer(*id, path + ".id", 1);
  if (const Value* x = field(d, "name")) out.name = string(*x, path + ".name");
  if (const Value* x = field(d, "price")) out.price = integer(*x, path + ".price", 0);
  if (const Value* x = field(d, "closeness")) out.closeness = integer(*x, path + ".closeness", 0);
  if (const Value* x = field(d, "eatSeconds")) out.eatSeconds = integer(*x, path + ".eatSeconds", 0);
  return out;
}

// Only "friend" is required. A missing shortId stays an empty optional, which tells attach to use
// the conversation's own id, and other missing keys keep the defaults of PetState.
ScenarioPet pet(const Value& v, const std::string& path, const std::string& zone) {
  const objc::Dictionary& d = object(v, path);
  onlyKeys(d, path,
           {"friend", "shortId", "ownLastFeed", "ownWindowEnds", "friendLastFeed", "friendWindowEnds",
            "freeChance", "balance", "foods", "behaviours", "sparkTasks", "feedGetVersions",
            "millisecondTimestamps"});
  ScenarioPet out;
  const Value* uid = field(d, "friend");
  if (!uid) fail(path + ".friend", "missing");
  out.friendUid = integer(*uid, path + ".friend", 1);
  // The uid is stored in the state as well because saved_ holds only states: attach and finalState
  // later take the friend from peerUid, when the ScenarioPet is no longer at hand.
  out.state.peerUid = out.friendUid;
  if (const Value* x = field(d, "shortId")) out.shortId = integer(*x, path + ".shortId", 1);
  if (const Value* x = field(d, "ownLastFeed"))
    out.state.self.lastFeedTs = timeOrNone(*x, path + ".ownLastFeed", zone);
  if (const Value* x = field(d, "ownWindowEnds"))
    out.state.self.endTs = timeOrNone(*x, path + ".ownWindowEnds", zone);
  if (const Value* x = field(d, "friendLastFeed"))
    out.state.peer.lastFeedTs = timeOrNone(*x, path + ".friendLastFeed", zone);
  if (const Value* x = field(d, "friendWindowEnds"))
    out.state.peer.endTs = timeOrNone(*x, path + ".friendWindowEnds", zone);
  if (const Value* x = field(d, "freeChance")) out.state.freeChance = boolean(*x, path + ".freeChance");
  if (const Value* x = field(d, "balance")) out.state.balance = integer(*x, path + ".balance", 0);
  if (const Value* x = field(d, "foods")) {
    const objc::Array& foods = array(*x, path + ".foods");
    for (size_t i = 0; i < foods.size(); ++i)
      out.state.foods.push_back(food(foods[i], itemPath(path + ".foods", i)));
  }
  if (const Value* x = field(d, "behaviours")) {
    const objc::Array& list = array(*x, path + ".behaviours");
    for (size_t i = 0; i < list.size(); ++i) {
      std::string at = itemPath(path + ".behaviours", i);
      const objc::Dictionary& b = object(list[i], at);
      onlyKeys(b, at, {"id", "amount", "claimable"});
      simhost::PetBehaviour behaviour;
      const Value* id = field(b, "id");
      if (!id) fail(at + ".id", "missing");
      behaviour.id = integer(*id, at + ".id", 1);
      if (const Value* y = field(b, "amount")) behaviour.amount = integer(*y, at + ".amount", 0);
      if (const Value* y = field(b, "claimable")) behaviour.claimable = boolean(*y, at + ".claimable");
      out.state.behaviours.push_back(behaviour);
    }
  }
  if (const Value* x = field(d, "sparkTasks")) {
    const objc::Array& list = array(*x, path + ".sparkTasks");
    for (size_t i = 0; i < list.size(); ++i) {
      std::string at = itemPath(path + ".sparkTasks", i);
      const objc::Dictionary& t = object(list[i], at);
      onlyKeys(t, at, {"id", "token", "reward", "daily"});
      simhost::PetSparkTask task;
      const Value* id = field(t, "id");
      const Value* token = field(t, "token");
      if (!id) fail(at + ".id", "missing");
      if (!token) fail(at + ".token", "missing");
      task.id = integer(*id, at + ".id", 1);
      task.token = string(*token, at + ".token");
      // Unlike the other amounts, the reward has an upper bound too: 20 is accepted, and 21 is
      // refused under a path such as petGame.pets[0].sparkTasks[0].reward.
      if (const Value* y = field(t, "reward")) task.reward = integer(*y, at + ".reward", 1, 20);
      if (const Value* y = field(t, "daily")) task.daily = boolean(*y, at + ".daily");
      out.state.tasks.push_back(task);
    }
  }
  // The two lists are independent. One left out keeps the set PetState starts with, whereas an
  // empty array replaces that set with an empty one.
  if (const Value* x = field(d, "feedGetVersions")) {
    std::string at = path + ".feedGetVersions";
    const objc::Dictionary& versions = object(*x, at);
    onlyKeys(versions, at, {"full", "minimal"});
    if (const Value* y = field(versions, "full")) out.state.fullBodyVersions = strings(*y, at + ".full");
    if (const Value* y = field(versions, "minimal"))
      out.state.minimalBodyVersions = strings(*y, at + ".minimal");
  }
  if (const Value* x = field(d, "millisecondTimestamps"))
    out.state.millisecondTimestamps = boolean(*x, path + ".millisecondTimestamps");
  return out;
}

// A path alone is a valid entry and scripts a default CannedAnswer for that endpoint; the other
// keys each override one part of it.
ScenarioPetScript scriptEntry(const Value& v, const std::string& path) {
  const objc::Dictionary& d = object(v, path);
  onlyKeys(d, path, {"path", "answer", "silent", "delay", "form"});
  ScenarioPetScript out;
  const Value* p = field(d, "path");
  if (!p) fail(path + ".path", "missing");
  out.path = string(*p, path + ".path");
  if (!foundation::hasPrefix(out.path, "/"))
    fail(path + ".path", "expected an endpoint path beginning with \"/\"");
  if (const Value* x = field(d, "answer")) {
    // Called for its check alone: it throws when the answer is not an object. The payload keeps
    // the value as written, so a code given as text is still text when the request is reported.
    object(*x, path + ".answer");
    out.answer.payload = *x;
  }
  if (const Value* x = field(d, "silent")) out.answer.silent = boolean(*x, path + ".silent");
  if (const Value* x = field(d, "delay")) {
    out.answer.delaySeconds = number(*x, path + ".delay");
    // The condition is negated so that NaN is refused too: each comparison with NaN is false, and
    // testing for below 0 or above 3600 would let it through. Both ends, 0 and 3600, are accepted.
    if (!(out.answer.delaySeconds >= 0 && out.answer.delaySeconds <= 3600)) {
      fail(path + ".delay", "expected seconds from 0 to 3600");
    }
  }
  if (const Value* x = field(d, "form")) {
    static const std::map<std::string, simhost::AnswerForm, std::less<>> kForms = {
        {"dictionary", simhost::AnswerForm::Dictionary},
        {"jsonText", simhost::AnswerForm::JsonText},
        {"arrayText", simhost::AnswerForm::ArrayText},
        {"garbage", simhost::AnswerForm::Garbage}};
    std::string form = string(*x, path + ".form");
    auto it = kForms.find(form);
    // The message repeats the names in kForms, so a form added to the map has to be added to the
    // text as well.
    if (it == kForms.end()) {
      fail(path + ".form",
           inQuotes(form) + " is not \"dictionary\", \"jsonText\", \"arrayText\" or \"garbage\"");
    }
    out.answer.form = it->second;
  }
  return out;
}

}  // namespace

ScenarioPetGame readPetGame(const Value& v, const std::string& path, const std::string& zone) {
  const objc::Dictionary& d = object(v, path);
  // A misspelt key is an error rather than being ignored: "pet" instead of "pets" fails as
  // petGame.pet, where it would otherwise give a game without pets.
  onlyKeys(d, path, {"pets", "script", "answerThread"});
  ScenarioPetGame game;
  if (const Value* x = field(d, "pets")) {
    const objc::Array& pets = array(*x, path + ".pets");
    for (size_t i = 0; i < pets.size(); ++i)
      game.pets.push_back(pet(pets[i], itemPath(path + ".pets", i), zone));
  }
  if (const Value* x = field(d, "script")) {
    const objc::Array& entries = array(*x, path + ".script");
    for (size_t i = 0; i < entries.size(); ++i) {
      game.script.push_back(scriptEntry(entries[i], itemPath(path + ".script", i)));
    }
  }
  if (const Value* x = field(d, "answerThread")) {
    std::string thread = string(*x, path + ".answerThread");
    if (thread == "host") {
      game.answerThread = simhost::AnswerThread::HostThread;
    } else if (thread == "main") {
      game.answerThread = simhost::AnswerThread::MainQueue;
    } else if (thread == "inside") {
      game.answerThread = simhost::AnswerThread::InsideTheCall;
    } else {
      fail(path + ".answerThread", inQuotes(thread) + " is not \"host\", \"main\" or \"inside\"");
    }
  }
  return game;
}

void PetGameStage::attach(simhost::SimHost& host, const ScenarioPetGame& game, Emit emit) {
  simhost::PetGameServer& server = host.bridge().server();
  // An empty saved_ marks the first launch. It is emplaced even when the section has no pets, so
  // the section's states and script are handed over once and a later attach does not repeat them.
  if (!saved_) {
    saved_.emplace();
    for (const ScenarioPet& p : game.pets) {
      simhost::Conversation& chat = host.world().conversationWith(p.friendUid);
      // The id is written through the reference into the host's conversation before it is used as
      // the key, so the chat and the game agree on it. Two pets that end up with the same id leave
      // only the later one.
      if (p.shortId) chat.shortId = *p.shortId;
      (*saved_)[chat.shortId] = p.state;
    }
    for (const ScenarioPetScript& s : game.script) server.script(s.path, s.answer);
  }
  // Runs at each launch: the first time with the section's states just stored above, afterwards
  // with those detach brought back.
  for (const auto& [shortId, state] : *saved_) {
    server.setPet(shortId, state);
    friendByShortId_[shortId] = state.peerUid;
  }
  server.setAnswerThread(game.answerThread);
  // The observer outlives this call inside the server, so it captures copies of the map and of
  // emit and refers to neither the stage nor a local.
  std::map<int64_t, int64_t> friends = friendByShortId_;
  server.setRequestObserver([emit, friends](const simhost::ServedRequest& r) {
    std::vector<std::pair<std::string, Value>> fields{{"path", Value(r.path)}};
    // The request carries its short id as text, while the map is keyed by number. A known
    // conversation is reported by the friend's uid, an unknown one by the raw short id, and a
    // request without one gets neither field.
    auto it = friends.find(foundation::longLongValue(r.shortId));
    if (it != friends.end()) {
      fields.emplace_back("friend", Value(it->second));
    } else if (!r.shortId.empty()) {
      fields.emplace_back("shortId", Value(r.shortId));
    }
    // A nil code means that no code came back, as with a scripted silence, and is shown as "none".
    // Other codes pass through with their own type.
    fields.emplace_back("code", r.code.isNil() ? Value("none") : r.code);
    if (!r.refusal.empty()) fields.emplace_back("refused", Value(r.refusal));
    emit("request", std::move(fields));
  });
}

// Needs the host still alive, since the states are read out of its server. saved_ is replaced as a
// whole, not merged, so the server's view at this moment is what the next attach restores.
void PetGameStage::detach(simhost::SimHost& host) {
  host.bridge().server().setRequestObserver({});
  saved_ = host.bridge().server().pets();
}

Value PetGameStage::finalState(simhost::SimHost* running, const std::string& zone) const {
  std::map<int64_t, simhost::PetState> pets;
  // A running host takes precedence because saved_ dates from the last attach or detach and lacks
  // what has happened since.
  if (running) {
    pets = running->bridge().server().pets();
  } else if (saved_) {
    pets = *saved_;
  }
  if (pets.empty()) return {};
  foundation::DateFormatter formatter(std::string(kScenarioDateFormat), "en_US_POSIX", zone);
  // For example, 1798419600 in Asia/Shanghai gives "2026-12-28 09:00:00", and 0 gives "none".
  auto when = [&](int64_t ts) {
    return ts > 0 ? Value(formatter.format(objc::Date{double(ts)})) : Value("none");
  };
  objc::Dictionary all;
  for (const auto& [shortId, pet] : pets) {
    objc::Array behaviours, tasks;
    for (const simhost::PetBehaviour& b : pet.behaviours) {
      behaviours.push_back(
          Value{{"id", b.id}, {"amount", b.amount}, {"claimable", b.claimable}, {"claimed", b.claimed}});
    }
    for (const simhost::PetSparkTask& t : pet.tasks)
      tasks.push_back(Value{{"id", t.id}, {"claimed", t.claimed}});
    // The result is a report and not a section to read back: pet() refuses keys such as
    // "closeness" and "claimed".
    all[std::to_string(shortId)] = Value{{"friend", pet.peerUid},
                                         {"ownLastFeed", when(pet.self.lastFeedTs)},
                                         {"ownWindowEnds", when(pet.self.endTs)},
                                         {"friendLastFeed", when(pet.peer.lastFeedTs)},
                                         {"friendWindowEnds", when(pet.peer.endTs)},
                                         {"freeChance", pet.freeChance},
                                         {"balance", pet.balance},
                                         {"closeness", pet.closeness},
                                         {"behaviours", Value(std::move(behaviours))},
                                         {"sparkTasks", Value(std::move(tasks))}};
  }
  return Value(std::move(all));
}

}  // namespace cli
