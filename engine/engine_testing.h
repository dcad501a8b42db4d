// What the engine's tests and benchmarks start from. The engine's day rules are local-time rules, so every
// one runs in one fixed zone; SimulatedEngine is an engine running in a simulated host with a small world.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "engine/talvo_manager.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/foundation/date_time.h"
#include "platform/process.h"
#include "platform/uikit/color.h"
#include "platform/uikit/image.h"
#include "simhost/sim_host.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

namespace engine_testing {

inline constexpr const char* kZone = "Asia/Shanghai";

// A process in Shanghai, its clocks where the process starts them.
inline platform::ProcessOptions shanghai() {
  platform::ProcessOptions options;
  options.timeZone = kZone;
  return options;
}

// A process in Shanghai whose wall clock starts at the given local time.
inline platform::ProcessOptions shanghaiAt(int year, int month, int day, int hour, int minute, int second) {
  platform::ProcessOptions options = shanghai();
  options.wallClockStart =
      foundation::dateFromComponents(year, month, day, hour, minute, second, kZone).secondsSince1970;
  return options;
}

// The host's world an engine starts in: the signed-in account and its friends, each with a one-to-one
// conversation, nicknamed "f<id>".
struct SmallWorld {
  int64_t me = 1001;
  std::vector<int64_t> friends = {2001, 2002, 2003};
};

// The engine in a process of its own (at noon in Shanghai unless told otherwise) over a simulated host with
// a small world; every toast of the engine is recorded. Configurations are added with the feature off, so
// adding one starts nothing; `enable` turns the feature on.
struct SimulatedEngine {
  explicit SimulatedEngine(platform::ProcessOptions options = shanghaiAt(2027, 3, 10, 12, 0, 0),
                           SmallWorld world = {})
      : me(world.me), process(options), manager(start(host, world)) {
    manager.setToastSink([this](TalvoToastKind, const std::string& text) { toasts.push_back(text); });
    if (options.executor == platform::ProcessOptions::ExecutorKind::Simulated) sim().runDueTasks();
  }

  // Sets up the world in `host` and starts the engine of the current process over it.
  static TalvoManager& start(simhost::SimHost& host, const SmallWorld& world = {}) {
    host.world().account().userId = world.me;
    for (int64_t peer : world.friends) {
      simhost::Friend f;
      f.userId = peer;
      f.nickname = "f" + std::to_string(peer);
      host.world().addFriend(f);
      host.world().conversationWith(peer);
    }
    return TalvoManager::shared();
  }

  dispatch::SimulatedExecutor& sim() { return process.simulated(); }
  double now() { return foundation::now().secondsSince1970; }
  std::string userIdFor(int64_t peer) const { return std::to_string(me) + ":" + std::to_string(peer); }

  // An enabled configuration for the chat with `peer` (named "f<peer>"), added to the list; the image
  // modes get a small JPEG of their own.
  TalvoConfigRef add(int64_t peer, int64_t mode = TalvoPayloadModeText, const char* message = "早安") {
    std::string uid = userIdFor(peer);
    TalvoConfigRef c = TalvoConfig::configWithUserId(uid, "f" + std::to_string(peer), message, true);
    c->setPayloadMode(mode);
    if (mode != TalvoPayloadModeText) {
      std::optional<objc::Data> jpeg = uikit::UIImageJPEGRepresentation(
          *uikit::UIImage::filled(8, 6, *uikit::UIColor::rgb255(200, 40, 40 + peer % 50)), 0.9);
      std::string name;
      if (jpeg && manager.images().saveImageData(*jpeg, uid, &name)) c->setImageRelativePath(name);
    }
    manager.configs().addTalvoConfig(c);
    return c;
  }

  // The feature on; the progress and all-sent toasts as told.
  void enable(bool toastsOn = false) {
    TalvoSettingsStore& store = TalvoSettingsStore::sharedStore();
    store.setBool(true, TalvoSettingsKeyEnableTalvo);
    store.setBool(toastsOn, TalvoSettingsKeyToastEnabled);
    store.setBool(toastsOn, TalvoSettingsKeyAllSentToastEnabled);
  }

  const std::deque<simhost::Message>& messagesWith(int64_t peer) {
    return host.world().conversationWith(peer).messages;
  }
  // Own messages of `type` with `peer`.
  size_t count(int64_t peer, simhost::MessageType type) {
    size_t n = 0;
    for (const simhost::Message& m : messagesWith(peer)) n += m.type == type && m.sender == me;
    return n;
  }
  // The wall-clock times (relative to `start`) at which messages arrived with `peer`.
  std::vector<double> arrivals(int64_t peer, double start) {
    std::vector<double> times;
    for (const simhost::Message& m : messagesWith(peer)) times.push_back(m.time - start);
    return times;
  }
  // How often code ran off its queue in this process (tests expect none).
  size_t offQueueCount() { return process.executor().offQueueCount(); }

  int64_t me;
  platform::Process process;
  simhost::SimHost host;
  TalvoManager& manager;
  std::vector<std::string> toasts;
};

}  // namespace engine_testing
