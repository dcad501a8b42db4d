/*
 * Records the open dialogs of the process and tells the listener about each opening and closing.
 * The token handed out on opening is the key for the matching dismissal. Both calls update the log
 * before the listener runs, so openDialogs called from inside it is current.
 */
#include "platform/uikit/dialog_log.h"

#include <map>
#include <memory>

#include "platform/process.h"

namespace uikit {
namespace {

struct DialogLog {
  DialogToken next = 1;
  std::map<DialogToken, DialogAnnouncement> open;
  DialogListener listener;
};

DialogLog& dialogLog() {
  return platform::Process::current().singleton<DialogLog>([] { return std::make_unique<DialogLog>(); });
}

}  // namespace

DialogToken announceDialogShown(DialogAnnouncement dialog) {
  DialogLog& log = dialogLog();
  DialogToken token = log.next++;
  log.open[token] = dialog;
  // A copy is called, so the listener may replace itself through setDialogListener while it runs.
  if (DialogListener listener = log.listener) listener(true, dialog);
  return token;
}

void announceDialogDismissed(DialogToken token) {
  DialogLog& log = dialogLog();
  auto found = log.open.find(token);
  if (found == log.open.end()) return;
  DialogAnnouncement dialog = std::move(found->second);
  log.open.erase(found);
  if (DialogListener listener = log.listener) listener(false, dialog);
}

// Tokens grow with each opening and the map sorts by them, which gives oldest first.
std::vector<DialogAnnouncement> openDialogs() {
  std::vector<DialogAnnouncement> out;
  for (const auto& [token, dialog] : dialogLog().open) out.push_back(dialog);
  return out;
}

void setDialogListener(DialogListener listener) {
  dialogLog().listener = std::move(listener);
}

}  // namespace uikit
