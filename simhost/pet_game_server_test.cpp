/*
 * Drives the simulated pet server through its public interface with requests built in code, and
 * checks the reply, the request log and the stored pet. A fixture owns a process with a fixed wall
 * clock, a world with one signed-in account, and a server that reads that same world. Tests shape
 * the pet under the server's lock, send a request through small helpers, then read a fresh copy of
 * the pet back. Balance, feed window and claims carry over from step to step inside a test, so the
 * order of its calls matters. Clock settings carry the daily tests over midnight, and a second
 * fixture runs the process on a threaded executor.
 */
#include "simhost/pet_game_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/dispatch/simulated_executor.h"
#include "platform/foundation/date_time.h"
#include "platform/process.h"

namespace {

using objc::Value;
using simhost::PetGameServer;
using simhost::ServedReply;
using simhost::ServedRequest;

// The process and the dates built in the tests must share one zone, because the server's day turns
// at the process's local midnight.
constexpr const char* kZone = "Asia/Shanghai";
// These three repeat the defaults of PetGameHosts. The fixture never calls setHosts, so a changed
// default would leave the requests below unreachable.
const std::string kPetGame = "https://pet-game.talvo.invalid";
const std::string kImGrowth = "https://im-growth.talvo.invalid";
const std::string kAchievement = "https://achievement.talvo.invalid";
const std::string kBase = kPetGame + "/ttgame/social_pet";

// Starts the wall clock at the given time on 10 March 2027 in kZone, so window ends and day
// changes do not depend on the machine's own clock or zone.
platform::ProcessOptions shanghaiAt(int hour, int minute) {
  platform::ProcessOptions options;
  options.timeZone = kZone;
  options.wallClockStart =
      foundation::dateFromComponents(2027, 3, 10, hour, minute, 0, kZone).secondsSince1970;
  return options;
}

// The signed-in account 1001 with a chat with 2001, whose pet has a priced and a free food and a spark task;
// every request is well formed unless a test changes it.
class PetGameServerTest : public ::testing::Test {
 protected:
  // The process is the first member, so its clock and zone are in place before the world and
  // server are built. The short id can be asked for only in the body, once the world exists.
  explicit PetGameServerTest(platform::ProcessOptions options = shanghaiAt(12, 0)) : process_(options) {
    shortId_ = world_->conversationWith(2001).shortId;
    server_.updatePet(shortId_, [](simhost::PetState& pet) {
      pet.peerUid = 2001;
      pet.balance = 15;
      // The fields are id, name, price, closeness and eating seconds. Food 1 costs 10 and is eaten
      // for 600 seconds; food 2 is free, and its 0 seconds stand for four hours.
      pet.foods = {{1, "苹果", 10, 5, 600}, {2, "清水", 0, 1, 0}};
      // The fifth field is left out, so the task takes the default and is daily.
      pet.tasks = {{7, "token-7", 3, false}};
    });
  }
  // Whole seconds, as the pet's timestamps are. Tests compare window ends for equality, which
  // needs the clock to read the same second at the feed and at the check.
  int64_t now() const { return static_cast<int64_t>(foundation::now().secondsSince1970); }
  // A request as the plugin makes it: POST, JSON, the account's identity and the chat's short id.
  ServedRequest request(const std::string& url, objc::Dictionary body = {}) const {
    ServedRequest r;
    r.url = url;
    r.method = "POST";
    r.header = Value{{"Content-Type", "application/json"}};
    r.params = Value{{"conversation_short_id", std::to_string(shortId_)}, {"user_id", "1001"}};
    // The body gives the user id as a number while the query gives it as text. The server refuses
    // a text user id in the body, so the two forms are not interchangeable.
    objc::Dictionary base{{"conversation_short_id", std::to_string(shortId_)},
                          {"user_id", 1001},
                          {"aid", 1128},
                          {"device_id", int64_t{70000000001}}};
    // A caller's fields replace the defaults of the same name, so a test can name another
    // conversation in the body. The query still names the fixture's chat.
    for (auto& [key, value] : body) base[key] = value;
    r.body = Value(std::move(base));
    return r;
  }
  Value call(const std::string& url, objc::Dictionary body = {}) {
    // Returns nil when the request was unreachable or its scripted answer is silent.
    return server_.serve(request(url, body)).response;
  }
  int64_t code(const std::string& url, objc::Dictionary body = {}) {
    // An answer without an integer code gives -1, which cannot be mistaken for the success code 0.
    return call(url, std::move(body))["code"].asInt().value_or(-1);
  }
  // The price is the one the client claims. Sending 0 for a priced food asks for the free chance
  // to pay.
  int64_t feed(int64_t food, int64_t price) {
    return code(kBase + "/feed", {{"food_id", food}, {"food_price", price}});
  }
  simhost::PetState pet() const { return server_.pet(shortId_); }
  // Ends the current meal without moving the clock, so the next feed is judged by price and
  // balance and the day stays the same.
  void setOwnWindowEnd(int64_t ts) {
    server_.updatePet(shortId_, [ts](simhost::PetState& pet) { pet.self.endTs = ts; });
  }

  platform::Process process_;
  // The server holds this same object as const. A change a test makes to the account is therefore
  // seen by the next request.
  std::shared_ptr<simhost::World> world_ = std::make_shared<simhost::World>();
  PetGameServer server_{world_};
  int64_t shortId_ = 0;
};

// Each step starts from what the step before left, so the order cannot be changed freely. The two
// refusals at the start leave both the free chance and the window untouched.
TEST_F(PetGameServerTest, FeedRules) {
  EXPECT_EQ(feed(9, 0), 101012);  // not on today's list
  EXPECT_EQ(feed(1, 5), 101008);  // a price that is not the food's
  EXPECT_EQ(feed(1, 0), 0);       // the free chance pays
  EXPECT_FALSE(pet().freeChance);
  EXPECT_EQ(pet().self.endTs, now() + 600);
  EXPECT_EQ(feed(1, 10), 300003);  // still eating
  // A running meal and a spent free chance are both answered with 300003. The window must be
  // closed first, or the next check would pass for the wrong reason.
  setOwnWindowEnd(now() - 1);
  EXPECT_EQ(feed(1, 0), 300003);  // no free chance left
  EXPECT_EQ(feed(1, 10), 0);      // paid from the balance
  // 15 sparks less the price of 10 leave 5, which is too little for the third priced feed below.
  EXPECT_EQ(pet().balance, 5);
  setOwnWindowEnd(now() - 1);
  EXPECT_EQ(feed(1, 10), 996001);  // not enough sparks
  // The window needs no closing here, because the feed refused for lack of sparks opened none.
  EXPECT_EQ(feed(2, 0), 0);        // a free food needs no chance
  // Four hours are 4 * 3600 = 14400 seconds.
  EXPECT_EQ(pet().self.endTs, now() + 14400);
}

TEST_F(PetGameServerTest, ClosenessAndSparkClaims) {
  // The fixture sets up no behaviours, so behaviour 103 can be claimed only because of this feed.
  // The free chance pays, which leaves the balance at 15 for the sum below.
  feed(1, 0);
  EXPECT_EQ(code(kBase + "/closeness/claim", {{"behavior_id", 103}}), 0);
  // The 5 is the closeness of food 1.
  EXPECT_EQ(pet().closeness, 5);
  // A second claim on the same day gets 996502, while a behaviour that is not claimable gets
  // 996501.
  EXPECT_EQ(code(kBase + "/closeness/claim", {{"behavior_id", 103}}), 996502);
  EXPECT_EQ(code(kBase + "/closeness/claim", {{"behavior_id", 104}}), 996501);
  const std::string reward = kImGrowth + "/aweme/im/growth/pet/task/reward";
  // A wrong token does not use the task up: the right token still wins the reward in the next
  // call.
  EXPECT_EQ(code(reward, {{"task_id", "7"}, {"token", "wrong"}}), 1);
  Value won = call(reward, {{"task_id", "7"}, {"token", "token-7"}});
  EXPECT_EQ(won["reward_info"]["spark"], Value(3));
  // 15 sparks plus the task's reward of 3.
  EXPECT_EQ(pet().balance, 18);
  EXPECT_EQ(code(reward, {{"task_id", "7"}, {"token", "token-7"}}), 996502);
}

TEST_F(PetGameServerTest, FeedGetVersionsTimestampsAndChatsWithoutPet) {
  server_.updatePet(shortId_, [this](simhost::PetState& pet) {
    // The minimal-body set stays empty and so accepts any version. Version 1.0.0.4040 is therefore
    // refused with the full body and taken with the minimal one.
    pet.fullBodyVersions = {"1.0.0.418"};
    pet.millisecondTimestamps = true;
    pet.peer.endTs = now() + 60;
  });
  auto feedGet = [&](const char* version, bool minimal) {
    ServedRequest r =
        request(kBase + "/feed/get",
                {{"scm_version", version}, {"enter_from", "chat"}, {"is_exquisite_image", false}});
    // The whole body is replaced, which drops user_id, aid and device_id. The request is still
    // taken, so identity fields are checked where they are given and may be missing from the body.
    if (minimal) {
      r.body = Value{{"scm_version", version},
                     {"enter_from", "chat"},
                     {"conversation_short_id", std::to_string(shortId_)},
                     {"is_exquisite_image", false}};
    }
    return server_.serve(r).response;
  };
  EXPECT_EQ(feedGet("1.0.0.4040", false)["code"], Value(5));
  EXPECT_EQ(feedGet("1.0.0.4040", true)["code"], Value(0));
  Value data = feedGet("1.0.0.418", false)["data"];
  // The pet stores seconds; the answer multiplies by 1000 because millisecondTimestamps is set.
  EXPECT_EQ(data["feed_info"]["right"]["action"]["end_ts"], Value((now() + 60) * 1000));
  EXPECT_EQ(data["food_info"]["list"].count(), 2u);
  // A chat of the account that has no pet.
  std::string other = std::to_string(world_->conversationWith(2002).shortId);
  // The query still names the chat that has a pet, so the answer 994008 also shows that the body's
  // id picks the pet.
  EXPECT_EQ(code(kBase + "/home/info", {{"conversation_short_id", other}}), 994008);
}

// Only https requests to the three hosts reach a server, each host on its own paths; the bridge fails any
// other at once, and nothing of the game changes.
TEST_F(PetGameServerTest, RoutesBySchemeHostAndPath) {
  // The host is compared without regard to case, but a port or a user name in the URL makes it
  // unknown, even though the refusal then shows just the bare name. A known host with another
  // host's path is reached and answers 404. The reward row expects 1 because the request carries
  // no task id or token.
  struct Case {
    std::string url;
    bool reached;
    int64_t code;  // when reached
    std::string refusal;
  } cases[] = {
      {kBase + "/home/info", true, 0, ""},
      {"https://PET-GAME.talvo.invalid/ttgame/social_pet/home/info", true, 0, ""},
      {kImGrowth + "/aweme/v1/im/growth/pet_elf_shop/wallet", true, 0, ""},
      {kImGrowth + "/aweme/im/growth/pet/task/reward", true, 1, ""},
      {kAchievement + "/achievement/task/entrance/guide", true, 0, ""},
      {"http://pet-game.talvo.invalid/ttgame/social_pet/feed", false, 0, "not https pet-game.talvo.invalid"},
      {"https://pet-game.wrong.invalid/ttgame/social_pet/feed", false, 0,
       "unknown host pet-game.wrong.invalid"},
      {"https://pet-game.talvo.invalid:8443/ttgame/social_pet/feed", false, 0,
       "unknown host pet-game.talvo.invalid"},
      {"https://me@pet-game.talvo.invalid/ttgame/social_pet/feed", false, 0,
       "unknown host pet-game.talvo.invalid"},
      {"/ttgame/social_pet/feed", false, 0, "unknown host"},
      {kImGrowth + "/ttgame/social_pet/feed", true, 404, "no such endpoint on this host"},
      {kPetGame + "/aweme/im/growth/pet/task/reward", true, 404, "no such endpoint on this host"},
      {kAchievement + "/aweme/v1/im/growth/pet_elf_shop/wallet", true, 404, "no such endpoint on this host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // Every row sends a body that would be a valid free feed, so a feed URL routed by mistake
    // would spend the free chance checked at the end of the loop.
    ServedReply reply = server_.serve(request(c.url, {{"food_id", 1}, {"food_price", 0}}));
    ServedRequest logged = server_.requests().back();
    EXPECT_EQ(logged.reached, c.reached);
    EXPECT_EQ(reply.unreachable, !c.reached);
    EXPECT_EQ(logged.refusal, c.refusal);
    if (c.reached) {
      EXPECT_EQ(reply.response["code"], Value(c.code));
    } else {
      EXPECT_TRUE(reply.response.isNil());
      EXPECT_TRUE(logged.code.isNil());
    }
    EXPECT_TRUE(pet().freeChance) << "nothing was fed";
  }
  // The hosts are the host app's settings.
  server_.setHosts({"https://pet.example", kImGrowth, kAchievement});
  // kBase still names the old host. setHosts replaces the whole set, so that host is now unknown.
  EXPECT_TRUE(server_.serve(request(kBase + "/home/info")).unreachable);
  EXPECT_EQ(server_.serve(request("https://pet.example/ttgame/social_pet/home/info")).response["code"],
            Value(0));
}

// What a server checks before the game looks at a request: each refusal has its code, says why in the log,
// leaves the pet as it was and leaves the endpoint's scripted answer for the next request.
TEST_F(PetGameServerTest, RefusesWhatARealServerRefuses) {
  // The world has handed out no chat with this id here, so the rows can use it as a well-formed id
  // that is not the account's.
  std::string stranger = std::to_string(shortId_ + 1000);
  // Builds a row's change: it copies the body, sets one field and puts the copy back, leaving the
  // other fields valid. Key and value are captured by copy because the function runs later, in the
  // loop.
  auto setInBody = [](std::string key, Value value) {
    return [key, value](ServedRequest& r, simhost::World&) {
      objc::Dictionary body = *r.body.asDictionary();
      body[key] = value;
      r.body = Value(std::move(body));
    };
  };
  // `spoil` may change the request, the world or both; the loop restores the account afterwards.
  // Code 0 marks a request the server takes, which then gets the scripted answer.
  struct Case {
    const char* label;
    std::function<void(ServedRequest&, simhost::World&)> spoil;
    int64_t code;
    std::string refusal;
  } cases[] = {
      {"as made", [](ServedRequest&, simhost::World&) {}, 0, ""},
      {"no header, the bridge's JSON", [](ServedRequest& r, simhost::World&) { r.header = Value(); }, 0, ""},
      {"a text identity in the query",
       [](ServedRequest& r, simhost::World&) {
         // Text ids are accepted in the query, unlike a text user id in the body.
         r.params = Value{{"aid", "1128"}, {"device_id", "70000000001"}};
       },
       0, ""},
      {"GET", [](ServedRequest& r, simhost::World&) { r.method = "GET"; }, 405, "method GET is not POST"},
      {"no method", [](ServedRequest& r, simhost::World&) { r.method.clear(); }, 405, "method  is not POST"},
      {"a form body",
       [](ServedRequest& r, simhost::World&) {
         r.header = Value{{"Content-Type", "application/x-www-form-urlencoded"}};
       },
       400, "Content-Type application/x-www-form-urlencoded is not JSON"},
      {"an array body", [](ServedRequest& r, simhost::World&) { r.body = Value::array({1}); }, 400,
       "the body is not a JSON object"},
      {"no body", [](ServedRequest& r, simhost::World&) { r.body = Value(); }, 400,
       "the body is not a JSON object"},
      {"a date in the body", setInBody("when", Value(objc::Date{1.0})), 400, "the body is not a JSON object"},
      {"signed out", [](ServedRequest&, simhost::World& w) { w.account().userId = 0; }, 8,
       "no account is signed in"},
      {"another user in the body", setInBody("user_id", Value(1002)), 403,
       "user_id 1002 is not the signed-in account's"},
      {"the user id as text in the body", setInBody("user_id", Value("1001")), 403,
       "user_id 1001 is not the signed-in account's"},
      {"another user in the query",
       [](ServedRequest& r, simhost::World&) {
         // The body still carries the right user, so this shows that the query is checked on its
         // own.
         r.params = Value{{"user_id", "1002"}};
       },
       403, "user_id 1002 is not the signed-in account's"},
      {"another app", setInBody("aid", Value(2329)), 403, "aid 2329 is not the app's"},
      {"another device",
       [](ServedRequest& r, simhost::World&) {
         r.params = Value{{"device_id", "1"}};
       },
       403, "device_id 1 is not the device's"},
      {"a device id while the device has none",
       [](ServedRequest&, simhost::World& w) { w.account().deviceId.clear(); }, 403,
       "device_id 70000000001 is not the device's"},
      {"a chat of the account signed in before",
       [](ServedRequest& r, simhost::World& w) {
         // Account, body and query are moved to user 1003 together, so that the chat is the one
         // thing left to refuse. In the next row the old user id stays, and the refusal names the
         // user instead of the chat.
         w.account().userId = 1003;
         objc::Dictionary d = *r.body.asDictionary();
         d["user_id"] = 1003;
         r.body = Value(std::move(d));
         r.params = Value();
       },
       403,
       "conversation " + std::to_string(world_->conversationWith(2001).shortId) +
           " is not one of the account's chats"},
      {"the account signed in before", [](ServedRequest&, simhost::World& w) { w.account().userId = 1003; },
       403, "user_id 1001 is not the signed-in account's"},
      {"a conversation that is no chat of the account", setInBody("conversation_short_id", Value(stranger)),
       403, "conversation " + stranger + " is not one of the account's chats"},
      {"a stranger's chat in the query only",
       [stranger](ServedRequest& r, simhost::World&) {
         r.params = Value{{"conversation_short_id", stranger}};
       },
       403, "conversation " + stranger + " is not one of the account's chats"},
      {"a stranger's chat in the reward's conversation info",
       setInBody("conversation_info", Value{{"conversation_type", 1}, {"conversation_short_id", stranger}}),
       403, "conversation " + stranger + " is not one of the account's chats"},
      {"a short id that is no number",
       [](ServedRequest& r, simhost::World&) {
         // As a floating-point number 7e3 would be 7000; the id is refused and logged as the text
         // it was sent as.
         r.params = Value{{"conversation_short_id", "7e3"}};
       },
       403, "conversation 7e3 is not one of the account's chats"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    simhost::Account signedIn = world_->account();
    // Gives each row a pet that could be fed: the free chance is back and no meal is running. The
    // lambda has finished reading its copy before setPet is entered, so the two calls do not nest.
    server_.setPet(shortId_, [&] {
      simhost::PetState fresh = pet();
      fresh.freeChance = true;
      fresh.self = {};
      return fresh;
    }());
    // One answer is queued per row and one must be used per row, by the request itself or by the
    // follow-up after a refusal. A leftover would be served to the next row.
    server_.script("/ttgame/social_pet/feed", {Value{{"code", 0}, {"message", "scripted"}}});
    ServedRequest r = request(kBase + "/feed", {{"food_id", 1}, {"food_price", 0}});
    c.spoil(r, *world_);
    Value answer = server_.serve(r).response;
    // This must come before the follow-up request, which is made for account 1001 and would
    // otherwise be refused too in the rows that change the account.
    world_->account() = signedIn;
    EXPECT_EQ(answer["code"], Value(c.code));
    EXPECT_EQ(server_.requests().back().refusal, c.refusal);
    if (c.code != 0) {
      EXPECT_TRUE(pet().freeChance) << "refused, not fed";
      // A well-formed request gets the scripted message, so the refused one did not take it from
      // the queue.
      EXPECT_EQ(
          server_.serve(request(kBase + "/feed", {{"food_id", 1}, {"food_price", 0}})).response["message"],
          Value("scripted"))
          << "the script waits for a request the server takes";
    } else {
      EXPECT_EQ(answer["message"], Value("scripted"));
    }
  }
}

// A new local day gives the pet its free chance back and opens the day's claims again; the feed's behaviour
// waits for that day's feed, and a task that is not daily stays claimed.
TEST_F(PetGameServerTest, ANewLocalDayGivesTheDailyStateBack) {
  process_.simulated().setWallClock(
      foundation::dateFromComponents(2027, 3, 10, 23, 50, 0, kZone).secondsSince1970);
  // Behaviour 101 is claimable from the start, without a feed. Task 7 is daily and task 8 is not,
  // so the two should part ways at midnight.
  server_.updatePet(shortId_, [](simhost::PetState& pet) {
    pet.behaviours = {{101, 2, true, false}};
    pet.tasks = {{7, "token-7", 3, false, true}, {8, "token-8", 1, false, false}};
  });
  const std::string reward = kImGrowth + "/aweme/im/growth/pet/task/reward";
  // Fed at 23:50 for 600 seconds, the pet eats until 00:00, so this meal no longer blocks the feed
  // made at 00:01.
  ASSERT_EQ(feed(1, 0), 0);
  ASSERT_EQ(code(kBase + "/closeness/claim", {{"behavior_id", 103}}), 0);
  ASSERT_EQ(code(kBase + "/closeness/claim", {{"behavior_id", 101}}), 0);
  ASSERT_EQ(code(reward, {{"task_id", "7"}, {"token", "token-7"}}), 0);
  ASSERT_EQ(code(reward, {{"task_id", "8"}, {"token", "token-8"}}), 0);
  process_.simulated().advanceBy(9 * 60);  // 23:59: still today
  EXPECT_FALSE(pet().freeChance);
  // The claim of 23:50 still counts at 23:59.
  EXPECT_EQ(code(kBase + "/closeness/claim", {{"behavior_id", 101}}), 996502);

  process_.simulated().advanceBy(2 * 60);  // 00:01 the next day
  // Nothing tells the server that the day has changed; this request already sees the renewed
  // state.
  Value home = call(kBase + "/home/info")["data"];
  EXPECT_EQ(home["have_post_free_chance"], Value(true));
  // Task 7 is open again and listed; task 8 stays claimed and is left out.
  EXPECT_EQ(home["spark_tasks"],
            Value::array({Value{{"task_id", 7}, {"token", "token-7"}, {"task_status", 2}}}));
  // The code is 996501 and not 996502: yesterday's claim is cleared, but the behaviour is not
  // claimable until today's feed.
  EXPECT_EQ(code(kBase + "/closeness/claim", {{"behavior_id", 103}}), 996501) << "no feed yet today";
  EXPECT_EQ(code(kBase + "/closeness/claim", {{"behavior_id", 101}}), 0);
  EXPECT_EQ(code(reward, {{"task_id", "7"}, {"token", "token-7"}}), 0);
  EXPECT_EQ(code(reward, {{"task_id", "8"}, {"token", "token-8"}}), 996502);
  EXPECT_EQ(feed(1, 0), 0) << "today's free chance pays the priced food again";
  EXPECT_EQ(code(kBase + "/closeness/claim", {{"behavior_id", 103}}), 0);
  // The start balance of 15, task 7 on the first day, task 8 once and task 7 again on the second
  // day make 22. Both feeds were paid by a free chance and cost nothing.
  EXPECT_EQ(pet().balance, 15 + 3 + 1 + 3);
}

// A state given today is today's: a pet set up without its free chance keeps it so until the next day.
TEST_F(PetGameServerTest, AStateGivenTodayIsTodays) {
  process_.simulated().setWallClock(
      foundation::dateFromComponents(2027, 3, 10, 23, 59, 0, kZone).secondsSince1970);
  simhost::PetState given = pet();
  given.freeChance = false;
  // With no day of its own the state must be taken as today's. Were 0 read as a long past day, the
  // server would hand the free chance back at once and the next check would fail.
  given.dayStart = 0;
  server_.setPet(shortId_, given);
  EXPECT_FALSE(pet().freeChance);
  // 23:59 plus 120 seconds is 00:01 on the next day.
  process_.simulated().advanceBy(120);
  EXPECT_TRUE(pet().freeChance);
  EXPECT_TRUE(server_.pets().at(shortId_).freeChance);
}

// The request log shows each answer's code as the answer gives it, in whichever field it gives it.
TEST_F(PetGameServerTest, TheLogKeepsTheCodeAsTheAnswerGaveIt) {
  // The code is kept with its type and spelling: a text stays a text, even with a leading space. A
  // nil "code" does not end the search, so the 9 inside "base_resp" is found.
  struct Case {
    Value answer;
    Value code;
  } cases[] = {
      {Value{{"code", "0x2710"}, {"message", "error"}}, Value("0x2710")},
      {Value{{"code", " 0"}}, Value(" 0")},
      {Value{{"status_code", 7}}, Value(7)},
      {Value{{"code", Value()}, {"base_resp", Value{{"status_code", 9}}}}, Value(9)},
      {Value{{"BaseResp", Value{{"StatusCode", "12"}}}}, Value("12")},
      {Value{{"message", "no code"}}, Value()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.description());
    server_.script("/ttgame/social_pet/home/info", {c.answer});
    server_.serve(request(kBase + "/home/info"));
    EXPECT_EQ(server_.requests().back().code, c.code);
  }
}

TEST_F(PetGameServerTest, ScriptedAnswersSilenceAndTheLog) {
  // The fields are payload, silent and delay in seconds. The two answers are queued for the same
  // path and used in this order.
  server_.script("/ttgame/social_pet/feed", {Value{{"code", 300001}}, false, 2});
  server_.script("/ttgame/social_pet/feed", {Value(), true});
  // The request names no food, so once the queue is empty the model answers 101012.
  ServedRequest r = request(kBase + "/feed");
  simhost::ServedReply canned = server_.serve(r);
  EXPECT_EQ(canned.response, (Value{{"code", 300001}}));
  EXPECT_EQ(canned.delaySeconds, 2);
  EXPECT_TRUE(server_.serve(r).silent);
  EXPECT_EQ(server_.serve(r).response["code"], Value(101012));  // the model again
  std::vector<ServedRequest> log = server_.requests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].code, Value(300001));
  // A silent answer is still logged, with a nil code.
  EXPECT_TRUE(log[1].code.isNil());
  EXPECT_EQ(log[2].shortId, std::to_string(shortId_));
  EXPECT_EQ(log[2].path, "/ttgame/social_pet/feed");
}

// Pets handed out are copies; the server's own pets change only under its lock, so tests may change a pet
// while the plugin's requests are served on other threads.
class PetGameServerThreadedTest : public PetGameServerTest {
 protected:
  // threaded() has to be static, because it runs before the base class is constructed.
  PetGameServerThreadedTest() : PetGameServerTest(threaded()) {}
  static platform::ProcessOptions threaded() {
    platform::ProcessOptions options = shanghaiAt(12, 0);
    options.executor = platform::ProcessOptions::ExecutorKind::Threaded;
    return options;
  }
};

TEST_F(PetGameServerThreadedTest, ChangesAndRequestsFromTwoThreads) {
  // fixture's pet() gives a copy that can be changed; clearing its balance must leave the server's
  // 15 in place.
  simhost::PetState copy = pet();
  copy.balance = 0;
  EXPECT_EQ(pet().balance, 15) << "a copy";
  constexpr int kRounds = 200;
  std::atomic<int> claimed{0};
  std::thread claims([&] {
    for (int i = 0; i < kRounds; ++i) {
      // The task is put back unclaimed before each claim, so every round can win its 1 spark. This
      // change touches the tasks and the other thread's touches the balance, both on the same pet.
      server_.updatePet(shortId_, [](simhost::PetState& pet) { pet.tasks = {{7, "token-7", 1, false}}; });
      Value won =
          call(kImGrowth + "/aweme/im/growth/pet/task/reward", {{"task_id", "7"}, {"token", "token-7"}});
      claimed += won["code"] == Value(0) ? 1 : 0;
    }
  });
  for (int i = 0; i < kRounds; ++i)
    server_.updatePet(shortId_, [](simhost::PetState& pet) { pet.balance += 1; });
  // The count and the balance are final only after the join.
  claims.join();
  EXPECT_EQ(claimed.load(), kRounds);
  // 200 rewards of 1 and 200 direct additions of 1 bring 15 to 415; a lost update on either side
  // would leave less.
  EXPECT_EQ(pet().balance, 15 + 2 * kRounds);
}

}  // namespace
