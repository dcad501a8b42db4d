/*
 * Builds an error from a listed entry, with a given reason in place of its text, and its one-key
 * user-info dictionary.
 */
#include "engine/talvo_error.h"

TalvoError TalvoError::withReason(const TalvoErrorEntry& entry, std::string_view reason) {
  if (reason.empty()) return TalvoError(entry);
  return TalvoError(entry.code, std::string(reason));
}

objc::Dictionary TalvoError::userInfo() const {
  return objc::Dictionary{{std::string(kLocalizedDescriptionKey), objc::Value(text_)}};
}
