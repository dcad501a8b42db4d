// Resolving and sending one video to a share group of 500 members: the plugin's own work per send, with the
// simulated host answering at once.
#include <benchmark/benchmark.h>

#include "engine/engine_testing.h"
#include "platform/dispatch/simulated_executor.h"
#include "platform/objc/kvc.h"
#include "platform/objc/runtime.h"
#include "platform/process.h"
#include "sharegroups/share_capture.h"
#include "sharegroups/share_group.h"
#include "sharegroups/share_group_sender.h"
#include "simhost/sim_host.h"

namespace {

// Only the loop is timed; the host, the members and the captured video are set up once and reused
// by each send.
void BM_SendVideoToGroupOf500(benchmark::State& state) {
  platform::Process process(engine_testing::shanghaiAt(2027, 3, 10, 12, 0, 0));
  simhost::SimHost host;
  host.world().account().userId = 1001;
  objc::Array members;
  // Uids 2001 to 2500 enter both the host's world and the member list.
  for (int64_t peer = 2001; peer < 2001 + 500; ++peer) {
    host.world().conversationWith(peer);
    members.push_back(objc::Value(objc::Dictionary{{"uid", objc::Value(std::to_string(peer))},
                                                   {"displayName", objc::Value("friend")}}));
  }
  auto group = std::make_shared<ShareGroup>("g", "everyone", std::move(members), 0);
  objc::Value video = host.shares().addVideo("v1", "author", "video");
  objc::Value context = objc::send(objc::send(objc::getClass("AWEShareContext"), "alloc"), "init");
  objc::setValueForKey(context, "aweme", video);
  // The send takes no video argument, so the capture has to come before the loop.
  ShareCapture::shared().captureCurrentShareContext(context);
  long reached = 0;
  for (auto _ : state) {
    ShareGroupSender::shared().sendCurrentVideoToGroup(
        group, std::nullopt, [&](bool, long count, const std::optional<std::string>&) { reached = count; });
    // Runs the tasks now due on the simulated executor inside the timed loop, so their cost counts
    // as part of the send.
    process.simulated().runDueTasks();
  }
  // The callback overwrites the count each time, so this looks at the last send only.
  if (reached != 500) state.SkipWithError("not every member was reached");
}
BENCHMARK(BM_SendVideoToGroupOf500)->Unit(benchmark::kMillisecond);

}  // namespace
