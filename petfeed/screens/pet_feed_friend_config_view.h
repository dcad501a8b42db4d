// PetFeedFriendConfigDetailView: the card over the key window on which the user overrides the pet-feed
// defaults for one feed target: the frequency ("跟随默认" / "每日一次" / "每次重启"), the primary and backup
// food (a sheet of the foods the pet feed loads), the own after-feed reply (switch and text), and a button
// that clears them all.
//
// There is no save step: every change goes through updateFriendConfig (the friend's record in
// "petFeedFriendConfigs" changed and stored whole), then the view redraws from the store and tells the
// opener (onUpdated). The window holds the view while it is shown; a pending food list and an open reply
// dialog hold it until they finish. Main queue only, checked (dispatch/queue_checker.h).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/objc/value.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/label.h"
#include "platform/uikit/scroll_view.h"
#include "platform/uikit/view.h"
#include "platform/uikit/view_controller.h"

class PetFeedFriendConfigDetailView : public uikit::UIView {
 public:
  static constexpr const char* kClassName = "PetFeedFriendConfigDetailView";
  static constexpr double kPresentDuration = 0.25;
  static constexpr double kDismissDuration = 0.2;
  static constexpr double kHiddenCardScale = 0.92;
  static constexpr long kRowTitleTag = 9001;

  // Builds, fills and presents the view for the friend; nothing (null) for an empty uid.
  static std::shared_ptr<PetFeedFriendConfigDetailView> showWithUid(const std::string& uid,
                                                                    const std::string& displayName,
                                                                    std::function<void()> onUpdated);

  std::string uid;
  std::string displayName;
  std::function<void()> onUpdated;

  // --- Views
  uikit::ViewRef cardView;
  uikit::ScrollViewRef scrollView;
  uikit::StackViewRef stackView;
  uikit::LabelRef frequencyHintLabel;
  uikit::SegmentedControlRef frequencyControl;
  uikit::LabelRef primaryFoodValueLabel;
  uikit::LabelRef backupFoodValueLabel;
  uikit::SwitchRef afterFeedMsgSwitch;
  uikit::ViewRef afterFeedMsgContentRow;
  uikit::LabelRef afterFeedMsgValueLabel;

  // --- Building and showing
  void setupUI();
  void reloadFromStore();
  void reloadFrequencySection();
  void reloadAfterFeedMsgSection();
  void present();
  void dismiss();
  void dismissKeyboard();

  // --- Actions
  void frequencyChanged();
  void afterFeedMsgSwitchChanged(const uikit::UISwitch& control);
  void pickPrimaryFood();
  void pickBackupFood();
  void pickFoodForConfigKey(const std::string& key, const std::string& title);
  void editAfterFeedMsg();
  void clearAllSettings();

  // --- Queries
  objc::Value friendConfig();
  std::string globalFrequencyMode();
  std::string globalFrequencyLabel();
  std::string effectiveFrequencyMode();
  bool isDailyEffectiveFrequency();
  long frequencySegmentIndexForConfig();
  uikit::ViewControllerRef presentingHostViewController();

  // The one road of every change: the record changed by `change` and stored, then redrawn and reported.
  void updateFriendConfig(const std::function<void(objc::Dictionary&)>& change);

  // --- Builders
  uikit::LabelRef sectionLabel(const std::string& text);
  uikit::LabelRef valueLabel(const std::string& text);
  uikit::ViewRef switchRowWithTitle(const std::string& title, const uikit::SwitchRef& control);
  uikit::ViewRef rowButtonWithTitle(const std::string& title, const uikit::LabelRef& value,
                                    void (PetFeedFriendConfigDetailView::*action)());

 private:
  bool dismissing_ = false;
};
