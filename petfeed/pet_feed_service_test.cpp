/*
 * Checks the food list against a simulated host: which foods or which error text the completion
 * gets, and on which queue. Each case changes the stored targets, the simulated pet or the busy
 * guard, then loads again through the same service. Time is the executor's own, so waits pass
 * without real delay.
 */
#include "petfeed/pet_feed_service.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "petfeed/petfeed_testing.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/process.h"
#include "simhost/sim_host.h"
#include "store/settings_store.h"

namespace {

using objc::Value;
using petfeed_testing::json;
using tl::petfeed::PetFeedService;

// The food list for the pickers, read through the first enabled target's chat with the simulated game.
class FoodListTest : public ::testing::Test {
 protected:
  FoodListTest() {
    shortId_ = petfeed_testing::addFriendWithPet(host_, 2001);
    host_.bridge().server().updatePet(shortId_, [](simhost::PetState& pet) {
      pet.peerUid = 2001;
      // The second food has no name, so the expected list shows one built from its id, "食物2".
      pet.foods = {{1, "苹果", 10, 5, 600}, {2, "", 0, 1, 0}};
    });
  }
  struct Answer {
    std::optional<Value> foods;
    std::optional<std::string> error;
    bool onMain = false;
  };
  Answer load() {
    Answer a;
    service_.loadAvailableFoodsWithCompletion([&](objc::Array foods, std::optional<std::string> error) {
      a.foods = Value(std::move(foods));
      a.error = std::move(error);
      a.onMain = dispatch::currentQueue() == dispatch::mainQueue();
    });
    // The completion writes into the local answer by reference, so the executor has to be drained
    // before that answer is returned.
    process_.simulated().runUntilIdle();
    return a;
  }
  void target(const char* targets) {
    TalvoSettingsStore::sharedStore().setArray(json(targets), TalvoSettingsKeyPetFeedPreferredFriends);
  }
  static PetFeedService::Dependencies me() {
    PetFeedService::Dependencies d;
    d.ownUserId = [] { return std::optional<std::string>("1001"); };
    return d;
  }

  // Declared first, so the process exists before the host and service are built and outlives both.
  platform::Process process_;
  simhost::SimHost host_;
  PetFeedService service_{me()};
  int64_t shortId_ = 0;
};

TEST_F(FoodListTest, TheCatalogueOrWhyNot) {
  Answer none = load();
  EXPECT_EQ(none.error, "请先选择喂食对象");
  EXPECT_EQ(none.foods, Value(objc::Array{}));
  EXPECT_TRUE(none.onMain);

  target(R"([{"uid": "2001", "displayName": "小明"}])");
  Answer ok = load();
  EXPECT_FALSE(ok.error.has_value());
  EXPECT_EQ(ok.foods, json(R"([{"food_id": 1, "food_name": "苹果", "food_price": 10, "gain_closeness": 5},
                               {"food_id": 2, "food_name": "食物2", "food_price": 0, "gain_closeness": 1}])"));
  EXPECT_TRUE(ok.onMain);

  host_.bridge().server().updatePet(shortId_, [](simhost::PetState& pet) {
    pet.fullBodyVersions = {"9"};
    pet.minimalBodyVersions = {"9"};
  });
  EXPECT_EQ(load().error, "食物列表拉取失败 (5): 版本不支持");

  service_.setBusy(true);
  EXPECT_EQ(load().error, "喂食任务进行中，请稍后再试");
  // Left held, the guard would make the next load report a busy service instead of the unresolved
  // chat.
  service_.setBusy(false);

  target(R"([{"uid": "3003"}])");
  EXPECT_EQ(load().error, "无法解析喂食会话");
}

TEST_F(FoodListTest, AFeedGetThatNeverAnswers) {
  target(R"([{"uid": "2001"}])");
  // Six silent replies are scripted although 24 seconds hold only three waits of 8, so a further
  // retry would lengthen the measured time.
  for (int i = 0; i < 6; ++i) host_.bridge().server().script("/ttgame/social_pet/feed/get", {Value(), true});
  double start = process_.simulated().timerNow();
  EXPECT_EQ(load().error, "feed/get 无响应");
  EXPECT_DOUBLE_EQ(process_.simulated().timerNow() - start, 3 * 8);  // three versions, no minimal retry
}

}  // namespace
