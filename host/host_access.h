// Host access: the one way the plugin reaches the host app, through its object runtime.
//
// A host class is looked up by name when it is needed; an operation is sent only to a receiver that responds
// to it (objc::sendIfResponds); properties are read by key-value coding; each sequence of host calls runs
// inside one objc::guarded. A missing class, an unanswered operation, a missing key or a raised exception
// ends that step with no result (nil or nullopt). Nothing here throws.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/objc/method.h"
#include "platform/objc/runtime.h"
#include "platform/objc/value.h"

namespace tl::host {

// The host class of that name in the current runtime; null when there is none (or no runtime).
objc::Class* hostClass(std::string_view name);

// The value of `key` by key-value coding, inside its own guard: nil for a nil receiver, a missing key, a
// raised exception, or an NSNull.
objc::Value valueForKeyOrNil(const objc::Value& object, std::string_view key);
// What `selector` answers when the object responds to it, in a guard of its own; nil otherwise or when it
// raises.
objc::Value answerOrNil(const objc::Value& object, std::string_view selector);
objc::Value answerOrNil(const objc::Value& object, objc::Sel selector);

// One selector asked of many host objects in a row, as a scan of a chat's messages does: what answerOrNil
// answers for each, with the method found once per object the way a send finds it (the object's class, then
// the runtime's method cache) and called directly, rather than looked up twice (responds-to, then send). For
// use on one thread while the runtime lives.
class RepeatedAnswer {
 public:
  explicit RepeatedAnswer(objc::Sel selector);
  // The method a send of the selector to `receiver` would run; null when it does not respond.
  const objc::Method* methodFor(const objc::Value& receiver) const;
  // What the receiver answers; nil when it does not respond, or raises.
  objc::Value operator()(const objc::Value& receiver) const;

 private:
  objc::Runtime& runtime_;
  objc::Sel selector_;
};

// The first non-nil value of `keys`, tried in order (a missing key moves on to the next).
objc::Value firstValueForKeys(const objc::Value& object, std::initializer_list<std::string_view> keys);

// A host number as a signed 64-bit value: a number (truncated and clamped) or a string by the leading-digits
// rule ("123abc" is 123, "abc" is 0). Nothing for other kinds.
std::optional<int64_t> int64Of(const objc::Value& value);

// --- Identity service (TTTrackerProxy.sharedProxy); each reading runs in its own guard.
std::optional<std::string> hostUserId();
// The host's user default "awe_deviceID" first, then the proxy's deviceID.
std::optional<std::string> hostDeviceId();
std::optional<std::string> hostAppId();

// --- Conversation manager service
// A TIMXOConversationManager over the SDK instance TIMXSDKInstancesManager answers; the shared manager when
// that class, its answer or the initialiser is missing. Nil when neither exists.
objc::Value conversationManager();
// The conversations the manager finds for `ids`, by conversation id (ids it does not know are left out).
std::map<std::string, objc::Value> fetchConversations(const std::vector<std::string>& ids);
// A conversation's id: conversationID, else conversationId, else identifier.
std::optional<std::string> conversationIdOf(const objc::Value& conversation);
// A conversation's shortID (a number or text) as decimal text, when it is at least 1 (TLUserIdText's rule).
std::optional<std::string> shortIdOf(const objc::Value& conversation);

}  // namespace tl::host
