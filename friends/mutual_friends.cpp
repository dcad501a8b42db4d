/*
 * Keeps one friends service per process and ties it to the engine. The engine's creation hook and
 * `shared` both end in `sharedFor`, so whichever comes first constructs the service and the other
 * finds it.
 */
#include "friends/mutual_friends.h"

#include "platform/process.h"
#include "ui/toast.h"

namespace {
constexpr std::string_view kEngineHookName = "mutualFriends";
}  // namespace

MutualFriends& MutualFriends::sharedFor(TalvoManager& engine) {
  return platform::Process::current().singleton<MutualFriends>(
      [&engine] { return std::make_unique<MutualFriends>(engine); });
}

MutualFriends& MutualFriends::shared() {
  // The engine first: its creation may make this service (registerWithEngine), which must not wait for
  // itself.
  TalvoManager& engine = TalvoManager::shared();
  return sharedFor(engine);
}

void MutualFriends::registerWithEngine() {
  // Uses the engine handed to the hook, because `shared` would ask for the engine that is still
  // being created.
  TalvoManager::registerCreationHook(std::string(kEngineHookName),
                                     [](TalvoManager& engine) { sharedFor(engine).startPendingDataTimer(); });
}

// `bulkAdd_` receives `directory_`, and `pending_` receives `bulkAdd_`, so the members must stay
// declared in this order.
MutualFriends::MutualFriends(TalvoManager& engine)
    : directory_(engine.users(), engine.configs()),
      bulkAdd_(engine.store(), engine.users(), engine.configs(), directory_, engine.scheduler()),
      pending_(engine.store(), bulkAdd_) {
  pending_.setToastSink([](TalvoToastKind kind, const std::string& text) {
    if (kind == TalvoToastKind::Success) {
      TalvoToast::showSuccessToastWithMessage(text);
    } else {
      TalvoToast::showErrorToastWithMessage(text);
    }
  });
}
