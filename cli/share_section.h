// The scenario's share sections: the feed's videos with their comments ("videos"), and how the host's share
// sender answers ("host.shareSender"). Both apply to every launch, before the plugin loads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/objc/value.h"

namespace simhost {
class SimHost;
}  // namespace simhost

namespace cli {

struct ScenarioComment {
  std::string id;
  std::string text;
};

struct ScenarioVideo {
  std::string id;
  std::string author;
  std::string description;
  std::vector<ScenarioComment> comments;
};

struct ScenarioShareSender {
  std::string answer = "now";  // "now", "late" or "never"
  double lateSeconds = 0;
  bool refuseAll = false;
  std::vector<int64_t> refuse;  // friends whose chat takes no share
};

struct ScenarioShares {
  std::vector<ScenarioVideo> videos;
  ScenarioShareSender sender;
};

// Readers of the sections; they throw BadField naming the path.
std::vector<ScenarioVideo> readVideos(const objc::Value& v, const std::string& path);
ScenarioShareSender readShareSender(const objc::Value& v, const std::string& path);

// Adds the videos to the host's feed and gives its share sender the faults.
void applyShares(simhost::SimHost& host, const ScenarioShares& shares);

}  // namespace cli
