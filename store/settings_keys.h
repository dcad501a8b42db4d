// The keys and buckets of the settings file, shared by every subsystem that keeps state in
// TalvoSettingsStore, and the defaults their readers fall back on.
#pragma once

#include <string_view>

// The settings file: <Application Support>/TalvoSettingsFolderName/TalvoSettingsFileName.
inline constexpr std::string_view TalvoSettingsFolderName = "TalvoPlugin";
// Under another name the store would find no file and start empty, and migration could not refill
// it, since the old keys are removed after the first successful write. A damaged file is moved
// aside under this name plus ".unreadable-" and a timestamp, with "-1", "-2" and so on added if
// that is taken.
inline constexpr std::string_view TalvoSettingsFileName = "TalvoPlugin.settings.plist";

// Top-level keys.
inline constexpr std::string_view TalvoSettingsKeyEnableTalvo = "enableTalvo";
// Migrated from "TalvoConfigs" with its value unchanged, unless the file already holds this key: a
// value in the file wins over the old one.
inline constexpr std::string_view TalvoSettingsKeyConfigsArchivedData = "configsArchivedData";
inline constexpr std::string_view TalvoSettingsKeySentUserIds = "sentUserIds";
inline constexpr std::string_view TalvoSettingsKeyLastCheckDate = "lastCheckDate";
inline constexpr std::string_view TalvoSettingsKeySentTimestamps = "sentTimestamps";
// Migrated as a flag: the old value, whatever its kind, is stored as its boolean reading.
inline constexpr std::string_view TalvoSettingsKeyToastEnabled = "toastEnabled";
inline constexpr std::string_view TalvoSettingsKeyAllSentToastEnabled = "allSentToastEnabled";
inline constexpr std::string_view TalvoSettingsKeyNoSendTimes = "noSendTimes";
inline constexpr std::string_view TalvoSettingsKeyIDQueryKeyword = "idQueryKeyword";
inline constexpr std::string_view TalvoSettingsKeyAgreementAccepted = "agreementAccepted";
inline constexpr std::string_view TalvoSettingsKeyMyUserId = "myUserId";
// The old key is "PendingMutualFriends", so the two spellings differ by more than a prefix; the
// migration table pairs them by hand.
inline constexpr std::string_view TalvoSettingsKeyPendingMutualFriends = "pendingMutualFriendsData";
inline constexpr std::string_view TalvoSettingsKeyMutualFriendsDefaultMessage = "mutualFriendsDefaultMessage";
// Spelled the same in the user defaults and in the file, so migration copies the flag across under
// one name and then removes the old entry.
inline constexpr std::string_view TalvoSettingsKeyManagerProcessing = "TalvoManager_Processing";
// This key and those down to petFeedClaimOnRelaunch have no entry in the migration table, so they
// stay missing until something sets them.
inline constexpr std::string_view TalvoSettingsKeyMidnightAutoSendEnabled = "midnightAutoSendEnabled";
inline constexpr std::string_view TalvoSettingsKeyMidnightAutoSendDelaySeconds =
    "midnightAutoSendDelaySeconds";
inline constexpr std::string_view TalvoSettingsKeyShareGroups = "shareGroups";
inline constexpr std::string_view TalvoSettingsKeyShareGroupButtonEnabled = "shareGroupButtonEnabled";
inline constexpr std::string_view TalvoSettingsKeyPreferNativeLiquidGlass = "preferNativeLiquidGlass";
inline constexpr std::string_view TalvoSettingsKeyPetFeedPreferredFriend = "petFeedPreferredFriend";
// One letter away from the key above but a separate entry: the store does not keep the two in
// step.
inline constexpr std::string_view TalvoSettingsKeyPetFeedPreferredFriends = "petFeedPreferredFriends";
inline constexpr std::string_view TalvoSettingsKeyPetFeedEnabled = "petFeedEnabled";
inline constexpr std::string_view TalvoSettingsKeyPetFeedFrequencyMode = "petFeedFrequencyMode";
inline constexpr std::string_view TalvoSettingsKeyPetFeedPrimaryFood = "petFeedPrimaryFood";
inline constexpr std::string_view TalvoSettingsKeyPetFeedBackupFood = "petFeedBackupFood";
inline constexpr std::string_view TalvoSettingsKeyPetFeedFriendConfigs = "petFeedFriendConfigs";
inline constexpr std::string_view TalvoSettingsKeyPetFeedDefaultAfterFeedMsgEnabled =
    "petFeedDefaultAfterFeedMsgEnabled";
inline constexpr std::string_view TalvoSettingsKeyPetFeedDefaultAfterFeedMsg = "petFeedDefaultAfterFeedMsg";
inline constexpr std::string_view TalvoSettingsKeyPetFeedAllowPaid = "petFeedAllowPaid";
inline constexpr std::string_view TalvoSettingsKeyPetFeedToastEnabled = "petFeedToastEnabled";
inline constexpr std::string_view TalvoSettingsKeyPetFeedLastAutoRunDay = "petFeedLastAutoRunDay";
inline constexpr std::string_view TalvoSettingsKeyPetFeedClaimOnRelaunch = "petFeedClaimOnRelaunch";

// Buckets: top-level dictionaries whose inner keys map to flags or strings.
inline constexpr std::string_view TalvoSettingsBucketSentToday = "sentTodayFlags";
// Migration files old "verification_" keys here with the whole old key as inner key:
// "verification_7" becomes verificationFlags["verification_7"], prefix included.
inline constexpr std::string_view TalvoSettingsBucketVerification = "verificationFlags";
inline constexpr std::string_view TalvoSettingsBucketTemplateProcessing = "templateProcessingFlags";
// For string entries in a bucket, setting an empty text removes the inner key, whereas setString
// stores an empty text at top level.
inline constexpr std::string_view TalvoSettingsBucketImageCoverMD5 = "imageCoverMD5";
inline constexpr std::string_view TalvoSettingsBucketMessageMeta = "messageMeta";
// A missing inner flag reads as false, so clearing the bucket resets all its flags at once.
inline constexpr std::string_view TalvoSettingsBucketPetFeedToday = "petFeedTodayFlags";
inline constexpr std::string_view TalvoSettingsBucketPetFeedWindowExpiry = "petFeedWindowExpiry";

// What readers answer when a setting is missing (or, for the two texts, empty).
inline constexpr std::string_view TalvoSettingsDefaultIDQueryKeyword = "查询id";
// stringForKey returns a stored empty text as it is, so a reader has to test for empty as well as
// missing before using this.
inline constexpr std::string_view TalvoSettingsDefaultMutualFriendsMessage = "🔥";
inline constexpr std::string_view TalvoSettingsDefaultPetFeedFrequencyMode = "daily";
// boolForKey gives back the default passed to it for a missing key and also for a value with no
// boolean reading, such as an array.
inline constexpr bool TalvoSettingsDefaultShareGroupButtonEnabled = true;

// Keys the plugin keeps without a public name.
inline constexpr std::string_view kTalvoSettingsKeyPetFeedDisplayRecords = "pet_feed_display_records_v1";
// The suffix is part of the key: change it and a mark already saved is no longer found.
inline constexpr std::string_view kTalvoSettingsKeyPetFeedModeExtraDefaultsMigrated =
    "petFeedModeExtraDefaultsMigratedV4";
// Set once the settings held in the user defaults by earlier versions have been moved into the settings file.
inline constexpr std::string_view kTalvoSettingsKeyDidMigrateFromUserDefaults =
    "didMigrateFromUserDefaultsV1";
