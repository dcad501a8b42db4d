// The message that configurations added from picked friends receive, kept under
// "mutualFriendsDefaultMessage". A text of white space only counts as no message.
#pragma once

#include <optional>
#include <string>

class TalvoSettingsStore;

// The stored message, "🔥" when it is missing or blank.
std::string TLDefaultAddMessage(TalvoSettingsStore& store);
// Stores `message` as it stands; nothing, or a blank text, is ignored. Answers whether it was stored.
bool TLSetDefaultAddMessage(TalvoSettingsStore& store, const std::optional<std::string>& message);
// Whether `text` holds more than white space and line breaks.
bool TLIsNonBlankText(const std::optional<std::string>& text);
