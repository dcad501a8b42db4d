/*
 * Builds the pet feed's parts, connects them and runs feeds, claims and food-list requests on one
 * serial work queue. Single runs and the runs of a batch both pass through startRun, which takes
 * the busy flag, resolves the conversation and hands over to a FeedRun. Loading the food list uses
 * the same queue and refuses while the flag is set. The flag is read and written on that queue in
 * both places, so it needs no lock there.
 */
#include "petfeed/pet_feed_service.h"

#include <exception>

#include "engine/talvo_manager.h"
#include "petfeed/batch/feed_policy_summary.h"
#include "petfeed/game/api_envelope.h"
#include "petfeed/game/bridge_transport.h"
#include "petfeed/pet_feed_log.h"
#include "platform/foundation/string_format.h"
#include "platform/process.h"
#include "store/settings_store.h"

namespace tl::petfeed {

namespace {

TalvoSettingsStore& storeOf(const PetFeedService::Dependencies& d) {
  return d.store ? *d.store : TalvoSettingsStore::sharedStore();
}

// Moves the given function out of the dependencies, so it can be taken only once. The default asks
// the manager at each call, not when the service is built.
ContextBuilder::OwnUserId ownUserIdOf(PetFeedService::Dependencies& d) {
  if (d.ownUserId) return std::move(d.ownUserId);
  return [] { return TalvoManager::shared().users().getMyUserId(); };
}

}  // namespace

// The instance belongs to the current Process object, so a test that creates its own process gets
// a service of its own.
PetFeedService& PetFeedService::shared() {
  return platform::Process::current().singleton<PetFeedService>(
      [] { return std::make_unique<PetFeedService>(); });
}

// Updates the shared service's bridge, over which the default transport is built; a transport
// passed in through the dependencies is not connected to it here.
void PetFeedService::updateLiveBridgeContext(const objc::Value& context, const objc::Value& requestMethod) {
  shared().liveBridge().update(context, requestMethod);
}

PetFeedService::PetFeedService() : PetFeedService(Dependencies{}) {}

// Many parts are built from earlier ones and some keep callbacks into this object. Members are
// initialised in the order the class declares them, whatever the order here, so the declarations
// must keep store_ before settings_, transport_ before requests_, and requests_ before api_. The
// callbacks capture `this`, so the service must stay at one address.
PetFeedService::PetFeedService(Dependencies dependencies)
    : store_(storeOf(dependencies)),
      workQueue_(dispatch::createSerialQueue("com.talvo.petfeed")),
      transport_(dependencies.transport ? std::move(dependencies.transport)
                                        : std::make_unique<BridgeTransport>(liveBridge_)),
      settings_(store_),
      windows_(store_, settings_),
      requests_(*transport_),
      api_(requests_, PetGameHosts::fromSettings(store_)),
      contexts_(ownUserIdOf(dependencies)),
      sparkClaims_(requests_, api_, sparkCache_),
      records_(store_, settings_),
      rewards_(requests_, api_, windows_, settings_,
               AfterFeedRewards::Seams{
                   .sparkClaim =
                       [this](const PetFeedContext& context, const objc::Value& primary,
                              const objc::Value& fallback) {
                         return claimSparkRewardsForContext(context, primary, fallback);
                       },
                   .ownUserId = [this] { return contexts_.ownUserId(); },
                   .messageSend = std::move(dependencies.messageSend),
                   .noSendWindow = std::move(dependencies.noSendWindow),
               }),
      prefetch_(sparkCache_, contexts_),
      batches_(BatchRuns::Dependencies{
          .store = store_,
          .settings = settings_,
          .records = records_,
          .batch =
              FeedBatch::Dependencies{
                  .workQueue = workQueue_,
                  .prefetch = prefetch_,
                  .startRun = [this](const PetFeedTarget& target, const std::string& source, RunKind kind,
                                     FeedRun::Done done) { startRun(target, source, kind, std::move(done)); },
              },
      }) {
  // Runs in the body because it needs the finished settings_.
  settings_.migratePetFeedModeExtraDefaultsIfNeeded();
}

// Creates the run on the caller's thread and carries it out on the work queue. Every refusal goes
// through run->end, so the caller hears of an empty uid, a busy service or an unresolved
// conversation in the same way as of a finished run. The run is shared because the queued block
// outlives this call.
void PetFeedService::startRun(const PetFeedTarget& target, std::optional<std::string> source, RunKind kind,
                              FeedRun::Done done) {
  auto run = std::make_shared<FeedRun>(
      runParts(),
      FeedRunRecordContext{source.value_or(currentTriggerSource()),
                           target.uid,
                           target.displayName.empty() ? target.uid : target.displayName,
                           kind == RunKind::ClaimOnly,
                           {}},
      std::move(done));
  // Checked before queueing: an empty uid is reported at once, on the caller's thread, without
  // waiting behind other work.
  if (target.uid.empty()) return run->end(false, "好友 UID 为空");
  dispatch::async(workQueue_, [this, run, target, givenSource = source.has_value(), kind] {
    if (busy_) return run->end(false, "喂食任务进行中，请稍后再试");
    busy_ = true;
    // The block may have waited in the queue, so a source the caller did not give is read again at
    // the real start. A given one, as a batch passes, stays.
    if (!givenSource) run->setTriggerSource(currentTriggerSource());
    try {
      std::optional<PetFeedContext> context = contexts_.buildContextForPeerUid(
          target.uid, target.displayName, target.preferredShortId, target.preferredConversationId);
      if (!context) {
        run->end(false, "无法解析会话（请确认与该好友有过单聊）");
      } else if (kind == RunKind::ClaimOnly) {
        run->claim(std::move(*context));
      } else {
        run->feed(std::move(*context));
      }
    } catch (const std::exception& e) {
      // Only logs; the ending below is shared by both handlers.
      petFeedLog(foundation::formatv("[PetFeed] 喂食异常 %@", std::string(e.what())));
    } catch (...) {
      petFeedLog("[PetFeed] 喂食异常");
    }
    // A run that raised has not ended yet: it ends here, so whoever waits for it goes on.
    run->end(false, "喂食异常");
    // Reached after normal runs, failures and caught exceptions alike, so a run that raised does
    // not leave the service busy for good. The early return above skips it on purpose: a refused
    // run must not clear the flag of the one in progress.
    busy_ = false;
  });
}

void PetFeedService::feedPeerUid(const std::string& peerUid, const std::string& displayName,
                                 const std::optional<std::string>& preferredShortId,
                                 const std::optional<std::string>& preferredConversationId,
                                 RunCompletion completion) {
  // No source is given, so the run takes the service's current trigger source; batches pass their
  // own.
  startRun(PetFeedTarget{peerUid, displayName, preferredShortId, preferredConversationId}, std::nullopt,
           RunKind::Feed, reportTo(std::move(completion)));
}

void PetFeedService::claimPeerUid(const std::string& peerUid, const std::string& displayName,
                                  const std::optional<std::string>& preferredShortId,
                                  const std::optional<std::string>& preferredConversationId,
                                  RunCompletion completion) {
  startRun(PetFeedTarget{peerUid, displayName, preferredShortId, preferredConversationId}, std::nullopt,
           RunKind::ClaimOnly, reportTo(std::move(completion)));
}

// Gives nothing both when the target cannot be read and when no conversation is found for it.
std::optional<PetFeedContext> PetFeedService::buildContextFromFeedTarget(const objc::Value& target) {
  std::optional<PetFeedTarget> read = readFeedTarget(target);
  if (!read) return std::nullopt;
  return buildContextForPeerUid(read->uid, read->displayName, read->preferredShortId,
                                read->preferredConversationId);
}

void PetFeedService::loadAvailableFoodsWithCompletion(FoodListCompletion completion) {
  // Every outcome is posted to the main queue, even the early one below, so a caller on the main
  // thread gets its completion after this function has returned. An empty completion is allowed.
  auto answer = [completion](objc::Array foods, std::optional<std::string> error) {
    dispatch::async(dispatch::mainQueue(), [completion, foods = std::move(foods), error = std::move(error)] {
      if (completion) completion(foods, error);
    });
  };
  objc::Array targets = settings_.preferredFeedTargets();
  // The first preferred target stands for all of them; the others are not tried if it cannot be
  // read.
  std::optional<PetFeedTarget> target = targets.empty() ? std::nullopt : readFeedTarget(targets.front());
  if (!target) {
    answer({}, "请先选择喂食对象");
    return;
  }
  // The target is copied into the block, since the local one is gone by the time the block runs.
  dispatch::async(workQueue_, [this, target = *target, answer] {
    if (busy_) {
      answer({}, "喂食任务进行中，请稍后再试");
      return;
    }
    std::optional<PetFeedContext> context = buildContextForPeerUid(
        target.uid, target.displayName, target.preferredShortId, target.preferredConversationId);
    if (!context) {
      answer({}, "无法解析喂食会话");
      return;
    }
    // Comes before feed/get; its outcome is not looked at, and the feed/get answer alone decides.
    api_.prewarmFeedSceneForContext(*context);
    objc::Value payload = api_.preflightFeedGetWithContext(*context);
    if (payload.isNil()) {
      answer({}, "feed/get 无响应");
      return;
    }
    // An answer without a readable code gives -1 and is reported as a failure, not as an empty
    // list.
    int64_t code = apiCodeFromPayload(payload);
    if (code != 0) {
      answer({}, foundation::formatv("食物列表拉取失败 (%ld): %@", code,
                                     apiMessageFromPayload(payload).value_or("系统内部错误")));
      return;
    }
    // Success is marked by the missing error text, so an empty list without an error is a valid
    // answer.
    answer(availableFoodOptionDictionariesFromPreflightData(apiDataFromPayload(payload)), std::nullopt);
  });
}

std::string PetFeedService::todayFeedPolicySummaryText() {
  return feedPolicySummaryText(settings_);
}

}  // namespace tl::petfeed
