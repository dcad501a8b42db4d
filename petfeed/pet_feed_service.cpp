#include "petfeed/pet_feed_service.h"

#include "engine/talvo_manager.h"
#include "petfeed/api_envelope.h"
#include "petfeed/bridge_transport.h"
#include "platform/foundation/string_format.h"
#include "platform/process.h"
#include "store/settings_store.h"

namespace tl::petfeed {

namespace {

TalvoSettingsStore& storeOf(const PetFeedService::Dependencies& d) {
  return d.store ? *d.store : TalvoSettingsStore::sharedStore();
}

ContextBuilder::OwnUserId ownUserIdOf(PetFeedService::Dependencies& d) {
  if (d.ownUserId) return std::move(d.ownUserId);
  return [] { return TalvoManager::shared().users().getMyUserId(); };
}

}  // namespace

PetFeedService& PetFeedService::shared() {
  return platform::Process::current().singleton<PetFeedService>(
      [] { return std::make_unique<PetFeedService>(); });
}

void PetFeedService::updateLiveBridgeContext(const objc::Value& context, const objc::Value& requestMethod) {
  shared().liveBridge().update(context, requestMethod);
}

PetFeedService::PetFeedService() : PetFeedService(Dependencies{}) {}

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
               }) {
  settings_.migratePetFeedModeExtraDefaultsIfNeeded();
}

bool PetFeedService::recordRun(const FeedRunRecordContext& run, bool success, const std::string& message,
                               const std::optional<std::string>& foodName,
                               std::optional<int64_t> sparksSpent) {
  objc::Value record =
      records_.appendTodayDisplayRecord(run, success, objc::Value(message), foodName, sparksSpent);
  return record["is_actual_feed"].asBool().value_or(false);
}

void PetFeedService::finishOnMain(const FeedRunRecordContext& run, RunCompletion completion, bool success,
                                  const std::string& message, const std::optional<std::string>& foodName) {
  recordRun(run, success, message, foodName);
  dispatch::async(dispatch::mainQueue(), [completion = std::move(completion), success, message] {
    if (completion) completion(success, message);
  });
}

std::string PetFeedService::currentTriggerSource() const {
  std::lock_guard<std::mutex> lock(triggerMutex_);
  return currentTriggerSource_;
}

void PetFeedService::setCurrentTriggerSource(std::string source) {
  std::lock_guard<std::mutex> lock(triggerMutex_);
  currentTriggerSource_ = std::move(source);
}

std::optional<PetFeedContext> PetFeedService::buildContextFromFeedTarget(const objc::Value& target) {
  std::optional<PetFeedTarget> read = readFeedTarget(target);
  if (!read) return std::nullopt;
  return buildContextForPeerUid(read->uid, read->displayName, read->preferredShortId,
                                read->preferredConversationId);
}

std::optional<PetFeedFoodChoice> PetFeedService::selectFoodFromPreflightData(const objc::Value& data,
                                                                             const PetFeedContext& context) {
  return selectFood(data, settings_.primaryFoodRecordForPeerUid(context.peerUid),
                    settings_.backupFoodRecordForPeerUid(context.peerUid),
                    settings_.effectiveAllowPaidForPeerUid(context.peerUid));
}

std::optional<PetFeedFoodChoice> PetFeedService::backupFoodChoiceFromPreflightData(
    const objc::Value& data, const PetFeedContext& context, int64_t excludingFoodId) {
  return backupFoodChoice(data, settings_.backupFoodRecordForPeerUid(context.peerUid), excludingFoodId,
                          settings_.effectiveAllowPaidForPeerUid(context.peerUid));
}

void PetFeedService::loadAvailableFoodsWithCompletion(FoodListCompletion completion) {
  auto answer = [completion](objc::Array foods, std::optional<std::string> error) {
    dispatch::async(dispatch::mainQueue(), [completion, foods = std::move(foods), error = std::move(error)] {
      if (completion) completion(foods, error);
    });
  };
  objc::Array targets = settings_.preferredFeedTargets();
  std::optional<PetFeedTarget> target = targets.empty() ? std::nullopt : readFeedTarget(targets.front());
  if (!target) {
    answer({}, "请先选择喂食对象");
    return;
  }
  dispatch::async(workQueue_, [this, target = *target, answer] {
    if (busy) {
      answer({}, "喂食任务进行中，请稍后再试");
      return;
    }
    std::optional<PetFeedContext> context = buildContextForPeerUid(
        target.uid, target.displayName, target.preferredShortId, target.preferredConversationId);
    if (!context) {
      answer({}, "无法解析喂食会话");
      return;
    }
    api_.prewarmFeedSceneForContext(*context);
    objc::Value payload = api_.preflightFeedGetWithContext(*context);
    if (payload.isNil()) {
      answer({}, "feed/get 无响应");
      return;
    }
    int64_t code = apiCodeFromPayload(payload);
    if (code != 0) {
      answer({}, foundation::formatv("食物列表拉取失败 (%ld): %@", code,
                                     apiMessageFromPayload(payload).value_or("系统内部错误")));
      return;
    }
    answer(availableFoodOptionDictionariesFromPreflightData(apiDataFromPayload(payload)), std::nullopt);
  });
}

}  // namespace tl::petfeed
