// Helpers the pet feed's tests share.
#pragma once

#include <optional>
#include <string_view>

#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/foundation/json.h"
#include "platform/objc/value.h"
#include "simhost/sim_host.h"

namespace petfeed_testing {

// The value of a JSON text the test writes itself (it must parse).
inline objc::Value json(std::string_view text) {
  return foundation::parseJson(text).value();
}

// Makes `uid` a friend of the account with a one-to-one chat whose pet belongs to that friend; answers the
// chat's short id.
inline int64_t addFriendWithPet(simhost::SimHost& host, int64_t uid) {
  simhost::Friend f;
  f.userId = uid;
  host.world().addFriend(f);
  int64_t shortId = host.world().conversationWith(uid).shortId;
  host.bridge().server().updatePet(shortId, [uid](simhost::PetState& pet) { pet.peerUid = uid; });
  return shortId;
}

// What `ask` answers when it runs on `queue` (the service's work queue, say, where the plugin makes its
// requests and polls, so that their waits hold that queue and not the main one), with the clock moved from
// one due task to the next until it has answered.
template <class F>
auto answerOn(const dispatch::QueueRef& queue, dispatch::SimulatedExecutor& sim, F ask) {
  std::optional<decltype(ask())> answer;
  dispatch::async(queue, [&] { answer = ask(); });
  while (!answer && sim.nextDueTime()) sim.advanceTo(*sim.nextDueTime());
  return answer.value();
}

}  // namespace petfeed_testing
