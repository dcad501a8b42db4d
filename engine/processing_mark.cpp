/*
 * Sets, reads and clears one boolean per key in the store, with a nullable store pointer telling
 * whether this object still has to clear it.
 */
#include "engine/processing_mark.h"

#include <utility>

#include "store/settings_keys.h"
#include "store/settings_store.h"

ProcessingMark::ProcessingMark(TalvoSettingsStore& store, std::string key)
    : store_(&store), key_(std::move(key)) {}

// The source loses its store pointer, so its destructor clears nothing. Without that, the
// temporary returned by take() would clear the mark straight away.
ProcessingMark::ProcessingMark(ProcessingMark&& other) noexcept
    : store_(std::exchange(other.store_, nullptr)), key_(std::move(other.key_)) {}

std::optional<ProcessingMark> ProcessingMark::take(TalvoSettingsStore& store, std::string key) {
  if (isSet(store, key)) return std::nullopt;
  store.setBoolForBucket(true, TalvoSettingsBucketTemplateProcessing, key);
  return ProcessingMark(store, std::move(key));
}

bool ProcessingMark::isSet(TalvoSettingsStore& store, const std::string& key) {
  return store.boolForBucket(TalvoSettingsBucketTemplateProcessing, key);
}

void ProcessingMark::clear() {
  // The pointer is emptied before the write, so a later clear() or the destructor does nothing.
  if (TalvoSettingsStore* store = std::exchange(store_, nullptr))
    store->setBoolForBucket(false, TalvoSettingsBucketTemplateProcessing, key_);
}
