#include "simhost/pet_game_server.h"

#include <cmath>

#include "platform/foundation/date_time.h"
#include "platform/foundation/json.h"
#include "platform/foundation/ns_string.h"

namespace simhost {

using objc::Value;

namespace {

constexpr int64_t kDefaultEatSeconds = 14400;
constexpr const char* kBase = "/ttgame/social_pet";

int64_t nowSeconds() {
  return static_cast<int64_t>(std::floor(foundation::now().secondsSince1970));
}

Value answer(int64_t code, std::string message, Value data = Value(objc::Dictionary{})) {
  return Value{{"code", code}, {"message", std::move(message)}, {"data", std::move(data)}};
}

std::string textOf(const Value& v) {
  if (const std::string* s = v.asString()) return *s;
  if (v.isNumber()) return foundation::stringValue(v);
  return "";
}

std::string shortIdOf(const ServedRequest& r) {
  for (const Value& candidate :
       {r.body["conversation_short_id"], r.params["conversation_short_id"],
        r.body["conv_info"]["conv_short_id"], r.body["conversation_info"]["conversation_short_id"]}) {
    std::string text = textOf(candidate);
    if (!text.empty()) return text;
  }
  return "";
}

}  // namespace

struct PetGameServer::State {
  mutable std::mutex mutex;
  std::map<int64_t, PetState> pets;
  std::map<std::string, std::deque<CannedAnswer>> scripts;
  AnswerThread thread = AnswerThread::HostThread;
  std::vector<ServedRequest> log;
  std::function<void(const ServedRequest&)> observer;
  int64_t nextResponseId = 1;

  int64_t ts(const PetState& pet, int64_t seconds) const {
    return pet.millisecondTimestamps && seconds > 0 ? seconds * 1000 : seconds;
  }
  Value side(const PetState& pet, const PetSide& s) const {
    return Value{{"last_feed_ts", ts(pet, s.lastFeedTs)}, {"action", Value{{"end_ts", ts(pet, s.endTs)}}}};
  }
  Value feedInfo(const PetState& pet) const {
    return Value{{"left", side(pet, pet.self)}, {"right", side(pet, pet.peer)}};
  }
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
    bool minimal = r.body.count() == 4;
    const std::set<std::string>& accepted = minimal ? pet.minimalBodyVersions : pet.fullBodyVersions;
    if (!accepted.empty() && !accepted.count(version)) return answer(5, "版本不支持");
    return answer(0, "success", petData(pet, true));
  }

  Value feed(PetState& pet, const ServedRequest& r) {
    int64_t now = nowSeconds();
    if (pet.self.endTs > now) return answer(300003, "喂养中");
    int64_t foodId = foundation::longLongValue(r.body["food_id"]);
    int64_t sentPrice = foundation::longLongValue(r.body["food_price"]);
    const PetFood* food = nullptr;
    for (const PetFood& f : pet.foods) {
      if (f.id == foodId) food = &f;
    }
    if (!food) return answer(101012, "食物不可用");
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
    pet.self.endTs = now + (food->eatSeconds > 0 ? food->eatSeconds : kDefaultEatSeconds);
    bool found = false;
    for (PetBehaviour& b : pet.behaviours) {
      if (b.id == 103) {
        b = PetBehaviour{103, food->closeness, true, false};
        found = true;
      }
    }
    if (!found) pet.behaviours.push_back(PetBehaviour{103, food->closeness, true, false});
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
      if (t.claimed) return answer(996502, "已领取");
      if (t.token != token) return answer(1, "token无效");
      t.claimed = true;
      pet.balance += t.reward;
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
    std::string base = kBase;
    if (path == base + "/config/get" || path == base + "/can_show/get_conditions" ||
        path == base + "/craft/GetCraftList" || path == base + "/bag/image_list" ||
        path == base + "/material/trigger_drop_reward" ||
        path == base + "/feed/ConsumeFeedVisualFeedbackAdvancedResp") {
      return answer(0, "success");
    }
    if (path == "/aweme/v1/im/growth/pet_elf_shop/wallet") {
      return answer(0, "success", Value{{"balance", ownsPet ? it->second.balance : 0}});
    }
    if (path == "/achievement/task/entrance/guide") {
      return answer(0, "success",
                    Value{{"task_list", ownsPet ? sparkTasks(it->second) : Value(objc::Array{})}});
    }
    bool known = path == base + "/home/info" || path == base + "/feed/get" || path == base + "/feed" ||
                 path == base + "/closeness/claim" || path == "/aweme/im/growth/pet/task/reward";
    if (!known) return answer(404, "unknown endpoint");
    if (!ownsPet) return answer(994008, "小火人不存在");
    PetState& pet = it->second;
    if (path == base + "/home/info") return answer(0, "success", petData(pet, false));
    if (path == base + "/feed/get") return feedGet(pet, r);
    if (path == base + "/feed") return feed(pet, r);
    if (path == base + "/closeness/claim") return closenessClaim(pet, r);
    return taskReward(pet, r);
  }
};

PetGameServer::PetGameServer() : state_(std::make_shared<State>()) {}

PetState& PetGameServer::pet(int64_t shortId) {
  std::lock_guard lock(state_->mutex);
  return state_->pets[shortId];
}

std::map<int64_t, PetState> PetGameServer::pets() const {
  std::lock_guard lock(state_->mutex);
  return state_->pets;
}

void PetGameServer::script(const std::string& path, CannedAnswer answer) {
  std::lock_guard lock(state_->mutex);
  state_->scripts[path].push_back(std::move(answer));
}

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
    request.shortId = shortIdOf(request);
    CannedAnswer canned;
    auto it = state_->scripts.find(request.path);
    if (it != state_->scripts.end() && !it->second.empty()) {
      canned = it->second.front();
      it->second.pop_front();
    }
    if (canned.silent) {
      reply.silent = true;
    } else {
      Value payload = canned.payload.isNil() ? state_->model(request) : canned.payload;
      if (payload.asDictionary()) request.code = foundation::longLongValue(payload["code"]);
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
          request.code.reset();
          break;
      }
      reply.delaySeconds = canned.delaySeconds;
    }
    state_->log.push_back(request);
    observer = state_->observer;
  }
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
