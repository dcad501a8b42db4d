// ConfigList: the ordered list of message configurations, kept in memory and stored whole, after every
// change, as a keyed archive (NSKeyedArchiver format) under "configsArchivedData" in the settings store.
//
// The archive is decoded with secure coding: only TalvoConfig and the Foundation value classes. Stored data
// that does not decode into a list of configurations is never dropped: it is copied, unchanged, under
// "configsArchivedDataDamaged" (or the first free "configsArchivedDataDamaged<n>" when that already holds
// other data) and logged before anything can overwrite it.
//
// Two operations belong to other parts of the engine and reach them through seams the owner connects:
// clearing a configuration's image sent marks, and scheduling a send to a newly added configuration.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/talvo_config.h"
#include "store/settings_store.h"

// Where undecodable configuration data is kept aside.
inline constexpr std::string_view TalvoSettingsKeyConfigsArchivedDataDamaged = "configsArchivedDataDamaged";

class ConfigList {
 public:
  using ConfigHandler = std::function<void(const TalvoConfigRef&)>;

  // Registers the archive class "TalvoConfig" with the process's class registry. Does not load.
  explicit ConfigList(TalvoSettingsStore& store);

  // tl_clearImageSentMarksForConfig: of the sent marks.
  void setClearImageSentMarksHandler(ConfigHandler handler);
  // tl_scheduleSendForPendingConfigIfNeeded: of the scheduler.
  void setScheduleSendHandler(ConfigHandler handler);
  // Runs the image-marks seam for `config` (nothing when it is not connected).
  void clearImageSentMarksForConfig(const TalvoConfigRef& config) const;

  // Upsert by exact userId: a configuration with the same userId is replaced in its place (clearing the
  // image sent marks of both when the image names differ); a new one is appended and offered to the
  // scheduler. Saves either way. Null, or a nil userId, is ignored.
  void addTalvoConfig(const TalvoConfigRef& config);
  // The same, except that a new configuration is not offered to the scheduler: the caller offers it (a
  // group added together is offered as one staggered group).
  void addTalvoConfigWithoutScheduling(const TalvoConfigRef& config);
  // Removes the last entry whose userId equals `userId` exactly, then saves (also when none matched). Nil
  // does nothing.
  void removeTalvoConfigForUserId(const std::optional<std::string>& userId);
  // The whole list replaced by `configs` (in their order; a later one with the userId of an earlier one
  // takes its place, as addTalvoConfig would; one without a userId is dropped), stored together with
  // `alongside` as one change of the settings file. When the list cannot be archived or the store refuses
  // a value, nothing changes, in memory or on disk, and the answer is false. Nothing is offered to the
  // scheduler: the caller offers what it added.
  bool replaceAllConfigs(const std::vector<TalvoConfigRef>& configs, const SettingsChanges& alongside = {});
  // A snapshot of the list (later changes to the list do not show in it).
  std::vector<TalvoConfigRef> getAllConfigs() const;
  void clearAllConfigs();

  // Reads the stored archive into the list (empty when there is none or it does not decode).
  void loadConfigs();
  // Archives the whole list into the settings store; a configuration that cannot be archived is left out
  // (and logged) rather than keeping the others from being saved.
  void saveConfigs();

  // The keyed archive of `configs` (an array of TalvoConfig), or nothing when archiving fails.
  static std::optional<objc::Data> archive(const std::vector<TalvoConfigRef>& configs);
  // The configurations an archive holds, or nothing when it does not decode to an array of them. Elements
  // that are not configurations are dropped and reported through `droppedOut`.
  static std::optional<std::vector<TalvoConfigRef>> unarchive(const objc::Data& data,
                                                              size_t* droppedOut = nullptr);

 private:
  void add(const TalvoConfigRef& config, bool offerToScheduler);
  // Keeps undecodable data aside under the damaged-data key; answers the key used.
  std::string keepDamagedData(const objc::Data& data, const std::string& reason);
  // The archive of those of `configs` that archive alone (`configs` becomes them); nothing when none was left
  // out or the rest still fails.
  static std::optional<objc::Data> archiveLeavingOutWhatCannotBe(std::vector<TalvoConfigRef>& configs);

  TalvoSettingsStore& store_;
  mutable std::mutex mutex_;  // guards configs_ and the handlers
  std::vector<TalvoConfigRef> configs_;
  ConfigHandler clearImageSentMarks_;
  ConfigHandler scheduleSend_;
};
