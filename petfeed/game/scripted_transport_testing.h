// A transport for the pet feed's tests: answers each request from a script by URL path, the way and on the
// thread the test chooses, and records every request with the queue it was started on.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "petfeed/game/game_transport.h"
#include "petfeed/game/pet_feed_context.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/url.h"

namespace petfeed_testing {

// How an answer comes back.
enum class Delivery {
  InsideTheCall,  // before post() returns
  HostThread,     // on the global queue, `delaySeconds` later
  MainQueue,      // on the main queue, `delaySeconds` later
  Never,
};

struct ScriptedAnswer {
  objc::Value payload;
  Delivery delivery = Delivery::InsideTheCall;
  double delaySeconds = 0;
};

struct RecordedRequest {
  tl::petfeed::GameRequest request;
  std::optional<tl::petfeed::PetFeedContext> context;
  bool startedOnMainThread = false;
  std::string path;  // the URL's path
};

class ScriptedTransport : public tl::petfeed::GameTransport {
 public:
  // Answers for a path, used in order; the last one stays for every later request. A path without a script
  // answers `fallback`.
  void script(const std::string& path, std::vector<ScriptedAnswer> answers) {
    scripts_[path] = {answers.begin(), answers.end()};
  }
  ScriptedAnswer fallback{objc::Value{{"code", 0}}};

  const std::vector<RecordedRequest>& requests() const { return requests_; }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const RecordedRequest& r : requests_) out.push_back(r.path);
    return out;
  }

  void post(const tl::petfeed::GameRequest& request, const tl::petfeed::PetFeedContext* context,
            Completion done) override {
    RecordedRequest record{request, context ? std::optional(*context) : std::nullopt,
                           dispatch::isMainThread(), ""};
    if (auto url = foundation::parseUrl(request.url)) record.path = url->path;
    requests_.push_back(record);
    ScriptedAnswer answer = fallback;
    auto it = scripts_.find(record.path);
    if (it != scripts_.end() && !it->second.empty()) {
      answer = it->second.front();
      if (it->second.size() > 1) it->second.pop_front();
    }
    switch (answer.delivery) {
      case Delivery::InsideTheCall:
        done(answer.payload);
        break;
      case Delivery::HostThread:
        dispatch::after(answer.delaySeconds, dispatch::globalQueue(),
                        [done, answer] { done(answer.payload); });
        break;
      case Delivery::MainQueue:
        dispatch::after(answer.delaySeconds, dispatch::mainQueue(), [done, answer] { done(answer.payload); });
        break;
      case Delivery::Never:
        break;
    }
  }

 private:
  std::map<std::string, std::deque<ScriptedAnswer>> scripts_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace petfeed_testing
