// A feed batch over every enabled target against the simulated game server answering inside each call: the
// batch's spark scan, then one friend's whole run after another (prewarm, feed/get, the feed, the rewards,
// the record). CPU per friend, from 20 to 200 targets; the cost should grow linearly with the targets. What
// grows per friend is the settings store's: every write rewrites the whole file, and the file holds one
// fed-today flag and one window end per fed friend.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/store_writes.h"
#include "engine/engine_testing.h"
#include "petfeed/pet_feed_service.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/foundation/file_system.h"
#include "platform/process.h"
#include "simhost/sim_host.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace {

using tl::petfeed::PetFeedService;

// `count` friends, each with a pet that can be fed for free, all of them feed targets.
struct BatchWorld {
  explicit BatchWorld(int count) : process(engine_testing::shanghaiAt(2027, 3, 10, 12, 0, 0)) {
    host.world().account().userId = 1001;
    host.bridge().server().setAnswerThread(simhost::AnswerThread::InsideTheCall);
    objc::Array targets;
    for (int64_t uid = 2001; uid < 2001 + count; ++uid) {
      simhost::Friend f;
      f.userId = uid;
      host.world().addFriend(f);
      int64_t shortId = host.world().conversationWith(uid).shortId;
      host.bridge().server().updatePet(shortId, [uid](simhost::PetState& pet) { pet.peerUid = uid; });
      shortIds.push_back(shortId);
      targets.push_back(
          objc::Value{{"uid", std::to_string(uid)}, {"displayName", "好友" + std::to_string(uid)}});
    }
    TalvoSettingsStore::sharedStore().setArray(objc::Value(std::move(targets)),
                                               TalvoSettingsKeyPetFeedPreferredFriends);
    PetFeedService::Dependencies d;
    d.ownUserId = [] { return std::optional<std::string>("1001"); };
    d.messageSend = [](const std::string&, const std::string&, const std::string&) { return true; };
    d.noSendWindow = [] { return false; };
    service = std::make_unique<PetFeedService>(std::move(d));
  }
  // Every pet hungry again with its free chance, and no local memory of today's feeds.
  void reset() {
    for (int64_t shortId : shortIds) {
      host.bridge().server().updatePet(shortId, [](simhost::PetState& pet) {
        pet.self = {};
        pet.freeChance = true;
        pet.behaviours.clear();
        pet.foods = {{1, "苹果", 10, 5, 600}};
      });
    }
    TalvoSettingsStore& store = TalvoSettingsStore::sharedStore();
    store.clearBucket(TalvoSettingsBucketPetFeedToday);
    store.clearBucket(TalvoSettingsBucketPetFeedWindowExpiry);
    service->records().clearTodayFeedDisplayRecords();
  }
  bool feedAll() {
    bool ok = false;
    service->feedFirstFlameFriendWithCompletion([&ok](bool success, std::string) { ok = success; }, "manual");
    process.simulated().runUntilIdle();
    return ok;
  }

  platform::Process process;
  simhost::SimHost host;
  std::vector<int64_t> shortIds;
  std::unique_ptr<PetFeedService> service;
};

void BM_FeedBatch(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  BatchWorld world(count);
  const std::filesystem::path& file = TalvoSettingsStore::sharedStore().fileURL();
  uint64_t writes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    world.reset();
    uint64_t before = world.process.fileFaults().writeCount(file);
    state.ResumeTiming();
    if (!world.feedAll()) state.SkipWithError("the batch fed nobody");
    state.PauseTiming();
    writes = world.process.fileFaults().writeCount(file) - before;
    state.ResumeTiming();
  }
  state.SetComplexityN(count);
  state.counters["per_friend"] = benchmark::Counter(
      double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  // The store's writes in one batch, the file's size at its end, and that many raw writes of that size.
  objc::Data bytes = foundation::readFile(file).value_or(objc::Data{});
  state.counters["store_writes"] = double(writes);
  state.counters["file_kB"] = double(bytes.size()) / 1024.0;
  state.counters["raw_writes_ms"] = bench::rawWritesMs(bytes, writes);
}

}  // namespace

BENCHMARK(BM_FeedBatch)
    ->Arg(20)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
