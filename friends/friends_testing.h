// The world the friends tests start from: a process in Shanghai at noon whose host has the account 1001,
// and the engine with the mutual-friends service over it. Toasts of the hand-over are recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_testing.h"
#include "engine/talvo_manager.h"
#include "friends/mutual_friends.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/foundation/date_time.h"
#include "platform/foundation/notification_center.h"
#include "platform/process.h"
#include "simhost/sim_host.h"

namespace friends_testing {

inline constexpr int64_t kMe = 1001;

// A contact of the host: a mutual follow unless the statuses say otherwise.
inline simhost::Friend contact(int64_t uid, std::string nickname, int chatDays = 0, std::string alias = {}) {
  simhost::Friend f;
  f.userId = uid;
  f.nickname = std::move(nickname);
  f.remark = std::move(alias);
  f.mutualFollow = true;
  f.chatDays = chatDays;
  return f;
}

// Records each post of the named notifications as "<name>" or "<name> <count>" (its user info's count).
inline void recordNotifications(std::initializer_list<std::string_view> names,
                                std::vector<std::string>& notes) {
  for (std::string_view name : names) {
    foundation::NotificationCenter::defaultCenter().addObserver(
        std::string(name), nullptr, [&notes](const foundation::Notification& n) {
          auto count = n.userInfo.find("count");
          notes.push_back(n.name + (count != n.userInfo.end() ? " " + count->second.description() : ""));
        });
  }
}

struct Friends {
  Friends() : process(engine_testing::shanghaiAt(2027, 3, 10, 12, 0, 0)) {
    host.world().account().userId = kMe;
  }

  // Adds a friend with a one-to-one conversation the host knows.
  simhost::Friend& chattingFriend(simhost::Friend f) {
    host.world().conversationWith(f.userId);
    return host.world().addFriend(std::move(f));
  }

  // The service (and the engine), made on first use with the hand-over toasts recorded.
  MutualFriends& service() {
    MutualFriends& s = MutualFriends::shared();
    if (!recording) {
      recording = true;
      s.pendingSelection().setToastSink([this](TalvoToastKind kind, const std::string& text) {
        toasts.push_back((kind == TalvoToastKind::Success ? "success: " : "error: ") + text);
      });
    }
    return s;
  }

  dispatch::SimulatedExecutor& sim() { return process.simulated(); }
  double now() { return foundation::now().secondsSince1970; }

  platform::Process process;
  simhost::SimHost host;
  bool recording = false;
  std::vector<std::string> toasts;
};

}  // namespace friends_testing
