// The host's settings screens:
//
//   AWESettingsViewModel (NSObject)     colorStyle, sectionDataArray, controllerDelegate (held weakly)
//   AWESettingSectionModel (NSObject)   itemArray, type, sectionHeaderHeight, sectionHeaderTitle,
//                                       sectionFooterTitle
//   AWESettingBaseViewController        viewModel (the host's own, nil unless set), tableView, useCardUIStyle
//     (UIViewController)                (NO); its table shows [[self viewModel] sectionDataArray], read
//                                       through the runtime on each reload: per section the header, the rows
//                                       (title, subTitle, detail; a switch showing isSwitchOn for cellType 6)
//                                       and the footer as a last, untappable row. A tap on a row runs its
//                                       cellTappedBlock, a change of its switch its switchChangedBlock with
//                                       the new state. The table's style is inset grouped when
//                                       useCardUIStyle answers YES.
//
// The row model (AWESettingItemModel) is the sheets' (simhost/sheet_classes.h). Each class can be removed or
// made to raise through SimHost's faults.
#pragma once

#include "platform/objc/value.h"

namespace simhost {

class SettingsClasses {
 public:
  bool install();
};

// The host's own settings screen as the user reaches it from the profile tab: a settings controller whose
// view model lists the host's sections ("账号", "通用", "关于"), pushed onto the key window's navigation
// stack (a profile screen in a navigation controller becomes the root of a window without one). Answers
// the controller, nil when the host cannot make the screen.
objc::Value openHostSettings();

}  // namespace simhost
