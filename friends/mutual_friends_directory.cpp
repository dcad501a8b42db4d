/*
 * Collects the mutual follows from the host's local user database and answers them as sorted
 * records on the main queue. The work starts on a background queue and tries the synchronous
 * reads, then the asynchronous read with a timeout, then fetches with falling limits, until one
 * gives a non-empty list. That list is filtered by follow status, and each contact left gets its
 * chat days and its configured flag. Queued blocks hold a bare `this`, so the directory must
 * outlive a running read.
 */
#include "friends/mutual_friends_directory.h"

#include <atomic>
#include <memory>
#include <set>
#include <vector>

#include "engine/callback_guards.h"
#include "engine/conversation_ids.h"
#include "host/host_access.h"
#include "host/id_text.h"
#include "platform/dispatch/dispatch.h"
#include "platform/objc/exception.h"
#include "platform/objc/guarded.h"

using objc::Value;

namespace {

using Completion = MutualFriendsDirectory::Completion;

// Exclusive bound: scenes 0 to 6 are read.
constexpr int64_t kReadScenes = 7;
// Tried from the largest down, each with scene 0 and scene 1, so at most six fetches are made.
constexpr int64_t kFetchLimits[] = {10000, 5000, 2000};
constexpr std::string_view kStreakKeys[] = {"consecutiveInfo", "consecutiveChatInfo", "streakInfo",
                                            "consecutiveRelationInfoModel"};

// Every answer goes through the main queue, even an early failure, so the completion does not run
// inside the call that asked. An empty completion is tolerated.
void answerOnMain(Completion completion, std::optional<objc::Array> records,
                  std::optional<TalvoError> error) {
  dispatch::async(dispatch::mainQueue(), [completion = std::move(completion), records = std::move(records),
                                          error = std::move(error)] {
    if (completion) completion(records, error);
  });
}

void failOnMain(Completion completion, TalvoError error) {
  answerOnMain(std::move(completion), std::nullopt, std::move(error));
}

// Nil, a value that is no list and an empty list all count as "nothing read", which sends the
// caller on to its next source.
bool isNonEmptyList(const Value& v) {
  const objc::Array* list = v.asArray();
  return list && !list->empty();
}

std::string textOrEmpty(const Value& object, std::string_view selector) {
  return tl::host::textOf(objc::sendIfResponds(object, selector)).value_or("");
}

// The avatar: the small URL text, else the first of the URL texts, else a URL object's absolute text.
std::string avatarOf(const Value& user) {
  Value small = objc::sendIfResponds(user, "avatarSmallStrUrl");
  if (const std::string* text = small.asString(); text && !text->empty()) return *text;
  Value urls = objc::sendIfResponds(user, "avatarStrUrls");
  if (const objc::Array* list = urls.asArray(); list && !list->empty()) {
    // A first entry that is no text falls through to the URL object below.
    if (const std::string* first = list->front().asString()) return *first;
  }
  Value url = objc::sendIfResponds(user, "avatarURL");
  if (url.asObject()) {
    if (const std::string* text = objc::sendIfResponds(url, "absoluteString").asString()) return *text;
  }
  return {};
}

// The friends the signed-in account `me` has configurations for: the peer component of each of its
// configurations' user ids. Another account's configurations (a device shared by two accounts) name
// nobody; without an own id nobody is configured.
std::set<std::string, std::less<>> configuredUserIds(const ConfigList& configs,
                                                     const std::optional<std::string>& me) {
  std::set<std::string, std::less<>> ids;
  if (!me || me->empty()) return ids;
  for (const TalvoConfigRef& config : configs.getAllConfigs()) {
    std::optional<std::string> userId = config ? config->userId() : std::nullopt;
    if (!userId) continue;
    // For the account 1001, "1001:2004" yields 2004 and "1002:2001" yields nothing. Whole ids are
    // collected, so 20011 does not count as 2001.
    if (std::optional<std::string> peer = tl::peerUserIdForAccount(*userId, *me))
      ids.insert(std::move(*peer));
  }
  return ids;
}

}  // namespace

// Asks the class for an existing instance first, then the host's service center, and makes a new
// object only as the last resort. A null class gives nil, and the result can be nil in other cases
// too, so the caller has to check it.
Value TLResolveServiceInstance(objc::Class* cls) {
  if (!cls) return {};
  for (std::string_view selector : {"sharedInstance", "defaultManager", "manager"}) {
    Value instance = objc::sendIfResponds(cls, selector);
    if (instance.asObject()) return instance;
  }
  Value center = objc::sendIfResponds(tl::host::hostClass("HTSServiceCenter"), "defaultCenter");
  Value service = objc::sendIfResponds(center, "getService:", objc::classValue(cls));
  if (service.asObject()) return service;
  return objc::sendIfResponds(objc::sendIfResponds(cls, "alloc"), "init");
}

MutualFriendsDirectory::MutualFriendsDirectory(UserDirectory& users, ConfigList& configs)
    : users_(users), configs_(configs) {}

void MutualFriendsDirectory::getAllMutualFriendsWithCompletion(Completion completion) {
  dispatch::async(dispatch::globalQueue(), [this, completion = std::move(completion)] {
    try {
      objc::Class* cls = tl::host::hostClass("AWEIMUserDBManager");
      if (!cls) return failOnMain(completion, TalvoError(TalvoErrorNoUserDatabaseManager));
      Value manager = TLResolveServiceInstance(cls);
      if (!manager.asObject()) return failOnMain(completion, TalvoError(TalvoErrorNoUserDatabaseInstance));
      Value list = synchronousRead(manager);
      if (isNonEmptyList(list)) return handleContactList(list, manager, completion);
      objc::Sel asyncRead = objc::sel("localContactListWithReadScene:completion:");
      // Without the asynchronous read the empty value leads `handleContactList` straight to the
      // limited fetches.
      if (!objc::respondsTo(manager, asyncRead)) return handleContactList(Value(), manager, completion);

      // The asynchronous read answers once: its callback, or the timeout as an empty answer.
      auto gate = std::make_shared<OnceGate>();
      // Runs once the gate is passed, when nobody else will answer any more, so every way out must
      // reach the completion. An empty list is followed by another synchronous read, as the local
      // list may have filled since the first, and then by the limited fetches. It runs in a later
      // block, outside the outer try, and therefore catches for itself.
      auto continueWith = [this, manager, completion](Value list) {
        try {
          if (!isNonEmptyList(list)) list = synchronousRead(manager);
          if (!isNonEmptyList(list)) list = limitedFetch(manager);
          handleContactList(list, manager, completion);
        } catch (...) {
          failOnMain(completion,
                     TalvoError::withReason(TalvoErrorMutualFriendsRaised, currentExceptionReason()));
        }
      };
      Value callback(objc::Block([gate, continueWith](const objc::Array& args) -> Value {
        // The gate is passed before the work is queued, so a timeout that fires while the work
        // waits cannot start it a second time.
        if (!gate->pass()) return {};
        Value list = args.empty() ? Value() : args[0];
        dispatch::async(dispatch::globalQueue(), [continueWith, list] { continueWith(list); });
        return {};
      }));
      dispatch::async(dispatch::mainQueue(), [gate, manager, asyncRead, callback, completion] {
        try {
          objc::send(manager, asyncRead, Value(int64_t{0}), callback);
        } catch (...) {
          // The host may have called back before it raised, or the timeout may have fired; then
          // the answer is already under way and the exception is dropped.
          if (gate->pass())
            failOnMain(completion,
                       TalvoError::withReason(TalvoErrorMutualFriendsRaised, currentExceptionReason()));
        }
      });
      // The time runs from here, not from the send on the main queue, so a busy main queue uses up
      // part of it. A callback that arrives after the timeout finds the gate closed and does
      // nothing.
      dispatch::after(kContactListCallbackTimeoutSeconds, dispatch::globalQueue(), [gate, continueWith] {
        if (gate->pass()) continueWith(Value());
      });
    } catch (...) {
      failOnMain(completion, TalvoError::withReason(TalvoErrorMutualFriendsRaised, currentExceptionReason()));
    }
  });
}

// Prefers the plain list and then takes the first scene that has contacts. The result may still be
// empty or nil, so callers test it again.
Value MutualFriendsDirectory::synchronousRead(const Value& manager) {
  Value list = objc::sendIfResponds(manager, "localContactList");
  if (isNonEmptyList(list)) return list;
  objc::Sel byScene = objc::sel("localContactListWithReadScene:");
  if (!objc::respondsTo(manager, byScene)) return list;
  for (int64_t scene = 0; scene < kReadScenes; ++scene) {
    list = objc::send(manager, byScene, Value(scene));
    if (isNonEmptyList(list)) return list;
  }
  return objc::send(manager, byScene, Value(int64_t{0}));
}

// Goes through the scenes inside each limit: 10000 with scene 0, 10000 with scene 1, then 5000
// with scene 0, and so on until a list has entries.
Value MutualFriendsDirectory::limitedFetch(const Value& manager) {
  objc::Sel fetch = objc::sel("fetchFriendAndFollowedUsersWithLimits:readScene:");
  if (!objc::respondsTo(manager, fetch)) return {};
  for (int64_t limit : kFetchLimits) {
    for (int64_t scene : {int64_t{0}, int64_t{1}}) {
      Value list = objc::send(manager, fetch, Value(limit), Value(scene));
      if (isNonEmptyList(list)) return list;
    }
  }
  return {};
}

// `list` may be empty or nil, which leads to the limited fetches; only when these give nothing too
// is the missing list reported as an error.
void MutualFriendsDirectory::handleContactList(const Value& list, const Value& manager,
                                               Completion completion) {
  Value contacts = isNonEmptyList(list) ? list : limitedFetch(manager);
  if (!isNonEmptyList(contacts))
    return failOnMain(std::move(completion), TalvoError(TalvoErrorNoContactList));
  tl_finalizeMutualFriendsFromContactList(*contacts.asArray(), std::move(completion));
}

MutualFriendContact MutualFriendsDirectory::readContact(const Value& user) {
  MutualFriendContact c;
  c.uid = textOrEmpty(user, "uid");
  c.nickname = textOrEmpty(user, "nickname");
  c.alias = textOrEmpty(user, "alias");
  c.customID = textOrEmpty(user, "customID");
  c.shortID = textOrEmpty(user, "shortID");
  c.avatarURL = avatarOf(user);
  // A status that cannot be read becomes 0 and so fails the mutual-follow test later, which leaves
  // the contact out.
  c.followStatus = tl::host::int64Of(objc::sendIfResponds(user, "followStatus")).value_or(0);
  c.followerStatus = tl::host::int64Of(objc::sendIfResponds(user, "followerStatus")).value_or(0);
  return c;
}

void MutualFriendsDirectory::tl_finalizeMutualFriendsFromContactList(const objc::Array& contacts,
                                                                     Completion completion) {
  // The own id and the configured set are read once before the loop, so all records of one answer
  // are judged against the same state and each contact costs one lookup.
  std::optional<std::string> me = users_.getMyUserId();
  std::set<std::string, std::less<>> configured = configuredUserIds(configs_, me);
  std::vector<objc::Dictionary> records;
  for (const Value& user : contacts) {
    if (user.isNil() || objc::isNSNull(user)) continue;
    try {
      MutualFriendContact contact = readContact(user);
      // Both statuses must match exactly: 2 with 1 passes, while 1 with 1 or 2 with 0 is left out,
      // as is a contact without a uid.
      if (contact.uid.empty() || contact.followStatus != 2 || contact.followerStatus != 1) continue;
      bool added = configured.count(contact.uid) > 0;
      records.push_back(
          MutualFriendRecord::make(contact, added, tl_chatDaysForPeerUser(user, contact.uid, me)));
    } catch (...) {
      // A contact the host cannot read is left out.
    }
  }
  // Sorted while the records are still dictionaries, since the loop below moves them into plain
  // values.
  sortMutualFriendsForDisplay(records);
  objc::Array list;
  list.reserve(records.size());
  for (objc::Dictionary& record : records) list.emplace_back(std::move(record));
  answerOnMain(std::move(completion), std::move(list), std::nullopt);
}

// Answers the first positive count it finds, or 0. The contact's own streak objects come first:
// when "consecutiveInfo" gives 0 and "streakInfo" gives 5, the answer is 5 and the host's provider
// is not asked.
int64_t MutualFriendsDirectory::tl_chatDaysForPeerUser(const Value& user, const std::string& uid,
                                                       const std::optional<std::string>& myUserId) {
  if (uid.empty()) return 0;
  for (std::string_view key : kStreakKeys) {
    Value info = tl::host::valueForKeyOrNil(user, key);
    int64_t days = tl::host::int64Of(tl::host::answerOrNil(info, "chatDays")).value_or(0);
    if (days > 0) return days;
  }
  // The count is only an extra of the record, so a failure in this part ends as 0 days and the
  // friend stays in the list.
  return objc::guarded([&]() -> int64_t {
           Value provider = objc::sendIfResponds(
               tl::host::hostClass("AWEIMChatListConsecutiveChatDaysHintProvider"), "sharedInstance");
           if (!provider.asObject()) return 0;
           Value conversation;
           if (myUserId && !myUserId->empty()) {
             std::vector<std::string> ids = tl::oneToOneConversationIdCandidates(*myUserId, uid);
             objc::Class* utility = tl::host::hostClass("IESIMConversationUtility");
             for (const std::string& id : ids) {
               // Guarded for each id, so one that raises does not end the search through the
               // remaining candidates.
               conversation = objc::guarded(
                   [&] { return objc::sendIfResponds(utility, "conversationForIdentifier:", Value(id)); });
               if (conversation.asObject()) break;
             }
             if (!conversation.asObject()) {
               // The cache is consulted only after the utility found no conversation under any
               // candidate id.
               Value cache = objc::sendIfResponds(tl::host::hostClass("TIMXConversationORMCacheServiceIMPL"),
                                                  "sharedInstance");
               for (const std::string& id : ids) {
                 conversation = objc::guarded([&] {
                   return objc::sendIfResponds(cache,
                                               "conversationWithIdentifier_QueryFromCache:", Value(id));
                 });
                 if (conversation.asObject()) break;
               }
             }
             // An answer that is no object is replaced by nil. The provider is still asked then,
             // with the user alone to go by.
             if (!conversation.asObject()) conversation = Value();
           }
           // The longer selector is tried first; the shorter one follows when the provider lacks
           // the longer or it gives no positive count.
           for (bool withSwitch : {true, false}) {
             std::string_view selector = withSwitch ? "chatDaysOnConversation:peerUser:ignoreDisplaySwitch:"
                                                    : "chatDaysOnConversation:peerUser:";
             if (!objc::respondsTo(provider, selector)) continue;
             Value answer = withSwitch ? objc::send(provider, selector, conversation, user, Value(true))
                                       : objc::send(provider, selector, conversation, user);
             int64_t days = tl::host::int64Of(answer).value_or(0);
             if (days > 0) return days;
           }
           return 0;
         })
      .value_or(0);
}

// Builds the same set that sets the flag in the records, so both follow one rule. It is built anew
// on each call and thus sees configurations added since the last one. The uid is compared as it
// stands, without trimming.
bool MutualFriendsDirectory::isUserAlreadyConfigured(const std::optional<std::string>& uid) {
  if (!uid || uid->empty()) return false;
  return configuredUserIds(configs_, users_.getMyUserId()).count(*uid) > 0;
}
