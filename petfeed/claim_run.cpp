// The loop that claims for a list of friends one after the other.
#include "petfeed/batch_loop.h"
#include "petfeed/pet_feed_log.h"
#include "petfeed/pet_feed_service.h"
#include "platform/foundation/string_format.h"

namespace tl::petfeed {

namespace {

// Follows each run whether it succeeded or not, the last one too, where it delays the summary.
constexpr double kBetweenClaimsSeconds = 0.3;

}  // namespace

struct PetFeedService::ClaimLoop : BatchLoop {};

// Blocks its caller for the whole prefetch, which itself waits for a block on the main queue;
// called from there, that wait could just time out.
void PetFeedService::claimCandidatesWithPrefetch(objc::Array targets, std::string source,
                                                 RunCompletion done) {
  auto loop = std::make_shared<ClaimLoop>();
  // The prefetch reads the targets, so they move into the loop after it.
  loop->completion = beginBatchPrefetch(targets, std::move(done));
  loop->targets = std::move(targets);
  loop->source = std::move(source);
  tryClaimCandidates(loop);
}

void PetFeedService::tryClaimCandidates(std::shared_ptr<ClaimLoop> loop) {
  std::optional<PetFeedTarget> target = loop->nextTarget();
  if (!target) {
    // With 2 successes and 1 failure the text is "已为 2 位好友领取奖励，1 位失败", and one success is enough
    // for the batch to count as successful.
    int64_t ok = loop->successCount, failed = loop->failCount;
    std::string message = ok == 0 && failed == 0 ? "没有可领取奖励的好友"
                          : ok >= 1 && failed >= 1
                              ? foundation::formatv("已为 %ld 位好友领取奖励，%ld 位失败", ok, failed)
                          : ok >= 1 ? foundation::formatv("已为 %ld 位好友领取奖励", ok)
                                    : foundation::formatv("全部 %ld 位好友领奖失败", failed);
    dispatch::async(dispatch::mainQueue(), [loop, success = ok >= 1, message] {
      if (loop->completion) loop->completion(success, message);
    });
    return;
  }
  startRun(*target, loop->source, RunKind::ClaimOnly, [this, loop](bool success, std::string, bool) {
    ++(success ? loop->successCount : loop->failCount);
    // nextTarget leaves the index on the target it returned, so without this step the same friend
    // would run again.
    ++loop->index;
    dispatch::after(kBetweenClaimsSeconds, dispatch::mainQueue(), [this, loop] { tryClaimCandidates(loop); });
  });
}

}  // namespace tl::petfeed
