// Dialogs and sheets announce themselves as they open and close (title, message, buttons), so that a
// transcript or a test reads them the way a person sees them, whichever way they are drawn (the
// platform's alert controller, a host sheet, a view of our own). Per process; main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace uikit {

struct DialogAnnouncement {
  std::string kind;  // what shows it: "alert", "actionSheet", or the screen's own name
  std::string title;
  std::string message;
  std::vector<std::string> buttons;  // in the order shown
};

// Identifies one open dialog; 0 is none.
using DialogToken = uint64_t;

DialogToken announceDialogShown(DialogAnnouncement dialog);
// Once per token; later calls and unknown tokens do nothing.
void announceDialogDismissed(DialogToken token);

// The dialogs open now, oldest first.
std::vector<DialogAnnouncement> openDialogs();

// Called for each opening (shown true) and closing; one listener per process (an empty one removes it).
using DialogListener = std::function<void(bool shown, const DialogAnnouncement& dialog)>;
void setDialogListener(DialogListener listener);

}  // namespace uikit
