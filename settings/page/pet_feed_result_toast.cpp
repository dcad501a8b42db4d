/*
 * Checks the stored toast switch and settles the text on the calling thread, then leaves the
 * showing to the main queue.
 */
#include "settings/page/pet_feed_result_toast.h"

#include <string>

#include "platform/dispatch/dispatch.h"
#include "store/settings_keys.h"
#include "store/settings_store.h"
#include "ui/toast.h"

void TLShowPetFeedResultToast(bool success, std::string_view message) {
  if (!TalvoSettingsStore::sharedStore().boolForKey(TalvoSettingsKeyPetFeedToastEnabled, false)) return;
  std::string text = !message.empty() ? std::string(message) : success ? "自动喂食完成" : "自动喂食失败";
  // The lambda owns a copy of the text, because `message` is only a view and its characters may be
  // gone when the main queue gets to run.
  dispatch::async(dispatch::mainQueue(), [success, text] {
    if (success) {
      TalvoToast::showSuccessToastWithMessage(text);
    } else {
      TalvoToast::showErrorToastWithMessage(text);
    }
  });
}
