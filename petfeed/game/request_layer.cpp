/*
 * Turns a URL, a body and a context into a GameRequest for the transport, and builds a blocking
 * call on top of that asynchronous one. syncPOST starts the request through asyncPOST, then waits
 * on a semaphore that the completion signals after storing the payload.
 */
#include "petfeed/game/request_layer.h"

#include <memory>
#include <mutex>

#include "petfeed/game/pet_feed_context.h"
#include "petfeed/loose_values.h"
#include "petfeed/pet_feed_log.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/executor.h"
#include "platform/foundation/ns_string.h"
#include "platform/foundation/string_format.h"

namespace tl::petfeed {

// Takes the same context keys as the base body under the same checks, but keeps the values as
// text: aid is "1128" here and 1128 there.
objc::Dictionary queryParamsForContext(const PetFeedContext& context) {
  objc::Dictionary query;
  query["scm_version"] = context.scmVersion.empty() ? std::string(kDefaultScmVersion) : context.scmVersion;
  query["enter_from"] = "chat";
  if (foundation::longLongValue(context.conversationShortId) >= 1) {
    query["conversation_short_id"] = context.conversationShortId;
  }
  if (foundation::integerValue(context.aid) >= 1) query["aid"] = context.aid;
  if (foundation::longLongValue(context.userId) >= 1) query["user_id"] = context.userId;
  if (context.deviceId && foundation::longLongValue(*context.deviceId) >= 1)
    query["device_id"] = *context.deviceId;
  return query;
}

void PetFeedRequests::asyncPOST(const std::string& url, const objc::Value& params, const objc::Value& body,
                                const PetFeedContext* context, const objc::Value& addCommonParams,
                                GameTransport::Completion completion) {
  GameRequest request;
  request.url = url;
  // A given dictionary is used as it is, even when empty; the context's keys are not merged into
  // it.
  if (params.asDictionary()) {
    request.params = params;
  } else if (context) {
    request.params = objc::Value(queryParamsForContext(*context));
  } else {
    request.params = objc::Value(objc::Dictionary{});
  }
  request.body = body.isNil() ? objc::Value(objc::Dictionary{}) : body;
  // Nil counts as yes, so a caller has to pass a false value to turn the common parameters off.
  request.addCommonParams = addCommonParams.isNil() || looseBool(addCommonParams);
  petFeedLogVerbose(url);
  transport_.post(request, context, std::move(completion));
}

objc::Value PetFeedRequests::syncPOST(const std::string& url, const objc::Value& params,
                                      const objc::Value& body, const PetFeedContext* context,
                                      const objc::Value& addCommonParams, bool onMainThread) {
  // Shared with the completion, which may run after this call returned.
  struct Slot {
    std::mutex mutex;
    objc::Value payload;
    dispatch::Semaphore done{0};
  };
  // The completion holds its own reference, so an answer arriving after the timeout still has a
  // slot to write to and is simply dropped.
  auto slot = std::make_shared<Slot>();
  dispatch::Executor& executor = dispatch::Executor::current();
  double start = executor.timerNow();
  auto completion = [slot](objc::Value payload) {
    {
      std::lock_guard<std::mutex> lock(slot->mutex);
      slot->payload = std::move(payload);
    }
    // Signalled after the payload is stored and the lock released, so the woken waiter finds the
    // answer and need not wait for the mutex.
    slot->done.signal();
  };
  // On the main thread the request starts directly: a block queued there could not run while this
  // call is waiting, and would end in a timeout.
  if (onMainThread && !dispatch::isMainThread()) {
    // The context is copied: the caller's may be gone when the main queue runs the start.
    std::optional<PetFeedContext> copied = context ? std::optional<PetFeedContext>(*context) : std::nullopt;
    // `this` is captured as a plain pointer, so the object must outlive the queued start, even if
    // the wait has already timed out.
    dispatch::async(dispatch::mainQueue(), [this, url, params, body, copied, addCommonParams, completion] {
      asyncPOST(url, params, body, copied ? &*copied : nullptr, addCommonParams, completion);
    });
  } else {
    asyncPOST(url, params, body, context, addCommonParams, completion);
  }
  bool answered = slot->done.wait(kSyncWaitSeconds);
  auto elapsedMs = static_cast<int64_t>((executor.timerNow() - start) * 1000);
  // Only a completion that never came counts as a timeout. A nil payload is an answer and is
  // returned below without this log line, though the caller gets nil both ways.
  if (!answered) {
    petFeedLog(foundation::formatv("[PetFeed] 请求超时 %@ (%ldms)", url, elapsedMs));
    return {};
  }
  std::lock_guard<std::mutex> lock(slot->mutex);
  return slot->payload;
}

}  // namespace tl::petfeed
