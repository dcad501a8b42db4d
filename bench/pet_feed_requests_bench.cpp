// One friend's pet-game requests against the simulated server answering inside the call: the prewarm's seven
// calls, feed/get and the feed submit, with the reading of their answers (code, catalogue, food choice,
// windows). Per call, beside the simulated server's own share, against the bare JSON encode and decode of the
// same bodies and answers, which is the least any transport must spend.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_testing.h"
#include "petfeed/game/api_envelope.h"
#include "petfeed/game/bridge_transport.h"
#include "petfeed/pet_feed_service.h"
#include "petfeed/run/feed_run.h"
#include "petfeed/run/feed_windows.h"
#include "petfeed/run/food_catalogue.h"
#include "platform/foundation/json.h"
#include "platform/process.h"
#include "simhost/sim_host.h"

namespace {

using tl::petfeed::PetFeedContext;
using tl::petfeed::PetFeedService;

constexpr int64_t kPeer = 2001;
// Sets the items per iteration in the first two benchmarks: 100 iterations report 900 items, so
// their per-item figures compare call for call. The recorded exchanges are checked against it, so
// a change in the number of calls a run makes must be matched here.
constexpr int kCallsPerRun = 9;

// Remembers what went out and what came back, around the bridge.
class RecordingTransport : public tl::petfeed::GameTransport {
 public:
  explicit RecordingTransport(tl::petfeed::LiveBridge& live) : bridge_(live) {}
  void post(const tl::petfeed::GameRequest& request, const PetFeedContext* context,
            Completion done) override {
    // The callback takes copies of the request and of `done`, so it stays valid if the answer
    // arrives after `post` has returned. The exchange is stored before `done` runs, so whatever
    // the caller does next already finds it in the list.
    bridge_.post(request, context, [this, request, done](objc::Value payload) {
      exchanges.emplace_back(objc::Value{{"params", request.params}, {"body", request.body}}, payload);
      done(payload);
    });
  }
  std::vector<std::pair<objc::Value, objc::Value>> exchanges;

 private:
  tl::petfeed::BridgeTransport bridge_;
};

// A world with one friend and one pet, shared by the three benchmarks. `context` is built once and
// handed to `run` by value, so each run starts from the same ids.
struct PetWorld {
  PetWorld() : process(engine_testing::shanghaiAt(2027, 3, 10, 12, 0, 0)) {
    simhost::Friend f;
    f.userId = kPeer;
    host.world().addFriend(f);
    int64_t shortId = host.world().conversationWith(kPeer).shortId;
    host.bridge().server().updatePet(shortId, [](simhost::PetState& pet) {
      pet.peerUid = kPeer;
      pet.balance = 1000000;
      for (int64_t id = 1; id <= 12; ++id)
        pet.foods.push_back({id, "食物" + std::to_string(id), id * 5, id, 3600});
    });
    // `run` uses each call's return value at once and never drives the executor, so the answers
    // have to arrive before the calls return.
    host.bridge().server().setAnswerThread(simhost::AnswerThread::InsideTheCall);
    context.conversationShortId = std::to_string(shortId);
    context.conversationId = simhost::World::conversationId(1001, kPeer);
    context.userId = "1001";
    context.deviceId = "70000000001";
    context.peerUid = std::to_string(kPeer);
  }

  // One friend's run: every call and the reading of its answer.
  static int64_t run(PetFeedService& service, PetFeedContext context) {
    // Sums the codes and the window end only so that the reading of the answers has a result to
    // hand back; the total has no meaning of its own.
    int64_t seen = 0;
    objc::Value home = service.api().prewarmFeedSceneForContext(context);
    seen += tl::petfeed::apiCodeFromPayload(home);
    objc::Value preflight = service.api().preflightFeedGetWithContext(context);
    objc::Value data = tl::petfeed::apiDataFromPayload(preflight);
    std::optional<tl::petfeed::PetFeedFoodChoice> food =
        tl::petfeed::selectFoodFromPreflightData(service.settings(), data, context.peerUid);
    // Without a food the submit is never made, so such a run ends one call short.
    if (!food) return seen;
    // Gets the choice by pointer and comes before the submit, which is built from the same choice.
    service.windows().configurePaymentModeForFood(&*food, data, tl::petfeed::havePostFreeChanceInData(data),
                                                  false, context.peerUid);
    objc::Value submitted = service.api().submitFeedWithContext(context, *food);
    seen += tl::petfeed::apiCodeFromPayload(submitted);
    // The window end is worked out from the feed/get data and the chosen food's time, not from the
    // submit's answer.
    seen += tl::petfeed::selfFeedWindowEndTsFromInfo(tl::petfeed::feedInfoFromPreData(data), food->foodTime);
    return seen;
  }

  // Declared before `host`, so the process exists before the host is built and outlives it.
  platform::Process process;
  simhost::SimHost host;
  PetFeedContext context;
};

// The world is built before the shared service is fetched, and it is not reset between iterations:
// each later run meets the pet as the earlier feeds left it.
void BM_OneFriendsRequestsThroughTheBridge(benchmark::State& state) {
  PetWorld world;
  PetFeedService& service = PetFeedService::shared();
  for (auto _ : state) benchmark::DoNotOptimize(PetWorld::run(service, world.context));
  state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}
BENCHMARK(BM_OneFriendsRequestsThroughTheBridge)->Unit(benchmark::kMicrosecond);

// One untimed run through the recorder collects the exchanges; the timed loop then works on that
// copy alone, with no service or server involved.
void BM_BareJsonOfTheSameBodiesAndAnswers(benchmark::State& state) {
  PetWorld world;
  PetFeedService::Dependencies deps;
  deps.ownUserId = [] { return std::optional<std::string>("1001"); };
  // Declared ahead of the service, so it is destroyed after the transport that was built on it.
  auto live = std::make_unique<tl::petfeed::LiveBridge>();
  auto recorder = std::make_unique<RecordingTransport>(*live);
  // Taken before the move, since `recorder` is empty afterwards; the service's dependencies own
  // the object from then on.
  RecordingTransport* recorded = recorder.get();
  deps.transport = std::move(recorder);
  PetFeedService service(std::move(deps));
  PetWorld::run(service, world.context);
  std::vector<std::pair<objc::Value, objc::Value>> exchanges = recorded->exchanges;
  if (exchanges.size() != kCallsPerRun) state.SkipWithError("unexpected number of calls");
  for (auto _ : state) {
    // Both sides of an exchange are encoded and parsed back, so nine exchanges make 18 encodes and
    // 18 parses per iteration.
    for (const auto& [request, answer] : exchanges) {
      std::string out = foundation::writeJson(request).value();
      benchmark::DoNotOptimize(foundation::parseJson(out));
      std::string in = foundation::writeJson(answer).value();
      benchmark::DoNotOptimize(foundation::parseJson(in));
    }
  }
  state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}
BENCHMARK(BM_BareJsonOfTheSameBodiesAndAnswers)->Unit(benchmark::kMicrosecond);

// The simulated server's own share of the first benchmark: the same requests served without the plugin.
void BM_ServerAloneForTheSameRequests(benchmark::State& state) {
  PetWorld world;
  PetWorld::run(PetFeedService::shared(), world.context);
  // A copy of what the one run above sent, so the loop walks a fixed list while the server serves
  // from it.
  std::vector<simhost::ServedRequest> requests = world.host.bridge().server().requests();
  for (auto _ : state) {
    for (const simhost::ServedRequest& request : requests) {
      benchmark::DoNotOptimize(world.host.bridge().server().serve(request));
    }
  }
  // Counts the requests really captured rather than the constant, so the per-item figure holds for
  // whatever number the server logged.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(requests.size()));
}
BENCHMARK(BM_ServerAloneForTheSameRequests)->Unit(benchmark::kMicrosecond);

}  // namespace
