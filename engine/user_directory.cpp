/*
 * Turns typed text into a conversation the host knows, by lookups that hand their result on
 * through completions. Text shaped like a conversation id goes straight to validation; other text
 * first becomes a user id through the host's user database or the contacts, and is then paired
 * with the own id. Validation asks the chat history for messages or local signals, and the
 * messages can also supply the display name. The smart add stores the outcome in the configuration
 * list. Work on the global queue pins the weak pointer before it touches a member, so a lookup
 * under way stops once the directory is gone.
 */
#include "engine/user_directory.h"

#include <atomic>
#include <memory>

#include "engine/callback_guards.h"
#include "engine/conversation_ids.h"
#include "host/host_access.h"
#include "host/id_text.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/queue_checker.h"
#include "platform/foundation/ns_string.h"
#include "platform/objc/exception.h"
#include "platform/objc/guarded.h"
#include "platform/objc/invocation.h"
#include "platform/objc/runtime.h"
#include "store/settings_store.h"

using objc::Value;

namespace {

constexpr std::string_view kEmptyAddInputText = "用户输入和消息内容不能为空";
// Used only when a lookup ends without a key and without an error of its own; an error's localized
// description takes precedence.
constexpr std::string_view kUnrecognisedUserText = "无法识别该用户";

using LookupCompletion = UserDirectory::LookupCompletion;

// Accepts an empty completion, so callers can pass theirs on unchecked. The values are moved into
// the block because the caller's frame may be gone by the time the main queue runs it.
void answerOnMain(LookupCompletion completion, std::optional<std::string> id, std::optional<std::string> name,
                  std::optional<TalvoError> error) {
  dispatch::async(dispatch::mainQueue(), [completion = std::move(completion), id = std::move(id),
                                          name = std::move(name), error = std::move(error)] {
    if (completion) completion(id, name, error);
  });
}

void failOnMain(LookupCompletion completion, TalvoError error) {
  answerOnMain(std::move(completion), std::nullopt, std::nullopt, std::move(error));
}

// The non-empty text `selector` answers, when the object responds to it.
std::optional<std::string> textAnswer(const Value& object, std::string_view selector) {
  return tl::host::textOf(objc::sendIfResponds(object, selector));
}

// The user database: the first of sharedInstance, defaultManager, manager that answers an object, else a new
// plain instance. Throws what the host raises.
Value userDatabase(objc::Class* cls) {
  for (std::string_view selector : {"sharedInstance", "defaultManager", "manager"}) {
    Value instance = objc::sendIfResponds(cls, selector);
    if (instance.asObject()) return instance;
  }
  return objc::sendIfResponds(objc::sendIfResponds(cls, "alloc"), "init");
}

// A host NSError as a TalvoError: its code and localized description, with `fallback` for what is missing.
TalvoError hostErrorAsTalvoError(const Value& error, const TalvoErrorEntry& fallback) {
  // Text and code are read separately, so one can be missing while the other is kept. A code of 0
  // counts as missing: host code 7 without a description gives 7 with the fallback text, while
  // code 0 with a description gives the fallback code with the host's text.
  std::optional<std::string> text = objc::guarded([&] { return textAnswer(error, "localizedDescription"); });
  std::optional<int64_t> code =
      objc::guarded([&] { return tl::host::int64Of(objc::sendIfResponds(error, "code")); });
  return TalvoError(code && *code != 0 ? static_cast<int>(*code) : fallback.code,
                    text ? *text : std::string(fallback.text));
}

}  // namespace

UserDirectory::UserDirectory(TalvoSettingsStore& store, ChatHistory& history, ConfigList& configs)
    : store_(store), history_(history), configs_(configs) {}

std::optional<std::string> UserDirectory::getMyUserId() {
  std::optional<std::string> fromHost = tl::host::hostUserId();
  if (fromHost) {
    // Both sides are optionals, so a key that was never stored differs from the host's id and gets
    // written on the first call.
    if (store_.stringForKey(TalvoSettingsKeyMyUserId) != fromHost)
      store_.setString(fromHost, TalvoSettingsKeyMyUserId);
    return fromHost;
  }
  return store_.stringForKey(TalvoSettingsKeyMyUserId);
}

std::optional<std::string> UserDirectory::tl_conversationIdForUserId(
    const std::optional<std::string>& userId) {
  if (!userId || userId->empty()) return std::nullopt;
  // Only a bare id needs the own id.
  std::optional<std::string> me = userId->find(':') == std::string::npos ? getMyUserId() : std::nullopt;
  return history_.conversationIdForUserId(userId, me);
}

void UserDirectory::findAndValidateConversationIdForUser(const std::optional<std::string>& input,
                                                         LookupCompletion completion) {
  if (!input || input->empty()) {
    if (completion) completion(std::nullopt, std::nullopt, TalvoError(TalvoErrorEmptyUserInput));
    return;
  }
  // The own id is required before the input's form is looked at, so even a complete conversation
  // id fails here without one. The bare-id and name paths need it to build the candidate pairs.
  std::optional<std::string> me = getMyUserId();
  if (!me) {
    if (completion) completion(std::nullopt, std::nullopt, TalvoError(TalvoErrorNoOwnUserId));
    return;
  }
  const std::string& text = *input;
  // Text with a colon that matches neither form below is not rejected. "12:ab", for instance, has
  // two parts but one is not numeric, so it drops through to the name lookup at the end and is
  // treated like a nickname.
  if (text.find(':') != std::string::npos) {
    if (foundation::hasPrefix(text, tl::kOneToOnePrefix)) {
      validateSingleConversationId(text, std::move(completion));
      return;
    }
    std::vector<std::string> parts = foundation::split(text, ":");
    if (parts.size() == 2 && tl::isAllDigits(parts[0]) && tl::isAllDigits(parts[1])) {
      // A typed pair such as "12:34" gets the one-to-one prefix and is checked in the order typed;
      // the reversed pair is not tried, unlike for a bare id.
      validateSingleConversationId(std::string(tl::kOneToOnePrefix) + text, std::move(completion));
      return;
    }
  } else if (tl::isAllDigits(text)) {
    // A bare user id is read as the one-to-one conversation with it, in either order.
    findUserDirectly(text, weak_.bind([this, me = *me, text, completion](std::optional<std::string> uid,
                                                                         std::optional<std::string> name,
                                                                         std::optional<TalvoError>) {
      // The uid the host reports replaces the typed digits, since the two may differ, and the
      // profile name goes along as a fallback for a chat that yields no name.
      if (uid) {
        validateCandidates(tl::oneToOneConversationIdCandidates(me, *uid), name, completion);
      } else {
        // A failed lookup is not final for digits: the typed number itself is taken as the user
        // id, and validation decides whether a conversation with it exists. The lookup's error is
        // dropped here.
        validateCandidates(tl::oneToOneConversationIdCandidates(me, text), std::nullopt, completion);
      }
    }));
    return;
  }
  // Handles and names take this path. A plain nickname fails the direct lookup at once, being
  // neither digits nor "@" text, and so reaches the contact search without waiting for the host.
  findUserDirectly(text, weak_.bind([this, me = *me, text, completion](std::optional<std::string> uid,
                                                                       std::optional<std::string> name,
                                                                       std::optional<TalvoError>) {
    if (uid) {
      validateCandidates(tl::oneToOneConversationIdCandidates(me, *uid), name, completion);
      return;
    }
    // Digits do not need this step, because continueDirectLookup already ends in the friend list
    // for them. The direct lookup's error is discarded, so what the user finally sees is the
    // friend search's error.
    findUserInFriendList(text, weak_.bind([this, me, completion](std::optional<std::string> uid,
                                                                 std::optional<std::string> name,
                                                                 std::optional<TalvoError> error) {
      if (uid) {
        validateCandidates(tl::oneToOneConversationIdCandidates(me, *uid), name, completion);
      } else if (completion) {
        completion(std::nullopt, std::nullopt, error);
      }
    }));
  }));
}

// Checks one id off the main queue. Messages prove the conversation by themselves; the local
// signals are consulted only when there are none, in which case the answer has a key but no name.
void UserDirectory::validateSingleConversationId(const std::string& conversationId,
                                                 LookupCompletion completion) {
  dispatch::WeakPtr<UserDirectory> weak = weak_.getWeakPtr();
  dispatch::async(dispatch::globalQueue(), [this, weak, conversationId, completion = std::move(completion)] {
    // The pin keeps the directory alive for the rest of the block, which makes the captured `this`
    // usable. When the pin fails, the block ends without calling the completion.
    dispatch::Pinned<UserDirectory> self = weak.pin();
    if (!self) return;
    objc::Array messages = history_.fetchConversationMessages(conversationId);
    std::optional<std::string> name;
    if (!messages.empty()) {
      std::optional<std::string> me = getMyUserId();
      name = extractDisplayNameFromMessages(
          messages, me ? tl::peerUserIdInConversation(conversationId, *me) : std::nullopt);
    } else if (!history_.tl_hasLocalConversationSignalsForConversationId(conversationId)) {
      failOnMain(completion, TalvoError(TalvoErrorConversationNotFound));
      return;
    }
    // Callers receive the conversation key derived from the id, not the id that was checked.
    answerOnMain(completion, tl::conversationKeyFromId(conversationId), name, std::nullopt);
  });
}

void UserDirectory::validateConversationIds(const std::vector<std::string>& conversationIds,
                                            LookupCompletion completion) {
  validateCandidates(conversationIds, std::nullopt, std::move(completion));
}

// Starts one global-queue check per candidate and lets the main queue choose the winner. With two
// candidates, an invalid first answer only raises the count to 1; a valid second one then wins,
// while an invalid second one brings the count to 2, equal to the total, and reports the failure.
void UserDirectory::validateCandidates(const std::vector<std::string>& conversationIds,
                                       std::optional<std::string> fallbackName, LookupCompletion completion) {
  // The race is decided on the main queue.
  struct Race {
    size_t answered = 0;
    bool won = false;
  };
  // Shared by the blocks, since this function returns before they run. Only the main-queue blocks
  // touch it, so it needs no lock; reading or changing it from the global queue would break that.
  auto race = std::make_shared<Race>();
  size_t total = conversationIds.size();
  // With no candidates no block would be queued and the completion would never be called, so this
  // case answers by itself.
  if (total == 0) {
    failOnMain(completion, TalvoError(TalvoErrorNoValidCandidate));
    return;
  }
  std::optional<std::string> me = getMyUserId();
  for (const std::string& candidate : conversationIds) {
    dispatch::async(dispatch::globalQueue(), [this, weak = weak_.getWeakPtr(), candidate, me, race, total,
                                              fallbackName, completion,
                                              onMain = dispatch::QueueChecker::main()] {
      dispatch::Pinned<UserDirectory> self = weak.pin();
      if (!self) return;
      objc::Array messages = history_.fetchConversationMessages(candidate);
      bool valid = !messages.empty() || history_.tl_hasLocalConversationSignalsForConversationId(candidate);
      std::optional<std::string> name;
      if (valid && !messages.empty()) {
        name = extractDisplayNameFromMessages(
            messages, me ? tl::peerUserIdInConversation(candidate, *me) : std::nullopt);
      }
      // A name found in the chat wins over the profile name passed in, which only fills the gap.
      if (!name) name = fallbackName;
      dispatch::async(dispatch::mainQueue(), [candidate, race, total, valid, name, completion, onMain] {
        onMain.check("UserDirectory's candidate race");
        ++race->answered;
        // Answers arriving after a win are counted but otherwise ignored, which keeps the
        // completion to a single call even when both orders of a pair are valid.
        if (race->won) return;
        if (valid) {
          race->won = true;
          if (completion) completion(tl::conversationKeyFromId(candidate), name, std::nullopt);
        } else if (race->answered == total && completion) {
          completion(std::nullopt, std::nullopt, TalvoError(TalvoErrorNoValidCandidate));
        }
      });
    });
  }
}

// Asks the host's user database by handle or numeric id and passes what comes back to
// continueDirectLookup. A missing class, a missing instance, an unsupported input or an
// unsupported fetch method fails before the host is called.
void UserDirectory::findUserDirectly(const std::string& input, LookupCompletion completion) {
  dispatch::async(dispatch::globalQueue(), [this, weak = weak_.getWeakPtr(), input,
                                            completion = std::move(completion)] {
    dispatch::Pinned<UserDirectory> self = weak.pin();
    if (!self) return;
    // One answer, whichever comes first: the host's callback, the timeout, or an exception after the host
    // already called back.
    auto gate = std::make_shared<OnceGate>();
    try {
      objc::Class* cls = tl::host::hostClass("AWEIMUserDBManager");
      if (!cls) return failOnMain(completion, TalvoError(TalvoErrorUserDatabaseClassMissing));
      Value manager = userDatabase(cls);
      if (manager.isNil()) return failOnMain(completion, TalvoError(TalvoErrorUserDatabaseNoInstance));
      bool byHandle = foundation::hasPrefix(input, "@");
      // "@abc" is fetched as "abc"; digits are sent unchanged. The full input is still passed
      // along, because the later steps use its form to tell a handle from an id.
      std::string key = byHandle ? input.substr(1) : input;
      if (!(tl::isAllDigits(input) || byHandle) ||
          !objc::respondsTo(manager, "fetchUserWithSecUid:completion:")) {
        return failOnMain(completion, TalvoError(TalvoErrorDirectLookupNotFound));
      }
      Value callback(
          objc::Block([this, weak, gate, input, manager, completion](const objc::Array& args) -> Value {
            dispatch::Pinned<UserDirectory> held = weak.pin();
            // The first to pass the gate continues the lookup. A callback that comes after the
            // timeout, or a second callback, finds the gate spent and does nothing.
            if (!held || !gate->pass()) return {};
            // Arguments the host leaves out are read as nil, which continueDirectLookup treats as
            // no user or no error.
            continueDirectLookup(input, args.size() > 0 ? args[0] : Value(),
                                 args.size() > 1 ? args[1] : Value(), manager, completion);
            return {};
          }));
      objc::send(manager, "fetchUserWithSecUid:completion:", key, callback);
      // Giving up passes a nil user and a nil error, so a silent host is handled like one that
      // found nobody: digits go on to the id lookup, and a handle fails as not found.
      dispatch::after(kHostCallbackTimeoutSeconds, dispatch::globalQueue(),
                      [this, weak, gate, input, manager, completion] {
                        dispatch::Pinned<UserDirectory> held = weak.pin();
                        if (held && gate->pass())
                          continueDirectLookup(input, Value(), Value(), manager, completion);
                      });
    } catch (...) {
      // If the host called back before raising, that callback owns the answer and the exception is
      // dropped. Otherwise passing the gate here also shuts out a callback that comes later.
      if (!gate->pass()) return;
      failOnMain(completion, TalvoError::withReason(TalvoErrorDirectLookupRaised, currentExceptionReason()));
    }
  });
}

// May run on whatever thread the host calls back on, or on the global queue after the timeout. It
// therefore answers through the main-queue helpers or hands on to findUserInFriendList, which
// queues its own work.
void UserDirectory::continueDirectLookup(const std::string& input, const Value& user, const Value& hostError,
                                         const Value& manager, LookupCompletion completion) {
  std::string key = foundation::hasPrefix(input, "@") ? input.substr(1) : input;
  // The user the handle fetch found.
  std::optional<std::pair<std::string, std::string>> found =
      objc::guarded([&]() -> std::optional<std::pair<std::string, std::string>> {
        if (!objc::respondsTo(user, "uid")) return std::nullopt;
        std::optional<std::string> uid = textAnswer(user, "uid");
        if (!uid) return std::nullopt;
        // Without a nickname the name is the key, so "@abc" is shown as "abc".
        std::string name = textAnswer(user, "nickname").value_or(key);
        return std::make_pair(*uid, name);
      });
  if (found) return answerOnMain(completion, found->first, found->second, std::nullopt);

  // A handle ends here because the remaining steps need a numeric id. The host's own error is
  // preferred when there is one; for digits it is ignored, since the id lookup may still succeed.
  if (!tl::isAllDigits(input)) {
    if (!hostError.isNil())
      return failOnMain(completion, hostErrorAsTalvoError(hostError, TalvoErrorHandleNotFound));
    return failOnMain(completion, TalvoError(TalvoErrorHandleNotFound));
  }
  found = objc::guarded([&]() -> std::optional<std::pair<std::string, std::string>> {
    Value byId = objc::sendIfResponds(manager, "userWithId:", input);
    std::optional<std::string> uid = textAnswer(byId, "uid");
    if (!uid) return std::nullopt;
    std::optional<std::string> name = textAnswer(byId, "nickname");
    // The name falls back from nickname to customID and finally to the uid, so a user found by id
    // has a name in every case.
    if (!name) name = textAnswer(byId, "customID");
    return std::make_pair(*uid, name.value_or(*uid));
  });
  if (found) return answerOnMain(completion, found->first, found->second, std::nullopt);

  // Last resort for digits. The wrapper passes on a match without an error, and supplies the
  // not-found-anywhere error if the search failed without giving one.
  findUserInFriendList(input, [completion](std::optional<std::string> uid, std::optional<std::string> name,
                                           std::optional<TalvoError> error) {
    if (!completion) return;
    if (uid) return completion(uid, name, std::nullopt);
    completion(std::nullopt, std::nullopt, error ? *error : TalvoError(TalvoErrorUserNotFoundAnywhere));
  });
}

// Digits go to the host's inbox fetch when its class exists, and any other input to the local
// contact list. The contact list is also the fallback when the fetch cannot be built, answers
// without a uid or stays silent until the timeout.
void UserDirectory::findUserInFriendList(const std::string& input, LookupCompletion completion) {
  dispatch::async(dispatch::globalQueue(), [this, weak = weak_.getWeakPtr(), input,
                                            completion = std::move(completion)] {
    dispatch::Pinned<UserDirectory> self = weak.pin();
    if (!self) return;
    auto gate = std::make_shared<OnceGate>();  // one answer, as in findUserDirectly
    try {
      objc::Class* inbox = tl::host::hostClass("TIMXUserManager");
      if (inbox && !input.empty() && tl::isAllDigits(input)) {
        objc::Sel fetch = objc::sel("fetchUserInfoInInbox:userID:complete:");
        std::optional<objc::Invocation> invocation = objc::Invocation::make(objc::classValue(inbox), fetch);
        // No invocation could be made for this selector, so the search goes on in the contact list
        // instead of failing.
        if (!invocation) return continueSearchInFriendList(input, completion);
        Value callback(objc::Block([this, weak, gate, input, completion](const objc::Array& args) -> Value {
          dispatch::Pinned<UserDirectory> held = weak.pin();
          if (!held || !gate->pass()) return {};
          Value user = args.empty() ? Value() : args[0];
          std::optional<std::string> uid = objc::guarded([&] { return textAnswer(user, "uid"); });
          // An answer without a uid is not reported as an error; the contact list still gets its
          // turn. The gate is already spent, so the timeout cannot start a second search.
          if (!uid) {
            continueSearchInFriendList(input, completion);
            return {};
          }
          std::optional<std::string> name = objc::guarded([&] { return textAnswer(user, "nickname"); });
          answerOnMain(completion, uid, name.value_or(input), std::nullopt);
          return {};
        }));
        // Numbering follows NSInvocation, where 0 and 1 are the receiver and the selector, so the
        // method's own arguments start at 2. The user id is passed as an integer, not as text.
        invocation->setArgument(2, Value(int64_t{0}));
        invocation->setArgument(3, Value(foundation::longLongValue(input)));
        invocation->setArgument(4, callback);
        invocation->invoke();
        dispatch::after(kHostCallbackTimeoutSeconds, dispatch::globalQueue(),
                        [this, weak, gate, input, completion] {
                          dispatch::Pinned<UserDirectory> held = weak.pin();
                          if (held && gate->pass()) continueSearchInFriendList(input, completion);
                        });
        return;
      }
      // Reached for names and handles, and for digits when the inbox class is absent.
      std::optional<objc::Dictionary> match = searchLocalContacts(input);
      if (!match) return failOnMain(completion, TalvoError(TalvoErrorNotInContacts));
      Value found(*match);
      answerOnMain(completion, tl::host::textOf(found["userId"]), tl::host::textOf(found["displayName"]),
                   std::nullopt);
    } catch (...) {
      if (!gate->pass()) return;
      failOnMain(completion, TalvoError::withReason(TalvoErrorFriendSearchRaised, currentExceptionReason()));
    }
  });
}

// Has its own try block because it is also called from the host's callback and the timeout block,
// which run outside the one in findUserInFriendList. It does not check the gate, so those callers
// must pass it first.
void UserDirectory::continueSearchInFriendList(const std::string& input, LookupCompletion completion) {
  try {
    std::optional<objc::Dictionary> match = searchLocalContacts(input);
    if (!match) return failOnMain(completion, TalvoError(TalvoErrorNotInContactsContinued));
    Value found(*match);
    answerOnMain(completion, tl::host::textOf(found["userId"]), tl::host::textOf(found["displayName"]),
                 std::nullopt);
  } catch (...) {
    failOnMain(completion, TalvoError::withReason(TalvoErrorFriendSearchRaised, currentExceptionReason()));
  }
}

// A missing class, a missing instance and a contact list that is not an array all give nothing,
// which callers cannot tell from a list without a match.
std::optional<objc::Dictionary> UserDirectory::searchLocalContacts(const std::string& input) {
  objc::Class* cls = tl::host::hostClass("AWEIMUserDBManager");
  if (!cls) return std::nullopt;
  Value manager = userDatabase(cls);
  if (manager.isNil()) return std::nullopt;
  Value contacts = objc::sendIfResponds(manager, "localContactList");
  const objc::Array* list = contacts.asArray();
  if (!list) return std::nullopt;
  return searchUserInList(*list, input);
}

// Contacts are tried in list order and each is checked in full before the next, so an earlier
// contact whose nickname is "42" wins over a later one whose uid is "42". For a contact with uid
// "42" and nickname "Lin", the input "Lin" gives userId "42" and displayName "Lin"; the input "42"
// gives "42" for both.
std::optional<objc::Dictionary> UserDirectory::searchUserInList(const objc::Array& contacts,
                                                                const std::optional<std::string>& input) {
  if (contacts.empty() || !input) return std::nullopt;
  for (const Value& contact : contacts) {
    if (contact.isNil() || objc::isNSNull(contact)) continue;
    std::optional<objc::Dictionary> match = objc::guarded([&]() -> std::optional<objc::Dictionary> {
      std::optional<std::string> uid = tl::host::textOf(objc::sendIfResponds(contact, "uid"));
      if (uid && *uid == *input)
        return objc::Dictionary{{"userId", Value(*uid)}, {"displayName", Value(*uid)}};
      // A contact without a uid is skipped even if its name would match, because the result must
      // carry a userId.
      if (!uid) return std::nullopt;
      for (std::string_view field : {"customID", "shortID", "nickname", "alias", "contactName"}) {
        std::optional<std::string> value = tl::host::textOf(objc::sendIfResponds(contact, field));
        if (value && *value == *input)
          return objc::Dictionary{{"userId", Value(*uid)}, {"displayName", Value(*value)}};
      }
      return std::nullopt;
    });
    if (match) return match;
  }
  return std::nullopt;
}

std::optional<std::string> UserDirectory::extractDisplayNameFromMessages(
    const objc::Array& messages, const std::optional<std::string>& peerUserId) {
  // The own id is looked up only when no peer is given, as it serves just to exclude the user's
  // own messages.
  std::optional<std::string> me = peerUserId ? std::nullopt : getMyUserId();
  size_t count = std::min(messages.size(), kDisplayNameMessages);
  for (size_t i = 0; i < count; ++i) {
    const Value& message = messages[i];
    // Only the peer's own messages name the peer.
    std::optional<std::string> sender = ChatHistory::tl_messageSenderUserId(message);
    if (!sender) continue;
    // With peer "34", a message from "12" is skipped and one from "34" is used. With neither a
    // peer nor an own id every message is skipped, since the user's own name could otherwise be
    // taken for the peer's.
    if (peerUserId ? *sender != *peerUserId : (!me || *sender == *me)) continue;
    std::optional<std::string> name = objc::guarded([&]() -> std::optional<std::string> {
      Value profile = objc::sendIfResponds(message, "senderProfile");
      for (std::string_view selector : {"nickname", "alias"}) {
        Value text = objc::sendIfResponds(profile, selector);
        if (text.asString() && !text.asString()->empty()) return *text.asString();
      }
      Value content = objc::sendIfResponds(message, "content");
      if (const std::string* nickname = content["userInfo"]["nickname"].asString();
          nickname && !nickname->empty())
        return *nickname;
      for (std::string_view key : {"nickname", "alias"}) {
        if (const std::string* text = tl::host::valueForKeyOrNil(message, key).asString();
            text && !text->empty())
          return *text;
      }
      return std::nullopt;
    });
    // A message that carries no usable name does not end the search; the next one is tried, up to
    // the limit.
    if (name) return name;
  }
  return std::nullopt;
}

void UserDirectory::smartAddConfigWithUserInput(const std::optional<std::string>& input,
                                                const std::optional<std::string>& username,
                                                const std::optional<std::string>& message,
                                                AddCompletion completion) {
  // Answers at once on the caller's thread, before any lookup starts. A missing username is
  // accepted, since it is only one of the possible names.
  if (!input || input->empty() || !message || message->empty()) {
    if (completion) completion(false, std::string(kEmptyAddInputText));
    return;
  }
  findAndValidateConversationIdForUser(input, weak_.bind([this, input = *input, username, message = *message,
                                                          completion](std::optional<std::string> key,
                                                                      std::optional<std::string> name,
                                                                      std::optional<TalvoError> error) {
    // A missing or empty key counts as failure even without an error, so no configuration is added
    // with an empty userId.
    if (error || !key || key->empty()) {
      if (completion)
        completion(false, error ? error->localizedDescription() : std::string(kUnrecognisedUserText));
      return;
    }
    // Empty strings are passed over like missing ones. With no resolved name and an empty
    // username, the typed input becomes the name.
    std::string chosen = name && !name->empty() ? *name : username && !username->empty() ? *username : input;
    // The resolved key is stored as the configuration's userId, not what the user typed; the typed
    // text survives at most as the name.
    configs_.addTalvoConfig(TalvoConfig::configWithUserId(*key, chosen, message, true));
    if (completion) completion(true, std::nullopt);
  }));
}

bool UserDirectory::isConfigBelongsToCurrentUser(const TalvoConfig* config,
                                                 const std::optional<std::string>& currentUserId) {
  // Without a configuration, an account id or a non-empty userId, ownership cannot be shown and
  // the answer is false.
  if (!config || !currentUserId) return false;
  std::optional<std::string> userId = config->userId();
  if (!userId || userId->empty()) return false;
  return tl::userIdBelongsToAccount(*userId, *currentUserId);
}

// Does not consult the own user id, so the match may belong to another account. Use
// tl_configsForPeerOfCurrentUser when the account matters.
TalvoConfigRef UserDirectory::tl_firstConfigContainingUid(const std::optional<std::string>& uid) {
  if (!uid || uid->empty()) return nullptr;
  for (const TalvoConfigRef& config : configs_.getAllConfigs()) {
    std::optional<std::string> userId = config ? config->userId() : std::nullopt;
    if (userId && tl::conversationIdHasUser(*userId, *uid)) return config;
  }
  return nullptr;
}

std::vector<TalvoConfigRef> UserDirectory::tl_configsForPeerOfCurrentUser(
    const std::optional<std::string>& uid) {
  std::vector<TalvoConfigRef> found;
  std::optional<std::string> me = getMyUserId();
  if (!uid || uid->empty() || !me || me->empty()) return found;
  for (const TalvoConfigRef& config : configs_.getAllConfigs()) {
    // A null entry in the list is treated like a configuration without a userId and passed over.
    std::optional<std::string> userId = config ? config->userId() : std::nullopt;
    if (userId && tl::peerUserIdForAccount(*userId, *me) == *uid) found.push_back(config);
  }
  return found;
}
