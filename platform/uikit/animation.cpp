/*
 * Turns an animation request into a stored record plus a fixed sequence of calls. The two animate
 * overloads and animateSpring fill an AnimationRecord and pass it to run, which stamps the start
 * time, stores the record, calls the hook, runs the block and schedules the completion. Records
 * and hook live in one AnimationLog per process, and its mutex guards both.
 */
#include "platform/uikit/animation.h"

#include <mutex>

#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/executor.h"
#include "platform/process.h"

namespace uikit {
namespace {

struct AnimationLog {
  std::mutex mutex;
  std::vector<AnimationRecord> records;
  std::function<void(const AnimationRecord&)> hook;
};

AnimationLog& log() {
  return platform::Process::current().singleton<AnimationLog>(
      [] { return std::make_unique<AnimationLog>(); });
}

void run(AnimationRecord record, const AnimationsBlock& animations, CompletionBlock completion) {
  AnimationLog& l = log();
  record.startTime = platform::Process::current().executor().timerNow();
  std::function<void(const AnimationRecord&)> hook;
  {
    // The lock covers just the append and a copy of the hook. Both hook and block run after it is
    // released, so they can start another animation or read the records without locking this mutex
    // twice.
    std::lock_guard lock(l.mutex);
    l.records.push_back(record);
    hook = l.hook;
  }
  if (hook) hook(record);
  if (animations) animations();
  if (!completion) return;
  // With delay 0.1 and duration 0.3 the completion is due 0.4 after this call. Two zeros still go
  // through dispatch::after.
  dispatch::after(record.delay + record.duration, dispatch::mainQueue(),
                  [completion = std::move(completion)] { completion(true); });
}

}  // namespace

void animate(double duration, AnimationsBlock animations, CompletionBlock completion) {
  animate(duration, 0, 0, std::move(animations), std::move(completion));
}

void animate(double duration, double delay, unsigned options, AnimationsBlock animations,
             CompletionBlock completion) {
  AnimationRecord record;
  record.duration = duration;
  record.delay = delay;
  record.options = options;
  run(record, animations, std::move(completion));
}

void animateSpring(double duration, double delay, double damping, double velocity, unsigned options,
                   AnimationsBlock animations, CompletionBlock completion) {
  AnimationRecord record;
  record.kind = AnimationRecord::Kind::Spring;
  record.duration = duration;
  record.delay = delay;
  record.damping = damping;
  record.velocity = velocity;
  record.options = options;
  run(record, animations, std::move(completion));
}

std::vector<AnimationRecord> recordedAnimations() {
  AnimationLog& l = log();
  std::lock_guard lock(l.mutex);
  return l.records;
}

void setBeforeAnimationsHook(std::function<void(const AnimationRecord&)> hook) {
  AnimationLog& l = log();
  std::lock_guard lock(l.mutex);
  l.hook = std::move(hook);
}

}  // namespace uikit
