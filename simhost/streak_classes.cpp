/*
 * Registers four runtime classes that answer from the pet game server's spark tasks or from data
 * the test sets. Their methods capture the shared State and not the StreakClasses object, so
 * queued answers still work after that object is gone. A fetch reads the conversation's short id,
 * waits out the delay on the main queue, then builds one answer and passes it to both completions.
 * The mutex guards the counters, the delay and the native data; building an answer does not take
 * it.
 */
#include "simhost/streak_classes.h"

#include <mutex>

#include "platform/dispatch/dispatch.h"
#include "platform/foundation/ns_string.h"
#include "platform/objc/class_builder.h"
#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"

namespace simhost {

using objc::Args;
using objc::Sel;
using objc::Value;

// Shared by the registered methods and the owning object. The server is held by reference only, so
// it must outlive the classes and any fetch still waiting in the queue.
struct StreakClasses::State {
  explicit State(PetGameServer& s) : server(s) {}
  PetGameServer& server;
  mutable std::mutex mutex;
  double fetchDelay = 0.2;
  int componentCalls = 0;
  int fetchCount = 0;
  std::map<std::pair<std::string, int>, Value> native;

  // Builds {"data": {"new_task_list": [...], "conv_info": {...}}}. For short id 42 with one
  // claimed and one unclaimed task, the list has one entry and conv_short_id is the text "42".
  // With no unclaimed task the list is present but empty; when named is false, conv_info is left
  // out altogether.
  Value answerFor(int64_t shortId, bool named) const {
    objc::Array tasks;
    // The conversation's pet alone (a chat without one has no tasks): a batch's scan asks for every chat.
    for (const PetSparkTask& t : server.pet(shortId).tasks) {
      if (t.claimed) continue;
      tasks.push_back(
          Value{{"task_id", t.id}, {"token", t.token}, {"task_status", 2}, {"reward_amount", t.reward}});
    }
    objc::Dictionary data{{"new_task_list", Value(std::move(tasks))}};
    if (named) data["conv_info"] = Value{{"conv_short_id", std::to_string(shortId)}};
    return Value{{"data", Value(std::move(data))}};
  }
};

StreakClasses::StreakClasses(PetGameServer& server) : state_(std::make_shared<State>(server)) {}

// Results are combined with &=, which does not short-circuit, so the remaining classes are still
// registered after one fails. The answer is true only if all of them were built.
bool StreakClasses::install() {
  std::shared_ptr<State> s = state_;
  bool ok = objc::ClassBuilder("AWEIMStreakAchieveServerDataRequest", "NSObject")
                .property("requestSource")
                .property("trackDataChangeWhenResponse")
                .build() != nullptr;
  ok &= objc::ClassBuilder("AWEIMStreakAchieveServerDataFetcher", "NSObject")
            .property("con")
            .method("initWithConversation:", "@@:@",
                    [](const Value& self, Sel, Args& args) {
                      objc::setValueForKey(self, "con", objc::argument(args, 0));
                      return self;
                    })
            .method("fetchAchieveServerDataWithRequest:preCompletion:postCompletion:", "v@:@@@",
                    [s](const Value& self, Sel, Args& args) {
                      // Read when the fetch is made, so the queued block needs only the number and
                      // a later change of con does not affect it.
                      int64_t shortId = foundation::longLongValue(
                          objc::valueForKey(objc::valueForKey(self, "con"), "shortID"));
                      Value pre = objc::argument(args, 1), post = objc::argument(args, 2);
                      double delay;
                      {
                        // Held just long enough to count the fetch and copy the delay. A later
                        // setFetchDelaySeconds changes the next fetch, not one already queued.
                        std::lock_guard lock(s->mutex);
                        ++s->fetchCount;
                        delay = s->fetchDelay;
                      }
                      dispatch::after(delay, dispatch::mainQueue(), [s, shortId, pre, post] {
                        // Built at delivery and not at the call, so a task claimed during the
                        // delay is no longer listed. Pre runs before post with the same answer,
                        // and either is skipped when it is not a block.
                        Value answer = s->answerFor(shortId, true);
                        if (pre.asBlock()) pre.call({answer});
                        if (post.asBlock()) post.call({answer});
                      });
                      return Value();
                    })
            .build() != nullptr;
  ok &= objc::ClassBuilder("AWEIMStreakServerDataPrefetchComponent", "NSObject")
            .method(
                "p_asyncHandleAchieveServerDataResponse:success:trackDataChangeAfterPageOpen:"
                "updateExtKeyAndDataModules:fetchStartTime:dayChangePartUpdateKeyArray:",
                "v@:@BB@d@",
                [s](const Value&, Sel, Args&) {
                  // Only the call is counted; the arguments, the answer among them, are not read.
                  std::lock_guard lock(s->mutex);
                  ++s->componentCalls;
                  return Value();
                })
            .build() != nullptr;
  ok &= objc::ClassBuilder("IESIMStreakPetElfService", "NSObject")
            .method("serverResponseDataWith:scene:", "@@:@q",
                    [s](const Value&, Sel, Args& args) {
                      std::lock_guard lock(s->mutex);
                      // Text and scene together form the key, in the same order and with the same
                      // int scene as setNativeData stores them. A pair that was not set answers
                      // nil.
                      auto key = std::make_pair(
                          objc::argument(args, 0).stringOr(),
                          static_cast<int>(foundation::longLongValue(objc::argument(args, 1))));
                      auto it = s->native.find(key);
                      return it == s->native.end() ? Value() : it->second;
                    })
            .build() != nullptr;
  return ok;
}

Value StreakClasses::achieveAnswer(int64_t shortId, bool namesConversation) const {
  return state_->answerFor(shortId, namesConversation);
}

// Goes through the runtime and leaves the counter alone, so whatever implementation the selector
// has at that moment receives the answer. Nothing is sent if the component does not respond to it.
void StreakClasses::deliverToPrefetchComponent(int64_t shortId, bool namesConversation) {
  Value component =
      objc::send(objc::send(objc::getClass("AWEIMStreakServerDataPrefetchComponent"), "alloc"), "init");
  objc::sendIfResponds(component,
                       "p_asyncHandleAchieveServerDataResponse:success:trackDataChangeAfterPageOpen:"
                       "updateExtKeyAndDataModules:fetchStartTime:dayChangePartUpdateKeyArray:",
                       achieveAnswer(shortId, namesConversation), true, false, Value(), 0.0, Value());
}

int StreakClasses::prefetchComponentCalls() const {
  std::lock_guard lock(state_->mutex);
  return state_->componentCalls;
}

int StreakClasses::fetches() const {
  std::lock_guard lock(state_->mutex);
  return state_->fetchCount;
}

void StreakClasses::setFetchDelaySeconds(double seconds) {
  std::lock_guard lock(state_->mutex);
  state_->fetchDelay = seconds;
}

// Each call makes a new object, but all of them read the same State, so data set later is seen by
// services made earlier.
Value StreakClasses::makeNativeService() const {
  return objc::send(objc::send(objc::getClass("IESIMStreakPetElfService"), "alloc"), "init");
}

void StreakClasses::setNativeData(const std::string& key, int scene, Value data) {
  std::lock_guard lock(state_->mutex);
  state_->native[{key, scene}] = std::move(data);
}

}  // namespace simhost
