// simhost::PetGameServer: the pet game's web servers behind the simulated host's web bridge, on the process's
// wall clock. Per conversation (by short id) it keeps the shared pet: both sides' feed windows, the free
// chance, the food catalogue, the spark balance, closeness behaviours, spark tasks and the versions its
// feed/get accepts; a new local day gives each pet its daily state back. It answers only https requests to
// its three hosts, each on its own paths, and refuses what a real server refuses: a request that is not a
// POST with a JSON body, one made while no account is signed in, one whose "user_id", "aid" or "device_id"
// are not the signed-in account's, app's and device's, and one naming a conversation that is not one of the
// account's chats. Scripted answers per endpoint path override the model (an answer, a delay, silence, the
// answer's form), and every request is logged. Thread-safe.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/objc/value.h"
#include "simhost/world.h"

namespace simhost {

// The host app's three web hosts ("https://name", no trailing slash).
struct PetGameHosts {
  std::string petGame = "https://pet-game.talvo.invalid";
  std::string imGrowth = "https://im-growth.talvo.invalid";
  std::string achievement = "https://achievement.talvo.invalid";
};

// The behaviour a feed makes claimable.
inline constexpr int64_t kFeedBehaviourId = 103;

struct PetFood {
  int64_t id = 0;
  std::string name;
  int64_t price = 0;
  int64_t closeness = 0;
  int64_t eatSeconds = 0;  // 0: four hours
};

struct PetSide {
  int64_t lastFeedTs = 0;  // seconds since 1970; 0 none
  int64_t endTs = 0;
};

// A closeness behaviour. Each day's claim is its own: a new day clears `claimed`, and the feed's behaviour
// is claimable again only after that day's feed.
struct PetBehaviour {
  int64_t id = 0;
  int64_t amount = 0;
  bool claimable = false;
  bool claimed = false;
};

// A spark task; a daily one can be claimed again each day.
struct PetSparkTask {
  int64_t id = 0;
  std::string token;
  int64_t reward = 1;
  bool claimed = false;
  bool daily = true;
};

struct PetState {
  int64_t peerUid = 0;
  PetSide self;  // the signed-in user's side ("left")
  PetSide peer;  // the friend's ("right")
  bool freeChance = true;
  int64_t balance = 0;
  int64_t closeness = 0;
  std::vector<PetFood> foods;
  std::vector<PetBehaviour> behaviours;
  std::vector<PetSparkTask> tasks;
  // The versions feed/get accepts with the full and with the minimal body; empty accepts any.
  std::set<std::string> fullBodyVersions;
  std::set<std::string> minimalBodyVersions;
  bool millisecondTimestamps = false;
  // The start of the local day the daily state belongs to (seconds since 1970); 0 until the server has it.
  int64_t dayStart = 0;
};

// How an answer travels: a dictionary, the JSON text of it, the text of a JSON array, or text that is no
// JSON.
enum class AnswerForm { Dictionary, JsonText, ArrayText, Garbage };

// Where the bridge calls its completion handler.
enum class AnswerThread { HostThread, MainQueue, InsideTheCall };

struct CannedAnswer {
  objc::Value payload;  // nil: the model answers (with the delay and form below)
  bool silent = false;  // no answer at all
  double delaySeconds = 0;
  AnswerForm form = AnswerForm::Dictionary;
};

struct ServedRequest {
  std::string url;
  std::string method;  // as the request gave it ("POST")
  objc::Value header;
  objc::Value params;
  objc::Value body;
  bool addCommonParams = false;
  bool startedOnMainThread = false;
  objc::Value context;         // the request object's bridge context
  objc::Value networkService;  // and its network service
  // Filled in by the server:
  std::string path;      // the URL's path
  std::string shortId;   // the conversation the request names; empty when none
  objc::Value code;      // the answer's code as the answer gives it (a number or a text); nil when none
  std::string refusal;   // why the request was refused before the game looked at it; empty when it was not
  bool reached = false;  // it went to one of the hosts (so a server saw it)
};

// What the bridge sends back for one request.
struct ServedReply {
  objc::Value response;  // a dictionary or a text; nil with `silent` or `unreachable`
  bool silent = false;
  bool unreachable = false;  // no such host: the bridge fails at once
  double delaySeconds = 0;
};

class PetGameServer {
 public:
  // The world holds the signed-in account, the app's and device's ids and the account's chats.
  explicit PetGameServer(std::shared_ptr<const World> world);

  void setHosts(PetGameHosts hosts);
  PetGameHosts hosts() const;

  // A copy of the pet of the conversation with this short id (an empty pet when there is none); const, so
  // that a change made to the copy by mistake does not compile.
  const PetState pet(int64_t shortId) const;
  // Changes that pet under the server's lock (made empty on first use); `change` must not call the server.
  void updatePet(int64_t shortId, const std::function<void(PetState&)>& change);
  void setPet(int64_t shortId, PetState state);
  // Every pet, as of today.
  std::map<int64_t, PetState> pets() const;

  // Queues a canned answer for an endpoint path ("/ttgame/social_pet/feed"); answers are used in order.
  void script(const std::string& path, CannedAnswer answer);
  void setAnswerThread(AnswerThread thread);
  AnswerThread answerThread() const;

  // Serves one request and logs it.
  ServedReply serve(ServedRequest request);
  std::vector<ServedRequest> requests() const;
  // Called after each request is served, outside the server's lock.
  void setRequestObserver(std::function<void(const ServedRequest&)> observer);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace simhost
