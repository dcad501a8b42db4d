// The host's streak data classes, answering from the pet game's spark tasks:
//
//   AWEIMStreakAchieveServerDataRequest    requestSource, trackDataChangeWhenResponse
//   AWEIMStreakAchieveServerDataFetcher    -initWithConversation:, con, -fetchAchieveServerDataWithRequest:
//                                          preCompletion:postCompletion: (the conversation's achievement
//                                          answer, on the main queue `fetchDelaySeconds` later: pre, then
//                                          post)
//   AWEIMStreakServerDataPrefetchComponent -p_asyncHandleAchieveServerDataResponse:success:
//                                          trackDataChangeAfterPageOpen:updateExtKeyAndDataModules:fetchStartTime:
//                                          dayChangePartUpdateKeyArray: (counts its calls)
//   IESIMStreakPetElfService               -serverResponseDataWith:scene: (what the test gave, else nil); the
//                                          host's HTSServiceCenter hands out one (SimHost registers it)
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/objc/value.h"
#include "simhost/pet_game_server.h"

namespace simhost {

class StreakClasses {
 public:
  explicit StreakClasses(PetGameServer& server);

  bool install();

  // The achievement answer the host receives for a conversation: its unclaimed spark tasks, named by short id
  // (or naming no conversation).
  objc::Value achieveAnswer(int64_t shortId, bool namesConversation = true) const;
  // The host's own prefetch component receiving that answer.
  void deliverToPrefetchComponent(int64_t shortId, bool namesConversation);
  int prefetchComponentCalls() const;
  int fetches() const;
  void setFetchDelaySeconds(double seconds);
  // A new native spark service.
  objc::Value makeNativeService() const;
  // What the native service answers for a key and scene.
  void setNativeData(const std::string& key, int scene, objc::Value data);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace simhost
