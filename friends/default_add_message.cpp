/*
 * Reads and writes the default message for added friends, using one blank test in both directions.
 * Blank text is refused on writing, and a blank value that is stored all the same still reads as
 * the built-in message.
 */
#include "friends/default_add_message.h"

#include "platform/foundation/ns_string.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"

bool TLIsNonBlankText(const std::optional<std::string>& text) {
  return text && !foundation::trimWhitespaceAndNewlines(*text).empty();
}

std::string TLDefaultAddMessage(TalvoSettingsStore& store) {
  std::optional<std::string> stored = store.stringForKey(TalvoSettingsKeyMutualFriendsDefaultMessage);
  return TLIsNonBlankText(stored) ? *stored : std::string(TalvoSettingsDefaultMutualFriendsMessage);
}

bool TLSetDefaultAddMessage(TalvoSettingsStore& store, const std::optional<std::string>& message) {
  if (!TLIsNonBlankText(message)) return false;
  store.setString(message, TalvoSettingsKeyMutualFriendsDefaultMessage);
  return true;
}
