// The host's message tab with its "+" button and the popover list of actions the button opens:
//
//   AWEIMMessageTabViewController       the tab's screen: the title "消息" and the "+" button, which sends
//                                       its plus component p_showBarPlusList: with the button
//   AWEIMMessageTabPlusButtonComponent  plusListPopView; -__buttonTitleColor (the host's title colour);
//                                       -p_showBarPlusList: makes a new popover with the host's entries
//                                       "发起群聊", "添加朋友" and "扫一扫", keeps it as plusListPopView and
//                                       shows it (at once, or on the next turn of the main queue)
//   AFDLeftExtensionPopoverSheetView    actionButtons (a UIButton an entry, made as it is added);
//                                       -addActionWithImage:title:titleColor:handler:,
//                                       -addActionWithTitle:handler:, -showForView:sourceRect:direction:
//                                       (over the key window), -clickAction: (a button's tap: dismisses, then
//                                       runs that entry's handler), -dismissWithAnimation
//
// The host's own entries do nothing but note that they ran (hostActions).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/objc/value.h"
#include "simhost/fault_settings.h"

namespace simhost {

struct MessageTabFaults {
  // p_showBarPlusList: leaves the showing to the next turn of the main queue.
  bool showPopoverLater = false;
};

class MessageTabClasses {
 public:
  MessageTabClasses();

  // Registers the classes; false when a name was taken.
  bool install();

  // Shows the message tab: the key window's root becomes a navigation controller holding it (what was
  // shown before goes). Nil without a key window or the tab's class.
  objc::Value openMessageTab();

  // The titles of the host entries whose handlers ran, in order.
  std::vector<std::string> hostActions() const;

  FaultSettings<MessageTabFaults>& faults();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace simhost
