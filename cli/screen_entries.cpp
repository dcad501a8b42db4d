// The screens a scenario opens directly, because no host screen leads to them yet; each is replaced by
// the host's own way there once it exists.
#include "cli/screen_step.h"
#include "friends/mutual_friends.h"
#include "friends/mutual_friends_selection_view.h"
#include "ui/toast.h"

namespace cli {

const std::map<std::string, std::function<void()>, std::less<>>& screenEntries() {
  static const std::map<std::string, std::function<void()>, std::less<>> kEntries = {
      // The configuration list's "add mutual friends": the directory, then the picker in store mode.
      {"mutualFriendsPicker",
       [] {
         MutualFriends::shared().getAllMutualFriendsWithCompletion(
             [](std::optional<objc::Array> records, std::optional<TalvoError> error) {
               if (records) {
                 MutualFriendsSelectionView::presentWithFriends(*records);
               } else if (error) {
                 TalvoToast::showErrorToastWithMessage(error->localizedDescription());
               }
             });
       }},
  };
  return kEntries;
}

}  // namespace cli
