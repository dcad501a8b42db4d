// What the tests of the layers above read of toasts: each toast as it shows, in order, as the toast itself
// announces it.
#pragma once

#include <string>
#include <vector>

#include "platform/process.h"
#include "ui/toast.h"

namespace ui_testing {

// Listens to the current process's toasts while it lives (the process's one toast listener).
class ToastLog {
 public:
  ToastLog() {
    TalvoToast::setShownListener([this](const TalvoToast::Announcement& toast) { shown_.push_back(toast); });
  }
  ~ToastLog() {
    if (platform::Process::currentOrNull()) TalvoToast::setShownListener(nullptr);
  }
  ToastLog(const ToastLog&) = delete;
  ToastLog& operator=(const ToastLog&) = delete;

  // The texts shown so far.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const TalvoToast::Announcement& toast : shown_) out.push_back(toast.text);
    return out;
  }
  // "kind text" of each shown so far.
  std::vector<std::string> kindsAndTexts() const {
    std::vector<std::string> out;
    for (const TalvoToast::Announcement& toast : shown_) out.push_back(toast.kind + " " + toast.text);
    return out;
  }
  void clear() { shown_.clear(); }

 private:
  std::vector<TalvoToast::Announcement> shown_;
};

}  // namespace ui_testing
