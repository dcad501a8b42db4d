// One friend's run on the pet-feed work queue: the feed run, which feeds the friend's pet once when the game
// and the local memory allow it and otherwise claims what the game offers, or the claim-only run. A run is
// built from the parts it uses, given the friend's context, and ends exactly once: its record is written,
// then its report goes to the main queue. A run is never seen by another; every request blocks the caller's
// thread (up to 8 s each), so a run is never started on the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "petfeed/game/pet_feed_context.h"
#include "petfeed/records/feed_records.h"
#include "petfeed/run/after_feed_rewards.h"
#include "petfeed/run/food_catalogue.h"
#include "platform/objc/value.h"

namespace tl::petfeed {

class FeedWindows;
class PetFeedSettings;
class PetGameApi;

enum class RunKind { Feed, ClaimOnly };

// The food to feed the friend from a preflight's data (the friend's primary, its backup, else the cheapest),
// and the food to retry with after `excludingFoodId` was refused; sparks may pay only where the friend allows
// it.
std::optional<PetFeedFoodChoice> selectFoodFromPreflightData(PetFeedSettings& settings,
                                                             const objc::Value& data,
                                                             const std::string& peerUid);
std::optional<PetFeedFoodChoice> backupFoodChoiceFromPreflightData(PetFeedSettings& settings,
                                                                   const objc::Value& data,
                                                                   const std::string& peerUid,
                                                                   int64_t excludingFoodId);

class FeedRun {
 public:
  struct Parts {
    PetGameApi& api;
    FeedWindows& windows;
    AfterFeedRewards& rewards;
    PetFeedSettings& settings;
    FeedRecords& records;
  };
  // The run's report: its outcome, and whether its own record says it fed.
  using Done = std::function<void(bool success, std::string message, bool actualFeed)>;

  // `record` names the friend, the trigger source and whether the run is a claim-only one.
  FeedRun(Parts parts, FeedRunRecordContext record, Done done);

  // The trigger source the record carries, until the run ends.
  void setTriggerSource(std::string source) { record_.triggerSource = std::move(source); }

  // The feed run for the friend of `context`; ends the run unless a part raised.
  void feed(PetFeedContext context);
  // Only claims what the game offers the friend of `context` (no feed); ends the run unless a part raised.
  void claim(PetFeedContext context);

  // The run's one ending: its record, then its report on the main queue. Later calls do nothing.
  void end(bool success, const std::string& message,
           const std::optional<std::string>& foodName = std::nullopt);
  bool ended() const { return ended_; }

 private:
  using Step = void (FeedRun::*)();

  void begin(PetFeedContext context);
  // The feed run's steps in order; each ends the run or leaves what the next one needs.
  void policy();
  void ourWindowPerHome();
  void preflight();
  void staleWindow();
  void preflightAnswer();
  void ourWindowPerPreflight();
  void chooseFood();
  void submit();
  void paidResubmit();
  void backupFood();
  void outcome();
  // The outcome's endings by the final code.
  void fed();
  void refused();
  void eating();
  // Takes a later submit answer in place of the current one (its message only when it has one).
  void takeSubmitAnswer(const objc::Value& answer);
  void claimOnly(const objc::Value& primary, const objc::Value& fallback, const std::string& reason,
                 ClaimReason shown = ClaimReason::InPlaceOfWindow);
  // Marks the friend fed today by the local policy; the flag is written with the run's record, as one change.
  void markFedByLocalPolicy(const std::optional<objc::Value>& preData = std::nullopt);

  Parts parts_;
  FeedRunRecordContext record_;
  Done done_;
  bool ended_ = false;
  std::optional<int64_t> sparksSpent_;  // set once the game accepted a feed
  bool fedTodayAtEnd_ = false;          // the fed-today flag goes with the record

  PetFeedContext context_;
  std::string name_;         // the friend's display name, else its uid
  std::string shortIdText_;  // the chat's short id for the texts, "?" without one
  bool allowPaid_ = false;
  bool localBlock_ = false;  // the local memory forbids feeding now
  objc::Value home_;         // the prewarm's data
  objc::Value prePayload_;   // the preflight's answer, and its data
  objc::Value pre_;
  bool freeChance_ = false;
  bool staleCleared_ = false;       // our remembered window was erased: the game showed none
  bool freeChanceRefused_ = false;  // the free submit was refused and the food went again paid
  PetFeedFoodChoice food_;
  std::string label_;
  objc::Value submit_;  // the latest submit answer, its code and its message
  int64_t code_ = 0;
  objc::Value message_;
};

// Writes the record of an ending with `success` and `message`, then reports it to `done` (may be empty) on
// the main queue; answers whether the record says it fed. Every run ends through it, and so does a batch that
// ends before any run.
// A run's report as a completion of (success, message) sees it.
FeedRun::Done reportTo(std::function<void(bool success, std::string message)> completion);

bool recordAndReport(FeedRecords& records, const FeedRunRecordContext& record, bool success,
                     const std::string& message, const std::optional<std::string>& foodName,
                     std::optional<int64_t> sparksSpent, FeedRun::Done done,
                     const FeedRecords::AlongsideChanges& alongside = {});

}  // namespace tl::petfeed
