// The host's sheets and half-screen dialog:
//
//   AWESettingItemModel                    identifier, title, isSelect, cellTappedBlock (a row of a sheet);
//                                          subTitle, detail, type, svgIconImageName, iconImageName,
//                                          cellType, colorStyle, isEnable, isSwitchOn, switchChangedBlock
//                                          (a row of a settings screen)
//   AWEPrivacySettingActionSheetConfig     models, headerText, headerTitleText, needHighLight,
//                                          useCardUIStyle, fromHalfScreen
//   AWEPrivacySettingActionSheet (UIView)  +sheetWithConfig: (the header and a button a row; a row's tap
//                                          runs its cellTappedBlock), closeBlock (a close button runs it)
//   DUXContentSheet (UIViewController)     -initWithRootViewController:withTopType:withSheetAligment:,
//                                          contentColor, autoAlignmentCenter, sheetCornerRadius,
//                                          -showOnViewController:completion: (presents itself, animated)
//   AFDPrivacyHalfScreenViewController     closeButtonClickedBlock, slideDismissBlock, tapDismissBlock,
//     (UIViewController)                   useCardUIStyle, -configWithImageView:lockImage:defaultLockState:
//                                          titleLabelText:contentLabelText:leftCancelButtonText:
//                                          rightConfirmButtonText:rightBtnClickedBlock:leftButtonClickedBlock:
//                                          (recorded; builds title, content and two buttons that close the
//                                          dialog and run their block), -presentOnViewController:
//
// The content sheet and the half-screen dialog announce themselves (uikit/dialog_log.h) while shown. Each
// class can be removed or made to raise through SimHost's faults.
#pragma once

#include <string_view>

#include "platform/objc/value.h"

namespace simhost {

class SheetClasses {
 public:
  bool install();
};

// The test driver's moves on a shown half-screen dialog: "closeButtonClickedBlock" (the close button),
// "slideDismissBlock" (a slide down) or "tapDismissBlock" (a tap outside) runs that block; false when the
// dialog holds none.
bool halfScreenGesture(const objc::Value& controller, std::string_view blockKey);

}  // namespace simhost
