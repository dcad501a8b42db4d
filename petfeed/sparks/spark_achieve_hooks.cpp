/*
 * Copies the achievement answers the host receives into the shared service's spark cache. The
 * fetch has no answer yet when it is called, so its completion is wrapped; the handler already has
 * the answer as its first argument. Only the plugin's own work is guarded, and the host's
 * implementation is called after it, outside the guard.
 */
#include "petfeed/sparks/spark_achieve_hooks.h"

#include "host/host_access.h"
#include "petfeed/pet_feed_service.h"
#include "petfeed/sparks/spark_achieve_cache.h"
#include "platform/objc/guarded.h"

using tl::petfeed::PetFeedService;

objc::Value TLHookedFetchAchieveServerData(const tl::host::HookSlot& previous, const objc::Value& self,
                                           objc::Sel cmd, objc::Args& args) {
  objc::guarded([&] {
    if (args.size() < 3) return;
    // Read and held now, because the fetcher is captured only weakly and may be gone when the
    // answer arrives.
    objc::Value kept = tl::host::valueForKeyOrNil(self, "con");
    objc::WeakRef fetcher(self);
    objc::Value post = args[2];
    args[2] = objc::Value(objc::Block([kept, fetcher, post](const objc::Array& answerArgs) -> objc::Value {
      objc::Value answer = answerArgs.empty() ? objc::Value() : answerArgs[0];
      objc::guarded([&] {
        objc::Value conversation = kept.isNil() ? tl::host::valueForKeyOrNil(fetcher.lock(), "con") : kept;
        PetFeedService::shared().sparkCache().cacheSparkAchieveFetcherResponse(
            answer, conversation, tl::petfeed::conversationShortIdFromAchieveResponse(answer));
      });
      // The host may pass no completion, so it is called only if it is a block.
      if (post.asBlock()) return post.call(answerArgs);
      return {};
    }));
  });
  return previous.callPrevious(self, cmd, args);
}

objc::Value TLHookedHandleAchieveServerDataResponse(const tl::host::HookSlot& previous,
                                                    const objc::Value& self, objc::Sel cmd,
                                                    objc::Args& args) {
  objc::guarded([&] {
    objc::Value answer = args.empty() ? objc::Value() : args[0];
    PetFeedService::shared().sparkCache().cacheSparkAchieveFetcherResponse(
        answer, objc::Value(), tl::petfeed::conversationShortIdFromAchieveResponse(answer));
  });
  return previous.callPrevious(self, cmd, args);
}
