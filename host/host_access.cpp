/*
 * Looks up host classes by name at call time and reads ids, properties and conversations from
 * them, turning a failed host call into nil. The identity readings go through trackerValue, and
 * the id_text.h readers then decide whether the answer counts as an id. fetchConversations obtains
 * a manager from conversationManager, and the objects it returns are what conversationIdOf and
 * shortIdOf read. Nothing is cached between calls here; RepeatedAnswer alone holds state, a
 * runtime reference and a selector.
 */
#include "host/host_access.h"

#include "host/id_text.h"
#include "platform/foundation/ns_string.h"
#include "platform/foundation/user_defaults.h"
#include "platform/objc/guarded.h"
#include "platform/objc/kvc.h"

namespace tl::host {

namespace {

constexpr std::string_view kDeviceIdDefault = "awe_deviceID";

bool isNilOrNull(const objc::Value& v) {
  return v.isNil() || objc::isNSNull(v);
}

// The tracker proxy's value for `key`, inside one guard.
objc::Value trackerValue(std::string_view key) {
  return objc::guarded([key]() -> objc::Value {
    objc::Value proxy = objc::sendIfResponds(hostClass("TTTrackerProxy"), "sharedProxy");
    if (proxy.isNil()) return {};
    // The raising form of the read is enough here: an undefined key is caught by the surrounding
    // guard and ends as nil.
    return objc::valueForKey(proxy, key);
  });
}

}  // namespace

objc::Class* hostClass(std::string_view name) {
  objc::Runtime* runtime = objc::Runtime::currentOrNull();
  return runtime ? runtime->getClass(name) : nullptr;
}

objc::Value valueForKeyOrNil(const objc::Value& object, std::string_view key) {
  if (object.isNil()) return {};
  // A missing key is common when probing host objects: answered without raising when the class allows it.
  objc::Value value = objc::guarded(
      [&]() -> objc::Value { return objc::valueForKeyIfDefined(object, key).value_or(objc::Value()); });
  // NSNull becomes nil so that callers need only isNil, and firstValueForKeys moves past it to the
  // next key.
  return isNilOrNull(value) ? objc::Value() : value;
}

objc::Value answerOrNil(const objc::Value& object, std::string_view selector) {
  return answerOrNil(object, objc::sel(selector));
}

objc::Value answerOrNil(const objc::Value& object, objc::Sel selector) {
  return objc::guarded([&]() -> objc::Value { return objc::sendIfResponds(object, selector); });
}

// Binds a reference, so a runtime must be current at construction; hostClass, by contrast, accepts
// having none.
RepeatedAnswer::RepeatedAnswer(objc::Sel selector)
    : runtime_(objc::Runtime::current()), selector_(selector) {}

const objc::Method* RepeatedAnswer::methodFor(const objc::Value& receiver) const {
  objc::Class* cls = runtime_.classOf(receiver);
  return cls ? runtime_.lookup(cls, selector_) : nullptr;
}

objc::Value RepeatedAnswer::operator()(const objc::Value& receiver) const {
  // Looked up again for each receiver, because two objects in one scan may have different classes.
  const objc::Method* method = methodFor(receiver);
  if (!method) return {};
  return objc::guarded([&]() -> objc::Value {
    objc::Args none;
    return method->invoke(receiver, none);
  });
}

objc::Value firstValueForKeys(const objc::Value& object, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    objc::Value value = valueForKeyOrNil(object, key);
    // An empty text is not nil and ends the search: with conversationID "" and identifier "c", the
    // answer is "".
    if (!value.isNil()) return value;
  }
  return {};
}

std::optional<int64_t> int64Of(const objc::Value& value) {
  // A boolean is not a number here, so Value(true) gives nullopt rather than 1.
  if (!value.isNumber() && !value.asString()) return std::nullopt;
  return foundation::longLongValue(value);
}

std::optional<std::string> hostUserId() {
  return TLUserIdText(trackerValue("userID"));
}

std::optional<std::string> hostDeviceId() {
  if (foundation::UserDefaults* defaults = foundation::UserDefaults::standardOrNull()) {
    // textOf rejects an empty stored text, which lets the proxy's deviceID answer instead.
    if (auto stored = textOf(defaults->objectForKey(kDeviceIdDefault))) return stored;
  }
  return textOf(trackerValue("deviceID"));
}

std::optional<std::string> hostAppId() {
  return textOf(trackerValue("appId"));
}

objc::Value conversationManager() {
  objc::Value manager = objc::guarded([]() -> objc::Value {
    objc::Class* managerClass = hostClass("TIMXOConversationManager");
    if (!managerClass) return {};
    // Asked for before alloc, so no manager is allocated when there is no instance to initialise
    // it with.
    objc::Value instance =
        objc::sendIfResponds(hostClass("TIMXSDKInstancesManager"), "iesim_TIMXSDKInstance");
    if (instance.isNil()) return {};
    objc::Value allocated = objc::sendIfResponds(managerClass, "alloc");
    return objc::sendIfResponds(allocated, "initWithRootObject:", instance);
  });
  if (!manager.isNil()) return manager;
  // A second guard, separate from the first, so an exception while building the manager still
  // leaves the shared one to try.
  return objc::guarded([]() -> objc::Value {
    return objc::sendIfResponds(hostClass("TIMXOConversationManager"), "sharedInstance");
  });
}

std::map<std::string, objc::Value> fetchConversations(const std::vector<std::string>& ids) {
  std::map<std::string, objc::Value> found;
  // Returns before conversationManager, which would otherwise build a manager for nothing.
  if (ids.empty()) return found;
  objc::Value manager = conversationManager();
  if (manager.isNil()) return found;
  objc::Array identifiers(ids.begin(), ids.end());
  objc::Value answer = objc::guarded([&]() -> objc::Value {
    return objc::sendIfResponds(manager,
                                "fetchConversationsWithIdentifiers:", objc::Value(std::move(identifiers)));
  });
  // A fetch that raised or went unanswered left nil, which is no dictionary, so the map stays
  // empty.
  if (const objc::Dictionary* byId = answer.asDictionary()) {
    for (const auto& [id, conversation] : *byId) {
      if (!isNilOrNull(conversation)) found.emplace(id, conversation);
    }
  }
  return found;
}

std::optional<std::string> conversationIdOf(const objc::Value& conversation) {
  return textOf(firstValueForKeys(conversation, {"conversationID", "conversationId", "identifier"}));
}

std::optional<std::string> shortIdOf(const objc::Value& conversation) {
  return TLUserIdText(valueForKeyOrNil(conversation, "shortID"));
}

}  // namespace tl::host
