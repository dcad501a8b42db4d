// The pet feed's stored choices: the feed targets ("petFeedPreferredFriends"), the per-friend records
// ("petFeedFriendConfigs"), the global frequency mode and after-feed message, and the one-time removal of two
// retired per-friend keys. Every reader reads the settings store afresh and keeps no copy; a value of the
// wrong kind reads as missing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/objc/value.h"

class TalvoSettingsStore;

namespace tl::petfeed {

inline constexpr std::string_view kPetFeedModeDaily = "daily";
inline constexpr std::string_view kPetFeedModePerLaunch = "per_launch";

// What a run needs of one feed target.
struct PetFeedTarget {
  std::string uid;
  std::string displayName;  // the stored name (possibly empty) when it is a text, else the uid
  std::optional<std::string> preferredShortId;
  std::optional<std::string> preferredConversationId;
};

// Reads one stored target: nothing for a non-dictionary or a target without a uid ("uid" a non-empty text, or
// a number as its decimal text).
std::optional<PetFeedTarget> readFeedTarget(const objc::Value& target);

class PetFeedSettings {
 public:
  explicit PetFeedSettings(TalvoSettingsStore& store) : store_(store) {}

  // The enabled targets in stored order, each a copy of the stored dictionary with "uid" as text.
  objc::Array preferredFeedTargets();
  // The friend's record; nil for an empty uid, no record dictionary, or a value that is not a dictionary.
  objc::Value friendFoodConfigForPeerUid(std::string_view uid);
  // The stored global mode when a non-empty text (returned as stored, even when it is neither mode), else
  // "daily".
  std::string petFeedFrequencyMode();
  // The friend's "frequency_mode" when it is one of the two modes, else the global mode.
  std::string effectiveFrequencyModeForPeerUid(std::string_view uid);
  bool effectiveAllowPaidForPeerUid(std::string_view uid);
  bool effectiveClaimOnRelaunchForPeerUid(std::string_view uid);
  // The text to send after a successful feed of this friend, trimmed; nothing for none.
  std::optional<std::string> afterFeedMessageForPeerUid(std::string_view uid);
  // The food option records a run tries: the friend's own, else the global one (nil for none).
  objc::Value primaryFoodRecordForPeerUid(std::string_view uid);
  objc::Value backupFoodRecordForPeerUid(std::string_view uid);
  // Removes "allow_paid" and "claim_on_relaunch" from every record, once per installation.
  void migratePetFeedModeExtraDefaultsIfNeeded();

 private:
  objc::Value foodRecord(std::string_view uid, std::string_view friendKey, std::string_view globalKey);

  TalvoSettingsStore& store_;
};

}  // namespace tl::petfeed
