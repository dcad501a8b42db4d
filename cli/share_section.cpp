/*
 * Turns the scenario's share sections into plain structs and later loads them into a simulated
 * host. The readers check shape, ranges and duplicate ids, and fail with the path of the offending
 * field. applyShares does no checking of its own, so it relies on structs that came through the
 * readers or kept their defaults.
 */
#include "cli/share_section.h"

#include <set>

#include "cli/scenario_fields.h"
#include "simhost/sim_host.h"

namespace cli {

using objc::Value;

namespace {

// A missing field and an empty one get different messages. The dereference after the first check
// depends on fail not returning.
std::string requiredString(const objc::Dictionary& d, const std::string& path, std::string_view key) {
  const Value* v = field(d, key);
  if (!v) fail(path + "." + std::string(key), "missing");
  std::string s = string(*v, path + "." + std::string(key));
  if (s.empty()) fail(path + "." + std::string(key), "expected a non-empty string");
  return s;
}

// Absence gives an empty string, but a field that is present with the wrong type still fails.
std::string optionalString(const objc::Dictionary& d, const std::string& path, std::string_view key) {
  const Value* v = field(d, key);
  return v ? string(*v, path + "." + std::string(key)) : std::string();
}

}  // namespace

std::vector<ScenarioVideo> readVideos(const Value& v, const std::string& path) {
  std::vector<ScenarioVideo> out;
  std::set<std::string> videoIds;
  // Declared outside the video loop, so a comment id must be unique across all videos, not just
  // within its own. The long-press step depends on this, because it looks up the video from the
  // comment id alone.
  std::set<std::string> commentIds;
  const objc::Array& videos = array(v, path);
  for (size_t i = 0; i < videos.size(); ++i) {
    std::string at = itemPath(path, i);
    const objc::Dictionary& d = object(videos[i], at);
    onlyKeys(d, at, {"id", "author", "description", "comments"});
    ScenarioVideo video;
    video.id = requiredString(d, at, "id");
    if (!videoIds.insert(video.id).second) fail(at + ".id", inQuotes(video.id) + " is given twice");
    video.author = optionalString(d, at, "author");
    video.description = optionalString(d, at, "description");
    if (const Value* c = field(d, "comments")) {
      const objc::Array& comments = array(*c, at + ".comments");
      for (size_t j = 0; j < comments.size(); ++j) {
        std::string cat = itemPath(at + ".comments", j);
        const objc::Dictionary& cd = object(comments[j], cat);
        onlyKeys(cd, cat, {"id", "text"});
        // Braced initialisation evaluates left to right, so a bad id is reported before a bad
        // text.
        ScenarioComment comment{requiredString(cd, cat, "id"), optionalString(cd, cat, "text")};
        if (!commentIds.insert(comment.id).second)
          fail(cat + ".id", inQuotes(comment.id) + " is given twice");
        video.comments.push_back(std::move(comment));
      }
    }
    out.push_back(std::move(video));
  }
  return out;
}

ScenarioShareSender readShareSender(const Value& v, const std::string& path) {
  const objc::Dictionary& d = object(v, path);
  onlyKeys(d, path, {"answer", "lateSeconds", "refuseAll", "refuse"});
  ScenarioShareSender out;
  if (const Value* x = field(d, "answer")) {
    out.answer = string(*x, path + ".answer");
    // Checked only when given; otherwise the struct's default "now" stands.
    if (out.answer != "now" && out.answer != "late" && out.answer != "never")
      fail(path + ".answer", "expected \"now\", \"late\" or \"never\"");
  }
  if (const Value* x = field(d, "lateSeconds")) {
    out.lateSeconds = number(*x, path + ".lateSeconds");
    // Written as a negated range so that NaN, which fails both comparisons, is rejected too.
    if (!(out.lateSeconds >= 0 && out.lateSeconds <= 3600))
      fail(path + ".lateSeconds", "expected seconds from 0 to 3600");
  }
  if (const Value* x = field(d, "refuseAll")) out.refuseAll = boolean(*x, path + ".refuseAll");
  if (const Value* x = field(d, "refuse")) {
    const objc::Array& uids = array(*x, path + ".refuse");
    // Each uid must be an integer of at least 1; a quoted "2001" fails with its index, as in
    // refuse[0].
    for (size_t i = 0; i < uids.size(); ++i)
      out.refuse.push_back(integer(uids[i], itemPath(path + ".refuse", i), 1));
  }
  return out;
}

void applyShares(simhost::SimHost& host, const ScenarioShares& shares) {
  for (const ScenarioVideo& video : shares.videos) {
    // The video is added before its comments, since each comment refers to it by id.
    host.shares().addVideo(video.id, video.author, video.description);
    for (const ScenarioComment& c : video.comments) host.shares().addComment(video.id, c.id, c.text);
  }
  // Conversation ids are built from both users, so the host's account must be in place before this
  // runs.
  int64_t me = host.world().account().userId;
  host.shares().faults().change([&](simhost::ShareFaults& f) {
    // Any other text falls through to Immediate, which is exact only because readShareSender
    // admits just three words.
    f.answerMode = shares.sender.answer == "late"    ? simhost::ShareAnswerMode::Late
                   : shares.sender.answer == "never" ? simhost::ShareAnswerMode::Never
                                                     : simhost::ShareAnswerMode::Immediate;
    f.lateSeconds = shares.sender.lateSeconds;
    f.refuseAll = shares.sender.refuseAll;
    // Refusals are inserted beside those already present; nothing is cleared first.
    for (int64_t uid : shares.sender.refuse)
      f.refusedConversations.insert(simhost::World::conversationId(me, uid));
  });
}

}  // namespace cli
