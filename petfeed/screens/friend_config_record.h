// One feed target's per-friend record ("petFeedFriendConfigs"[uid]) as the pet-feed screens read and change
// it: every change reads the stored dictionary afresh, changes the one record and stores the dictionary
// whole, so no screen keeps a copy that could overwrite another's change.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/objc/value.h"

class TalvoSettingsStore;

namespace tl::petfeed {

// Whether the value is what a stored NSNumber reads as (a number or a boolean).
bool isStoredNumber(const objc::Value& value);
// The friend's stored record when it is a dictionary, else nil (also for an empty uid).
objc::Value friendConfigRecord(TalvoSettingsStore& store, std::string_view uid);

// Changes the friend's record through `change` and stores it: a missing record (or one that is no
// dictionary) starts empty, and "enabled" becomes YES when it is not a number. Nothing for an empty uid.
void updateFriendConfigRecord(TalvoSettingsStore& store, std::string_view uid,
                              const std::function<void(objc::Dictionary&)>& change);

}  // namespace tl::petfeed
