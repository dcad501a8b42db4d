// The daily check's decision at scale: 200 enabled text configurations whose one-to-one chats hold 500
// messages each (from both sides, today and on earlier days, none of them today's text), so every
// configuration's "fully sent today" evaluation reads its whole chat window and answers NO.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "bench/store_writes.h"
#include "engine/engine_testing.h"
#include "engine/talvo_manager.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/foundation/date_time.h"
#include "platform/foundation/file_system.h"
#include "platform/process.h"
#include "simhost/sim_host.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace {

constexpr int64_t kMe = 1001;
constexpr int64_t kFirstPeer = 2001;
constexpr int kPeers = 200;
constexpr int kMessagesPerChat = 500;
// 3 minutes apart, the newest at the start time (12:00): 240 of each chat's messages fall on today.
constexpr double kMessageSpacingSeconds = 180;
constexpr const char* kTemplate = "早安 {name}，今天是{date}";
// The settings writes a requested check needs: per send, the send's one change (its processing mark, what
// it records, the mark cleared) and, 4 s later, the end of the check after it. The batch lock's writes of
// NO over NO change nothing and are not counted.
constexpr int kRequiredWrites = 2 * kPeers;

platform::ProcessOptions shanghaiNoon() {
  platform::ProcessOptions options = engine_testing::shanghaiAt(2027, 3, 10, 12, 0, 0);
  options.randomSeed = 7;
  return options;
}

engine_testing::SmallWorld twoHundredFriends() {
  engine_testing::SmallWorld world;
  world.me = kMe;
  world.friends.clear();
  for (int64_t peer = kFirstPeer; peer < kFirstPeer + kPeers; ++peer) world.friends.push_back(peer);
  return world;
}

// The running engine in its simulated host with 200 friends and their chats, and its 200 configurations,
// the feature on.
struct DailyWorld {
  DailyWorld() : engine(shanghaiNoon(), twoHundredFriends()), manager(&engine.manager) {
    simhost::World& world = engine.host.world();
    double now = engine.now();
    for (int64_t peer = kFirstPeer; peer < kFirstPeer + kPeers; ++peer) {
      std::string id = world.conversationWith(peer).id;
      for (int k = 0; k < kMessagesPerChat; ++k) {
        int64_t sender = k % 3 == 0 ? kMe : peer;
        double time = now - (kMessagesPerChat - 1 - k) * kMessageSpacingSeconds;
        world.addMessage(id, sender, simhost::MessageType::Text,
                         {{"text", objc::Value("聊天记录 #" + std::to_string(k))}}, time);
      }
    }
    // The host holds its message objects already; the simulated one makes each at its first read, so every
    // chat is read once here and the timings are the plugin's.
    for (int64_t peer = kFirstPeer; peer < kFirstPeer + kPeers; ++peer)
      manager->chat().fetchConversationMessages(simhost::World::conversationId(kMe, peer));
    sim().advanceBy(TalvoManager::kUserIdReadDelaySeconds);  // the own user id is read 1 s after start
    for (int64_t peer = kFirstPeer; peer < kFirstPeer + kPeers; ++peer) {
      TalvoConfigRef config = TalvoConfig::configWithUserId(engine.userIdFor(peer),
                                                            "好友" + std::to_string(peer), kTemplate, true);
      config->setPayloadMode(TalvoPayloadModeText);
      manager->configs().addTalvoConfig(config);
      configs.push_back(config);
    }
    engine.enable(false);
    sim().runDueTasks();
  }

  dispatch::SimulatedExecutor& sim() { return engine.sim(); }

  size_t ownMessages() {
    size_t n = 0;
    for (const auto& [id, conversation] : engine.host.world().conversations())
      for (const simhost::Message& m : conversation.messages) n += m.sender == kMe;
    return n;
  }

  engine_testing::SimulatedEngine engine;
  TalvoManager* manager;
  std::vector<TalvoConfigRef> configs;
};

// A check is never in the same second as the one before: each pass of the decision runs one second after the
// last, so what is worked out per second (today's texts of every configuration) is worked out again, as a
// real check must.
struct CheckClock {
  explicit CheckClock(DailyWorld& w) : world(w), start(w.engine.now()) {}
  void next() { world.sim().setWallClock(start + double(++checks)); }
  DailyWorld& world;
  double start;
  int checks = 0;
};

// The per-configuration evaluation the scheduler runs when a check is requested and a batch is formed.
size_t decidePending(DailyWorld& w) {
  SentEvaluation& evaluation = w.manager->evaluation();
  size_t pending = 0;
  for (const TalvoConfigRef& config : w.configs) {
    bool sent = evaluation.tl_evaluateConfigFullySentTodayForConfig(config.get());
    benchmark::DoNotOptimize(sent);
    pending += !sent;
  }
  return pending;
}

// The chat read alone: the 500 newest messages of each of the 200 conversations.
size_t readAllChats(DailyWorld& w) {
  ChatHistory& chat = w.manager->chat();
  size_t messages = 0;
  for (int64_t peer = kFirstPeer; peer < kFirstPeer + kPeers; ++peer)
    messages += chat.fetchConversationMessages(simhost::World::conversationId(kMe, peer)).size();
  return messages;
}

void BM_FullySentTodayDecision(benchmark::State& state) {
  DailyWorld w;
  CheckClock clock(w);
  size_t pending = 0;
  for (auto _ : state) {
    clock.next();
    pending = decidePending(w);
  }
  if (pending != w.configs.size()) state.SkipWithError("a configuration counted as sent");
  state.counters["configs"] = double(w.configs.size());
  state.counters["pending"] = double(pending);
}
BENCHMARK(BM_FullySentTodayDecision)->Unit(benchmark::kMillisecond);

// One configuration's evaluation: the cost per chat of 500 messages.
void BM_FullySentTodayOneConfig(benchmark::State& state) {
  DailyWorld w;
  CheckClock clock(w);
  SentEvaluation& evaluation = w.manager->evaluation();
  const TalvoConfig* config = w.configs.front().get();
  for (auto _ : state) {
    clock.next();
    benchmark::DoNotOptimize(evaluation.tl_evaluateConfigFullySentTodayForConfig(config));
  }
}
BENCHMARK(BM_FullySentTodayOneConfig)->Unit(benchmark::kMicrosecond);

// The text test alone (the chat read plus the scan), which is what a pending text configuration costs.
void BM_TodayTextTestAllConfigs(benchmark::State& state) {
  DailyWorld w;
  CheckClock clock(w);
  SentEvaluation& evaluation = w.manager->evaluation();
  for (auto _ : state) {
    clock.next();
    for (const TalvoConfigRef& config : w.configs)
      benchmark::DoNotOptimize(evaluation.tl_evaluateTodayTextSentForConfig(config.get()));
  }
}
BENCHMARK(BM_TodayTextTestAllConfigs)->Unit(benchmark::kMillisecond);

void BM_ChatReadAllConfigs(benchmark::State& state) {
  DailyWorld w;
  size_t messages = 0;
  for (auto _ : state) {
    messages = readAllChats(w);
    benchmark::DoNotOptimize(messages);
  }
  state.counters["messages"] = double(messages);
}
BENCHMARK(BM_ChatReadAllConfigs)->Unit(benchmark::kMillisecond);

// The decision beside its floor in one run: each iteration reads all the chats, then decides all the
// configurations (a second later than the last decision), each pass on its own CPU clock, so that both see
// the same machine. "ratio" is the decision's CPU time over the read's.
void BM_DecisionAgainstChatRead(benchmark::State& state) {
  DailyWorld w;
  CheckClock clock(w);
  bench::CpuTimer read, decision;
  for (auto _ : state) {
    read.time([&] { benchmark::DoNotOptimize(readAllChats(w)); });
    clock.next();
    decision.time([&] { benchmark::DoNotOptimize(decidePending(w)); });
  }
  state.counters["readMs"] = read.meanMs();
  state.counters["decisionMs"] = decision.meanMs();
  state.counters["ratio"] = decision.totalSeconds() / read.totalSeconds();
}
BENCHMARK(BM_DecisionAgainstChatRead)->Unit(benchmark::kMillisecond);

// One requested check run to completion on the virtual clock: the ladder's first attempt, the batch of 200
// staggered sends, the watchdog and the later attempts that find everything sent. A fresh world each time,
// built outside the timing. Beside it: the store writes of one check, that many raw writes of the file's
// final size, and the writes the check's steps need at the least; and the chats it read (the decision reads
// every chat, and each send reads its own three more times before it goes), with the cost of that many reads.
void BM_RequestedCheckToCompletion(benchmark::State& state) {
  size_t sent = 0;
  uint64_t writes = 0;
  size_t reads = 0;
  objc::Data bytes;
  for (auto _ : state) {
    state.PauseTiming();
    auto w = std::make_unique<DailyWorld>();
    size_t before = w->ownMessages();
    const std::filesystem::path file = TalvoSettingsStore::sharedStore().fileURL();
    const uint64_t writesBefore = w->engine.process.fileFaults().writeCount(file);
    const size_t readsBefore = w->engine.host.messageStores().limitsAsked().size();
    state.ResumeTiming();

    w->manager->tl_scheduleAutoSendCheckWithRetry();
    double watchdog = std::max(120.0, 30.0 + 45.0 * kPeers);
    w->sim().advanceBy(watchdog + 60);

    state.PauseTiming();
    sent = w->ownMessages() - before;
    writes = w->engine.process.fileFaults().writeCount(file) - writesBefore;
    reads = w->engine.host.messageStores().limitsAsked().size() - readsBefore;
    bytes = foundation::readFile(file).value_or(objc::Data{});
    state.counters["raw_writes_ms"] = bench::rawWritesMs(bytes, writes);
    // That many reads of the chats (each read the plugin's way, 500 messages), one chat after another.
    bench::CpuTimer chatReads;
    chatReads.time([&] {
      ChatHistory& chat = w->manager->chat();
      for (size_t i = 0; i < reads; ++i) {
        int64_t peer = kFirstPeer + int64_t(i % kPeers);
        benchmark::DoNotOptimize(chat.fetchConversationMessages(simhost::World::conversationId(kMe, peer)));
      }
    });
    state.counters["raw_reads_ms"] = chatReads.meanMs();
    w.reset();
    state.ResumeTiming();
  }
  if (sent != size_t(kPeers)) state.SkipWithError("the check did not send once to every friend");
  state.counters["sent"] = double(sent);
  state.counters["store_writes"] = double(writes);
  state.counters["chat_reads"] = double(reads);
  state.counters["required_writes"] = double(kRequiredWrites);
  state.counters["file_kB"] = double(bytes.size()) / 1024.0;
}
BENCHMARK(BM_RequestedCheckToCompletion)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
