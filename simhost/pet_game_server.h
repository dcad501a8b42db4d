// simhost::PetGameServer: the pet game's web server behind the simulated host's web bridge, on the process's
// wall clock. Per conversation (by short id) it keeps the shared pet: both sides' feed windows, the free
// chance, the food catalogue, the spark balance, closeness behaviours, spark tasks and the versions its
// feed/get accepts. Every endpoint the plugin calls answers; scripted answers per endpoint path override the
// model (an answer, a delay, silence, the answer's form), and every request is logged. Thread-safe.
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

namespace simhost {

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

struct PetBehaviour {
  int64_t id = 0;
  int64_t amount = 0;
  bool claimable = false;
  bool claimed = false;
};

struct PetSparkTask {
  int64_t id = 0;
  std::string token;
  int64_t reward = 1;
  bool claimed = false;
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
  std::string path;
  objc::Value params;
  objc::Value body;
  bool addCommonParams = false;
  bool startedOnMainThread = false;
  objc::Value context;          // the request object's bridge context
  objc::Value networkService;   // and its network service
  std::string shortId;          // the conversation the request names; empty when none
  std::optional<int64_t> code;  // the answer's code; none when it does not answer
};

// What the bridge sends back for one request.
struct ServedReply {
  objc::Value response;  // a dictionary or a text; nil with `silent`
  bool silent = false;
  double delaySeconds = 0;
};

class PetGameServer {
 public:
  PetGameServer();

  // The pet of the conversation with this short id, made empty on first use.
  PetState& pet(int64_t shortId);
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
