/*
 * Builds the JSON bodies of the pet game's calls from a PetFeedContext and sends them one at a
 * time, each waiting for the previous one to answer or time out. Bodies start from
 * baseBodyForContext with the call's own keys laid over it, except the short preflight body, which
 * is written out by hand. The preflight stores each version it tries in the caller's context,
 * where both body and query read it, so a submit made afterwards with the same context goes out
 * under the version the preflight ended on.
 */
#include "petfeed/game/game_api.h"

#include <algorithm>
#include <vector>

#include "petfeed/game/api_envelope.h"
#include "petfeed/pet_feed_log.h"
#include "platform/foundation/ns_string.h"
#include "platform/foundation/string_format.h"

namespace tl::petfeed {

namespace {

// Sent whole as "names" of the config call; the prewarm test expects 18 entries.
const char* const kConfigNames[] = {
    "EntranceCfg",      "BannerCfg",      "PopupCfg",      "EntranceSkinCfg",  "ToolTipCfg",
    "SarConstCfg",      "ToastConstCfg",  "Levelv2Cfg",    "LevelGiftCfg",     "NewbieGuideCfg",
    "UnlockAbilityCfg", "FoodConstCfg",   "ShopBannerCfg", "ShopRecommendCfg", "PetDiaryConstCfg",
    "LottieCfg",        "SpecialBenefit", "ShopConstCfg"};
// Tried in this order after the context's own version, skipping the one that equals it.
const char* const kKnownVersions[] = {"1.0.0.4040", "1.0.0.418", "1.0.0.4032"};

objc::Value withBase(const PetFeedContext& context, objc::Dictionary extra) {
  return objc::Value(baseBodyForContext(context, objc::Value(std::move(extra))));
}

// One call, with its body complete before the first step is sent.
struct PrewarmStep {
  std::string url;
  objc::Value body;
};

}  // namespace

// An id that does not read as a number of at least 1 is left out instead of being sent as 0.
objc::Dictionary baseBodyForContext(const PetFeedContext& context, const objc::Value& extra) {
  objc::Dictionary body;
  // The query falls back in the same way, so both name the same version.
  body["scm_version"] = context.scmVersion.empty() ? std::string(kDefaultScmVersion) : context.scmVersion;
  body["enter_from"] = "chat";
  // Parsed only for the check; the body carries the id as its original text, "5" and not 5.
  if (foundation::longLongValue(context.conversationShortId) >= 1) {
    body["conversation_short_id"] = context.conversationShortId;
  }
  if (int64_t aid = foundation::integerValue(context.aid); aid >= 1) body["aid"] = aid;
  if (int64_t user = foundation::longLongValue(context.userId); user >= 1) body["user_id"] = user;
  if (context.deviceId) {
    if (int64_t device = foundation::longLongValue(*context.deviceId); device >= 1)
      body["device_id"] = device;
  }
  // Merged last so that the caller's keys win; a nil extra is no dictionary and adds nothing.
  if (const objc::Dictionary* more = extra.asDictionary()) {
    for (const auto& [key, value] : *more) body[key] = value;
  }
  return body;
}

objc::Dictionary feedBodyForContext(const PetFeedContext& context, const PetFeedFoodChoice& food) {
  // A food priced 10 is sent with 0 when usePostFree is set and with 10 otherwise.
  return baseBodyForContext(context,
                            objc::Value{{"food_id", food.foodId},
                                        {"food_price", food.usePostFree ? int64_t{0} : food.foodPrice},
                                        {"is_post_free", false},
                                        {"same_food_id", ""},
                                        {"is_exquisite_image", false}});
}

objc::Value PetGameApi::prewarmFeedSceneForContext(const PetFeedContext& context) {
  objc::Array names(std::begin(kConfigNames), std::end(kConfigNames));
  objc::Array conditions = {
      objc::Value{{"condition", 1}, {"default", true}}, objc::Value{{"condition", 2}, {"default", false}},
      objc::Value{{"condition", 3}, {"default", false}}, objc::Value{{"condition", 4}, {"default", false}}};
  objc::Value convInfo{
      {"conv_short_id", context.conversationShortId}, {"conv_id", context.conversationId}, {"conv_type", 1}};
  // The wallet call is the only step on the IM-growth host; the others go under the pet-game base
  // URL.
  const PrewarmStep steps[] = {
      {petGameUrl("/config/get"), withBase(context, {{"names", objc::Value(std::move(names))}})},
      {petGameUrl("/can_show/get_conditions"),
       withBase(context, {{"conditions", objc::Value(std::move(conditions))}})},
      {hosts_.imGrowthHost + "/aweme/v1/im/growth/pet_elf_shop/wallet",
       withBase(context, {{"source", "chat"},
                          {"scene", "pet_shop"},
                          {"offset", 0},
                          {"limit", 1},
                          {"need_purchase_currency", objc::Value::array({1, 3})},
                          {"conv_info", convInfo}})},
      {petGameUrl("/craft/GetCraftList"), withBase(context, {})},
      {petGameUrl("/bag/image_list"),
       withBase(
           context,
           {{"count", 15}, {"image_id", 1}, {"notice_image_id", 0}, {"offset", 0}, {"tab_content", 90}})},
      {petGameUrl("/home/info"),
       withBase(context, {{"has_widget", false},
                          {"module_list", objc::Value::array({1, 2, 3, 4, 8, 6, 7, 5, 11})},
                          {"source", "Home"}})},
      {petGameUrl("/material/trigger_drop_reward"), withBase(context, {{"source", "feed_enter"}})},
  };
  objc::Value home;
  for (const PrewarmStep& step : steps) {
    objc::Value answer = requests_.syncPOST(step.url, step.body, &context);
    // A missing answer has no code to read, so it is logged under kNoAnswerCode. Either kind of
    // failure only logs, and the loop goes on.
    int64_t code = answer.isNil() ? kNoAnswerCode : apiCodeFromPayload(answer);
    if (code != 0) petFeedLog(foundation::formatv("[PetFeed] prewarm失败 %@ code=%ld", step.url, code));
    // Found by path, so reordering the steps does not change what is returned. The code is not
    // checked: a home answer with code 10010 is still handed back.
    if (foundation::contains(step.url, "/social_pet/home/info") && answer.asDictionary()) home = answer;
  }
  return home;
}

// Blocks for up to eight calls: four versions when the context's own is not a known one, with two
// bodies each.
objc::Value PetGameApi::preflightFeedGetWithContext(PetFeedContext& context) {
  std::vector<std::string> versions = {context.scmVersion.empty() ? std::string(kDefaultScmVersion)
                                                                  : context.scmVersion};
  for (const char* known : kKnownVersions) {
    if (std::find(versions.begin(), versions.end(), known) == versions.end()) versions.emplace_back(known);
  }
  std::string url = petGameUrl("/feed/get");
  objc::Value last;
  for (const std::string& version : versions) {
    // Must be set before withBase and syncPOST, which both read the version from the context. It
    // stays changed even when the try fails.
    context.scmVersion = version;
    petFeedLog(foundation::formatv("[PetFeed] feed/get try scm=%@", version));
    objc::Value full = requests_.syncPOST(url, withBase(context, {{"is_exquisite_image", false}}), &context);
    // Silence skips the minimal body too, so an unresponsive version costs one timeout and not
    // two.
    if (full.isNil()) continue;
    last = full;
    if (apiCodeFromPayload(full) == 0) {
      petFeedLog(foundation::formatv("[PetFeed] feed/get use scm=%@", version));
      return full;
    }
    petFeedLog(foundation::formatv("[PetFeed] feed/get fallback minimal scm=%@", version));
    // Leaves out aid, user_id and device_id from the body; the query still carries them, since the
    // context is passed along.
    objc::Value minimal{{"scm_version", version},
                        {"enter_from", "chat"},
                        {"conversation_short_id", context.conversationShortId},
                        {"is_exquisite_image", false}};
    objc::Value answer = requests_.syncPOST(url, minimal, &context);
    // The full body's answer stays in `last`, so the caller still gets its error code.
    if (answer.isNil()) continue;
    last = answer;
    if (apiCodeFromPayload(answer) == 0) {
      petFeedLog(foundation::formatv("[PetFeed] feed/get minimal success scm=%@", version));
      return answer;
    }
  }
  return last;
}

// Sends once, without retry or a check of the code, which is left to the caller. The log shows the
// food's own price even when the body sends 0.
objc::Value PetGameApi::submitFeedWithContext(const PetFeedContext& context, const PetFeedFoodChoice& food) {
  petFeedLog(foundation::formatv("[PetFeed] submit food_id=%ld price=%ld usePostFree=%d", food.foodId,
                                 food.foodPrice, food.usePostFree ? 1 : 0));
  return requests_.syncPOST(petGameUrl("/feed"), objc::Value(feedBodyForContext(context, food)), &context);
}

}  // namespace tl::petfeed
