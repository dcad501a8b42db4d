/*
 * Plays the pet game's three hosts in memory, with one store of pets, scripted answers and a
 * request log behind them. serve() matches the URL to a host, and then a refusal comes before a
 * scripted answer and a scripted answer before the game's own model, which reads and changes the
 * pet. The server's calls take one mutex, and the State methods run with it already held. A pet's
 * daily fields are brought up to date when the pet is read or changed, so the change of day needs
 * no timer.
 */
#include "simhost/pet_game_server.h"

#include <charconv>
#include <cmath>

#include "platform/foundation/date_time.h"
#include "platform/foundation/json.h"
#include "platform/foundation/ns_string.h"
#include "platform/foundation/url.h"

namespace simhost {

using objc::Value;

namespace {

// The eating time of a food that gives none of its own; 14400 seconds are 4 hours.
constexpr int64_t kDefaultEatSeconds = 14400;
constexpr const char* kBase = "/ttgame/social_pet";
// The app's id when the host gives none.
constexpr const char* kDefaultAid = "1128";

// The codes of the refusals every endpoint makes before the game looks at a request.
constexpr int64_t kCodeBadMethod = 405;
constexpr int64_t kCodeBadBody = 400;
constexpr int64_t kCodeNotSignedIn = 8;
constexpr int64_t kCodeForbidden = 403;
constexpr int64_t kCodeNoEndpoint = 404;

// Rounded down to whole seconds, the unit in which a pet's times are kept.
int64_t nowSeconds() {
  return static_cast<int64_t>(std::floor(foundation::now().secondsSince1970));
}

// Marks a day by its first second. rollOver() compares it with PetState::dayStart, and a larger
// value means a later day.
int64_t todayStart() {
  return static_cast<int64_t>(std::floor(foundation::startOfDay(foundation::now()).secondsSince1970));
}

// Without data to give, the envelope still carries an empty dictionary, so "data" is present in
// each answer built here.
Value answer(int64_t code, std::string message, Value data = Value(objc::Dictionary{})) {
  return Value{{"code", code}, {"message", std::move(message)}, {"data", std::move(data)}};
}

// Lets a number and its digits compare as equal: 42 and "42" both give "42". Other kinds of value
// give an empty text, which callers take as no usable value.
std::string textOf(const Value& v) {
  if (const std::string* s = v.asString()) return *s;
  if (v.isNumber()) return foundation::stringValue(v);
  return "";
}

// A whole decimal number of at least 1 (as a number, or as the digits of a text); none otherwise.
std::optional<int64_t> positiveId(const Value& v) {
  if (std::optional<int64_t> n = v.asInt()) return *n >= 1 ? n : std::nullopt;
  const std::string* s = v.asString();
  if (!s || s->empty()) return std::nullopt;
  int64_t n = 0;
  // from_chars stops at the first character it cannot use, so the end has to be the end of the
  // text. "007" gives 7, while "12a", " 12", "+12" and a number too large for 64 bits give none.
  auto [end, error] = std::from_chars(s->data(), s->data() + s->size(), n);
  if (error != std::errc() || end != s->data() + s->size() || n < 1) return std::nullopt;
  return n;
}

// Every place a request names its conversation's short id, in the order the game reads them.
std::vector<Value> namedShortIds(const ServedRequest& r) {
  return {r.body["conversation_short_id"], r.params["conversation_short_id"],
          r.body["conv_info"]["conv_short_id"], r.body["conversation_info"]["conversation_short_id"]};
}

// The first usable name wins: with nothing in the body and 42 in the query, the result is "42". A
// different id in a later place goes unnoticed here, but refuse() checks each place.
std::string shortIdOf(const ServedRequest& r) {
  for (const Value& candidate : namedShortIds(r)) {
    std::string text = textOf(candidate);
    if (!text.empty()) return text;
  }
  return "";
}

// The answer's code as it gives it: the first of the envelope's code fields that is a number or a text.
Value codeOf(const Value& payload) {
  for (const Value& candidate : {payload["code"], payload["status_code"], payload["base_resp"]["status_code"],
                                 payload["BaseResp"]["StatusCode"]}) {
    // The test is for the kind of value, so a code of 0 counts as found and ends the search.
    if (candidate.isNumber() || candidate.asString()) return candidate;
  }
  return {};
}

// "name" or "name:port", lower case, of an https URL without user info; none for anything else.
std::optional<std::string> httpsAuthority(const foundation::Url& url) {
  if (url.scheme != "https" || url.host.empty() || !url.userInfo.empty()) return std::nullopt;
  // A given port is part of the result, so a host configured with port 8443 does not match a URL
  // that names the host alone.
  return foundation::lowercase(url.host) + (url.port ? ":" + std::to_string(*url.port) : "");
}

std::optional<std::string> httpsAuthority(const std::string& url) {
  std::optional<foundation::Url> parsed = foundation::parseUrl(url);
  return parsed ? httpsAuthority(*parsed) : std::nullopt;
}

enum class GameHost { PetGame, ImGrowth, Achievement };

// The paths each host serves.
bool servesPath(GameHost host, const std::string& path) {
  switch (host) {
    case GameHost::PetGame:
      // Accepts whatever lies below the base and leaves unknown endpoints to model(). The added
      // slash keeps out a path that merely starts with the same letters.
      return foundation::hasPrefix(path, std::string(kBase) + "/");
    case GameHost::ImGrowth:
      return path == "/aweme/v1/im/growth/pet_elf_shop/wallet" || path == "/aweme/im/growth/pet/task/reward";
    case GameHost::Achievement:
      return path == "/achievement/task/entrance/guide";
  }
  return false;
}

}  // namespace

// All that the server holds, guarded by the mutex. The methods below expect it to be locked and
// must not lock it again, since it is not recursive.
struct PetGameServer::State {
  mutable std::mutex mutex;
  std::shared_ptr<const World> world;
  PetGameHosts hosts;
  std::map<int64_t, PetState> pets;
  std::map<std::string, std::deque<CannedAnswer>> scripts;
  AnswerThread thread = AnswerThread::HostThread;
  std::vector<ServedRequest> log;
  std::function<void(const ServedRequest&)> observer;
  // Shared by all pets and raised only by a feed that succeeds, so no two feeds on this server get
  // the same response id.
  int64_t nextResponseId = 1;

  // Brings a pet's daily state to today: a pet first seen today keeps what it was given; on a later day the
  // free chance is back, the day's claims are open again and the feed's behaviour waits for a feed.
  static void rollOver(PetState& pet) {
    int64_t today = todayStart();
    if (pet.dayStart == 0) {
      pet.dayStart = today;
      return;
    }
    // A clock that was set back also ends here and changes nothing. After several days away the
    // pet is reset once, straight to today.
    if (today <= pet.dayStart) return;
    pet.dayStart = today;
    pet.freeChance = true;
    for (PetBehaviour& b : pet.behaviours) {
      b.claimed = false;
      // A feed claimed yesterday becomes unclaimed and not claimable, so it is offered again only
      // after feed() has run. The other behaviours keep their claimable flag and are open at once.
      if (b.id == kFeedBehaviourId) b.claimable = false;
    }
    for (PetSparkTask& t : pet.tasks) {
      if (t.daily) t.claimed = false;
    }
  }

  // Which of the three hosts `url` goes to; none for another host or a URL that is not https.
  std::optional<GameHost> hostOf(const foundation::Url& url) const {
    std::optional<std::string> authority = httpsAuthority(url);
    if (!authority) return std::nullopt;
    for (auto [host, configured] :
         {std::pair{GameHost::PetGame, &hosts.petGame}, std::pair{GameHost::ImGrowth, &hosts.imGrowth},
          std::pair{GameHost::Achievement, &hosts.achievement}}) {
      // Both sides are normalised, so letter case does not matter. A configured host that is not a
      // plain https URL gives none, which cannot equal the authority found above. If two hosts
      // share an authority, the first in the list takes its requests.
      if (httpsAuthority(*configured) == authority) return host;
    }
    return std::nullopt;
  }

  // The refusal of an identity field the request carries in its query (text) or body (an integer number):
  // each must be `expected`.
  static std::optional<std::string> identityRefusal(const ServedRequest& r, const char* key,
                                                    const std::string& expected, const char* whose) {
    Value inQuery = r.params[key];
    Value inBody = r.body[key];
    // An absent field passes. A field that is present while the account has no such value is
    // refused, because nothing can match an empty expectation.
    bool queryOk = inQuery.isNil() || (!expected.empty() && textOf(inQuery) == expected);
    // For account 1001, the query text "1001" and the body number 1001 pass, while the body text
    // "1001" is refused.
    bool bodyOk = inBody.isNil() || (inBody.asInt() && !expected.empty() && textOf(inBody) == expected);
    if (queryOk && bodyOk) return std::nullopt;
    Value wrong = queryOk ? inBody : inQuery;
    return std::string(key) + " " + foundation::stringValue(wrong) + " is not the " + whose;
  }

  // A text that is no positive whole number, a missing world and an unknown chat all give false. A
  // group counts as soon as the world has it; any other chat needs the account as one of its two
  // users.
  bool isAccountsChat(const std::string& shortIdText) const {
    std::optional<int64_t> shortId = positiveId(Value(shortIdText));
    if (!shortId || !world) return false;
    int64_t me = world->account().userId;
    const Conversation* chat = world->findConversationByShortId(*shortId);
    return chat && (chat->isGroup() || chat->firstUserId == me || chat->secondUserId == me);
  }

  // What a server checks before its game looks at a request: an answer with an error code, or nil.
  Value refuse(ServedRequest& r, GameHost host) const {
    auto refused = [&r](int64_t code, std::string why, std::string message) {
      r.refusal = std::move(why);
      return answer(code, std::move(message));
    };
    if (!servesPath(host, r.path))
      return refused(kCodeNoEndpoint, "no such endpoint on this host", "not found");
    if (r.method != "POST")
      return refused(kCodeBadMethod, "method " + r.method + " is not POST", "请求方法错误");
    std::string contentType = textOf(r.header["Content-Type"]);
    // A request without the header passes, and so does a type followed by a charset, since only
    // the start is compared.
    if (!r.header.isNil() && !contentType.empty() &&
        !foundation::hasPrefix(contentType, "application/json")) {
      return refused(kCodeBadBody, "Content-Type " + contentType + " is not JSON", "请求体不是JSON");
    }
    // The writer serves as a test here: a dictionary that holds something JSON cannot express is
    // refused, too.
    if (!r.body.asDictionary() || !foundation::writeJson(r.body)) {
      return refused(kCodeBadBody, "the body is not a JSON object", "请求体不是JSON");
    }
    const Account* account = world ? &world->account() : nullptr;
    // From here on the account exists, so the checks below use it without asking again.
    if (!account || account->userId < 1)
      return refused(kCodeNotSignedIn, "no account is signed in", "用户未登录");
    std::string aid = account->appId.empty() ? kDefaultAid : account->appId;
    for (const auto& refusal :
         {identityRefusal(r, "user_id", std::to_string(account->userId), "signed-in account's"),
          identityRefusal(r, "aid", aid, "app's"),
          identityRefusal(r, "device_id", account->deviceId, "device's")}) {
      if (refusal) return refused(kCodeForbidden, *refusal, "身份参数不符");
    }
    // Looks at each place and not only at the one shortIdOf() picked, so the account's own chat in
    // the body does not cover for another's in the query. Absent names are skipped; one that is
    // present but holds no usable id is refused.
    for (const Value& named : namedShortIds(r)) {
      std::string text = textOf(named);
      if (named.isNil() || isAccountsChat(text)) continue;
      return refused(kCodeForbidden,
                     "conversation " + (text.empty() ? named.description() : text) +
                         " is not one of the account's chats",
                     "会话不属于当前用户");
    }
    return {};
  }

  // The pet itself stays in seconds and only the answer changes unit: 1500 goes out as 1500000.
  // Zero stays zero in both units.
  int64_t ts(const PetState& pet, int64_t seconds) const {
    return pet.millisecondTimestamps && seconds > 0 ? seconds * 1000 : seconds;
  }
  Value side(const PetState& pet, const PetSide& s) const {
    return Value{{"last_feed_ts", ts(pet, s.lastFeedTs)}, {"action", Value{{"end_ts", ts(pet, s.endTs)}}}};
  }
  Value feedInfo(const PetState& pet) const {
    return Value{{"left", side(pet, pet.self)}, {"right", side(pet, pet.peer)}};
  }
  // Claimed behaviours stay in the list with is_claimable false, whereas sparkTasks() leaves
  // claimed tasks out.
  static Value behaviours(const PetState& pet) {
    objc::Array list;
    for (const PetBehaviour& b : pet.behaviours) {
      list.push_back(
          Value{{"behavior_id", b.id}, {"amount", b.amount}, {"is_claimable", b.claimable && !b.claimed}});
    }
    return Value{{"behavior_closeness", Value(std::move(list))}};
  }
  static Value sparkTasks(const PetState& pet) {
    objc::Array list;
    for (const PetSparkTask& t : pet.tasks) {
      if (!t.claimed) list.push_back(Value{{"task_id", t.id}, {"token", t.token}, {"task_status", 2}});
    }
    return Value(std::move(list));
  }
  static Value foods(const PetState& pet) {
    objc::Array list;
    for (const PetFood& f : pet.foods) {
      list.push_back(Value{{"food_id", f.id},
                           {"name", f.name},
                           {"price", f.price},
                           {"closeness", f.closeness},
                           {"time", f.eatSeconds}});
    }
    return Value{{"list", Value(std::move(list))}};
  }
  Value petData(const PetState& pet, bool withFoods) const {
    objc::Dictionary data{{"feed_info", feedInfo(pet)},
                          {"have_post_free_chance", pet.freeChance},
                          {"closeness", behaviours(pet)},
                          {"spark_tasks", sparkTasks(pet)}};
    if (withFoods) data["food_info"] = foods(pet);
    return Value(std::move(data));
  }

  Value feedGet(PetState& pet, const ServedRequest& r) const {
    std::string version = textOf(r.body["scm_version"]);
    // A body of exactly four keys counts as the minimal form and any other as the full one. Each
    // form has its own set of versions, and an empty set accepts whatever is sent.
    bool minimal = r.body.count() == 4;
    const std::set<std::string>& accepted = minimal ? pet.minimalBodyVersions : pet.fullBodyVersions;
    if (!accepted.empty() && !accepted.count(version)) return answer(5, "版本不支持");
    return answer(0, "success", petData(pet, true));
  }

  // All checks come before the first change, so a refused feed leaves the chance, the balance and
  // the times as they were.
  Value feed(PetState& pet, const ServedRequest& r) {
    int64_t now = nowSeconds();
    if (pet.self.endTs > now) return answer(300003, "喂养中");
    int64_t foodId = foundation::longLongValue(r.body["food_id"]);
    int64_t sentPrice = foundation::longLongValue(r.body["food_price"]);
    const PetFood* food = nullptr;
    for (const PetFood& f : pet.foods) {
      // There is no break, so of two foods with the same id the later one counts.
      if (f.id == foodId) food = &f;
    }
    if (!food) return answer(101012, "食物不可用");
    // Sending 0 for a food that costs something asks for the free chance. For a food at 30, a sent
    // 0 spends the chance, 30 is taken from the balance and 20 is refused. A food that is itself
    // priced at 0 takes the other path, costs nothing and leaves the chance unspent.
    bool usesFreeChance = sentPrice == 0 && food->price > 0;
    if (usesFreeChance && !pet.freeChance) return answer(300003, "今日免费次数已用完");
    if (!usesFreeChance && sentPrice != food->price) return answer(101008, "参数错误");
    if (!usesFreeChance && pet.balance < food->price) return answer(996001, "火星余额不足");
    if (usesFreeChance) {
      pet.freeChance = false;
    } else {
      pet.balance -= food->price;
    }
    pet.self.lastFeedTs = now;
    // Fed at second 1000, a food of 60 seconds lasts until 1060 and one without a time until
    // 15400. A new feed is accepted from that very second on.
    pet.self.endTs = now + (food->eatSeconds > 0 ? food->eatSeconds : kDefaultEatSeconds);
    bool found = false;
    for (PetBehaviour& b : pet.behaviours) {
      if (b.id == kFeedBehaviourId) {
        // Replaces the entry as a whole, so each feed opens a new claim even if the last one was
        // taken today. An amount left unclaimed is overwritten and not added up.
        b = PetBehaviour{kFeedBehaviourId, food->closeness, true, false};
        found = true;
      }
    }
    if (!found) pet.behaviours.push_back(PetBehaviour{kFeedBehaviourId, food->closeness, true, false});
    return answer(0, "success",
                  Value{{"info", Value{{"left", side(pet, pet.self)}}},
                        {"closeness", behaviours(pet)},
                        {"visual_feedback", Value{{"response_id", std::to_string(nextResponseId++)}}},
                        {"spark_tasks", sparkTasks(pet)}});
  }

  static Value closenessClaim(PetState& pet, const ServedRequest& r) {
    int64_t id = foundation::longLongValue(r.body["behavior_id"]);
    for (PetBehaviour& b : pet.behaviours) {
      if (b.id != id) continue;
      // Tested before claimable, so a repeated claim gets its own code and the current list. A
      // behaviour that is not open yet leaves the loop and gets the same answer as an unknown id.
      if (b.claimed) return answer(996502, "已领取", Value{{"closeness", behaviours(pet)}});
      if (!b.claimable) break;
      b.claimed = true;
      pet.closeness += b.amount;
      return answer(0, "success");
    }
    return answer(996501, "无可领取");
  }

  static Value taskReward(PetState& pet, const ServedRequest& r) {
    int64_t id = foundation::longLongValue(r.body["task_id"]);
    std::string token = textOf(r.body["token"]);
    for (PetSparkTask& t : pet.tasks) {
      if (t.id != id) continue;
      // Comes before the token check, so a second claim is reported as such whatever token it
      // carries.
      if (t.claimed) return answer(996502, "已领取");
      if (t.token != token) return answer(1, "token无效");
      t.claimed = true;
      pet.balance += t.reward;
      // reward_info belongs beside "data" and not inside it, so the envelope is copied and
      // extended. The copy has to be made in this statement, because the answer is a temporary.
      objc::Dictionary won = *answer(0, "success").asDictionary();
      won["reward_info"] = Value{{"spark", t.reward}};
      return Value(std::move(won));
    }
    return answer(1, "任务不存在");
  }

  Value model(const ServedRequest& r) {
    const std::string& path = r.path;
    int64_t shortId = foundation::longLongValue(r.shortId);
    auto it = pets.find(shortId);
    bool ownsPet = it != pets.end();
    // Done before the endpoints branch, so each of them sees the pet as it stands today.
    if (ownsPet) rollOver(it->second);
    std::string base = kBase;
    // These endpoints succeed with empty data, whether or not the conversation has a pet.
    if (path == base + "/config/get" || path == base + "/can_show/get_conditions" ||
        path == base + "/craft/GetCraftList" || path == base + "/bag/image_list" ||
        path == base + "/material/trigger_drop_reward" ||
        path == base + "/feed/ConsumeFeedVisualFeedbackAdvancedResp") {
      return answer(0, "success");
    }
    if (path == "/aweme/v1/im/growth/pet_elf_shop/wallet") {
      // Without a pet the wallet shows 0, and the guide below an empty list; neither is an error.
      return answer(0, "success", Value{{"balance", ownsPet ? it->second.balance : 0}});
    }
    if (path == "/achievement/task/entrance/guide") {
      return answer(0, "success",
                    Value{{"task_list", ownsPet ? sparkTasks(it->second) : Value(objc::Array{})}});
    }
    // Checked before ownership, so an unknown path gets its own code even where there is no pet.
    // It also leaves the task reward as the only path that can reach the last return.
    bool known = path == base + "/home/info" || path == base + "/feed/get" || path == base + "/feed" ||
                 path == base + "/closeness/claim" || path == "/aweme/im/growth/pet/task/reward";
    if (!known) return answer(kCodeNoEndpoint, "unknown endpoint");
    if (!ownsPet) return answer(994008, "小火人不存在");
    PetState& pet = it->second;
    if (path == base + "/home/info") return answer(0, "success", petData(pet, false));
    if (path == base + "/feed/get") return feedGet(pet, r);
    if (path == base + "/feed") return feed(pet, r);
    if (path == base + "/closeness/claim") return closenessClaim(pet, r);
    return taskReward(pet, r);
  }

  // Serves a request that reached one of the hosts: a refusal, the script's answer or the game's.
  void answerRequest(ServedRequest& request, GameHost host, ServedReply& reply) {
    Value refusal = refuse(request, host);
    CannedAnswer canned;
    // Only a request that passed the checks uses up a scripted answer, the oldest for its path. A
    // refused one leaves the queue as it was.
    if (refusal.isNil()) {
      auto it = scripts.find(request.path);
      if (it != scripts.end() && !it->second.empty()) {
        canned = it->second.front();
        it->second.pop_front();
      }
    }
    // Returns before the model runs, so a silent answer changes no pet and the logged request has
    // no code.
    if (canned.silent) {
      reply.silent = true;
      return;
    }
    // A scripted answer without a payload only shapes the delivery, and the game still runs: with
    // Garbage on the feed path the pet is fed although the reply is unreadable.
    Value payload = !refusal.isNil() ? refusal : canned.payload.isNil() ? model(request) : canned.payload;
    if (payload.asDictionary()) request.code = codeOf(payload);
    switch (canned.form) {
      case AnswerForm::Dictionary:
        reply.response = payload;
        break;
      case AnswerForm::JsonText:
        reply.response = Value(foundation::writeJson(payload).value());
        break;
      case AnswerForm::ArrayText:
        reply.response = Value("[" + foundation::writeJson(payload).value() + "]");
        break;
      case AnswerForm::Garbage:
        reply.response = Value("<html>502 Bad Gateway</html>");
        request.code = Value();
        break;
    }
    reply.delaySeconds = canned.delaySeconds;
  }
};

PetGameServer::PetGameServer(std::shared_ptr<const World> world) : state_(std::make_shared<State>()) {
  state_->world = std::move(world);
}

void PetGameServer::setHosts(PetGameHosts hosts) {
  std::lock_guard lock(state_->mutex);
  state_->hosts = std::move(hosts);
}

PetGameHosts PetGameServer::hosts() const {
  std::lock_guard lock(state_->mutex);
  return state_->hosts;
}

// Const for the caller only: reading brings the stored pet up to today. An unknown id gives a
// default PetState and stores nothing.
const PetState PetGameServer::pet(int64_t shortId) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->pets.find(shortId);
  if (it == state_->pets.end()) return {};
  State::rollOver(it->second);
  return it->second;
}

// Creates the pet if there is none and brings it up to today before `change` sees it. `change`
// runs under the mutex, so it must not call back into the server.
void PetGameServer::updatePet(int64_t shortId, const std::function<void(PetState&)>& change) {
  std::lock_guard lock(state_->mutex);
  PetState& pet = state_->pets[shortId];
  State::rollOver(pet);
  change(pet);
  // A state given whole is today's.
  if (pet.dayStart == 0) State::rollOver(pet);
}

// A state whose dayStart is 0 is dated today and keeps its flags as given. One with an older day
// is stored as it is and reset at the next read.
void PetGameServer::setPet(int64_t shortId, PetState state) {
  updatePet(shortId, [&state](PetState& pet) { pet = std::move(state); });
}

std::map<int64_t, PetState> PetGameServer::pets() const {
  std::lock_guard lock(state_->mutex);
  for (auto& [shortId, pet] : state_->pets) State::rollOver(pet);
  return state_->pets;
}

// Answers for a path queue up: two of them serve two requests, and then the game answers again.
void PetGameServer::script(const std::string& path, CannedAnswer answer) {
  std::lock_guard lock(state_->mutex);
  state_->scripts[path].push_back(std::move(answer));
}

// Only stored here; serve() works on its caller's thread and does not read it.
void PetGameServer::setAnswerThread(AnswerThread thread) {
  std::lock_guard lock(state_->mutex);
  state_->thread = thread;
}

AnswerThread PetGameServer::answerThread() const {
  std::lock_guard lock(state_->mutex);
  return state_->thread;
}

ServedReply PetGameServer::serve(ServedRequest request) {
  ServedReply reply;
  std::function<void(const ServedRequest&)> observer;
  {
    std::lock_guard lock(state_->mutex);
    // Clears what the caller may have left in the result fields, so the log holds only this
    // server's findings.
    request.code = Value();
    request.refusal.clear();
    request.reached = false;
    // Read before any check, so a refused request is still logged with its conversation.
    request.shortId = shortIdOf(request);
    std::optional<foundation::Url> url = foundation::parseUrl(request.url);
    request.path = url ? url->path : "";
    std::optional<GameHost> host = url ? state_->hostOf(*url) : std::nullopt;
    if (host) {
      request.reached = true;
      state_->answerRequest(request, *host, reply);
    } else {
      reply.unreachable = true;
      // A URL that cannot be parsed is reported as an unknown host, without a name after it.
      request.refusal = url && url->scheme != "https" ? "not https" : "unknown host";
      if (url && !url->host.empty()) request.refusal += " " + url->host;
    }
    // Logged after the answer is made, so the entry carries its code and refusal; silent and
    // unreachable requests are logged as well.
    state_->log.push_back(request);
    observer = state_->observer;
  }
  // Called on a copy after the lock is released, so the observer can itself use the server without
  // a deadlock. It runs before the reply is returned, when the request is already in the log.
  if (observer) observer(request);
  return reply;
}

std::vector<ServedRequest> PetGameServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->log;
}

void PetGameServer::setRequestObserver(std::function<void(const ServedRequest&)> observer) {
  std::lock_guard lock(state_->mutex);
  state_->observer = std::move(observer);
}

}  // namespace simhost
