// TalvoConfigDetailView: the card in which the user edits one friend's daily message: display name, what is
// sent (text, text then image, image only), the text with its placeholders, fixed or daily-random text,
// date-time format, sequence start, day-counter anchor and a local album image, with a live preview of
// today's text and the actions "测试发送" and "保存".
//
// The editor works on a copy of the configuration it is given. Nothing reaches the caller's object, the
// configuration list or the images folder before "保存" or "测试发送", and only once every check has
// passed: then the picked image is written (or a cleared one deleted), the edit is copied into the caller's
// object and stored. Closing with "✕" leaves the configuration and its image as they were.
//
// A full-window overlay over the key window, held by the window while it is shown (the caller keeps no
// reference). Main queue only, checked (dispatch/queue_checker.h).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/talvo_config.h"
#include "platform/foundation/notification_center.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/dialog_log.h"
#include "platform/uikit/image.h"
#include "platform/uikit/label.h"
#include "platform/uikit/scroll_view.h"
#include "platform/uikit/text_input.h"
#include "platform/uikit/view.h"

class TalvoConfigDetailView : public uikit::UIView {
 public:
  static constexpr const char* kClassName = "TalvoConfigDetailView";
  static constexpr double kPresentDuration = 0.25;
  static constexpr double kDismissDuration = 0.2;
  static constexpr double kCardScale = 0.92;

  using UpdatedBlock = std::function<void()>;
  // A placeholder chip: its title and the token it inserts.
  struct TokenChip {
    std::string title;
    std::string token;
  };

  // The three rows of placeholder chips, and the date-time format presets (title, format).
  static const std::vector<std::vector<TokenChip>>& tokenChipRows();
  static const std::vector<TokenChip>& formatPresets();

  // Opens the editor for `config` over the key window; `onUpdated` runs after a save. Null, and nothing
  // shown, without a window.
  static std::shared_ptr<TalvoConfigDetailView> showWithConfig(const TalvoConfigRef& config,
                                                               UpdatedBlock onUpdated);

  // The caller's configuration, changed only by a save or test send, and the copy being edited.
  TalvoConfigRef config;
  TalvoConfigRef editedConfig;
  UpdatedBlock onUpdated;

  // --- Views
  uikit::ViewRef cardView;
  uikit::LabelRef titleLabel;
  uikit::ButtonRef closeButton;
  uikit::ScrollViewRef scrollView;
  uikit::StackViewRef stackView;
  uikit::LabelRef userIdLabel;
  uikit::TextFieldRef usernameField;
  uikit::SegmentedControlRef modeControl;
  uikit::StackViewRef textSectionStack;
  uikit::SegmentedControlRef textModeControl;
  uikit::TextViewRef messageView;
  uikit::LabelRef templateHelpLabel;
  uikit::TextFieldRef dateTimeFormatField;
  uikit::TextFieldRef sequenceStartField;
  uikit::TextFieldRef dateAnchorField;
  uikit::LabelRef previewLabel;
  uikit::StackViewRef imageSectionStack;
  uikit::ImageViewRef previewView;
  uikit::LabelRef imageMetaLabel;
  uikit::ButtonRef testSendButton;
  uikit::ButtonRef saveButton;

  // --- State: an album image picked and not yet written; whether the image was picked or cleared.
  uikit::ImageRef pendingImage;
  bool imageDirty = false;

  // --- Operations
  void setupUI();
  void reloadFromConfig();
  void present();
  void dismiss();
  void dismissKeyboard();
  void modeChanged();
  void updateModeUI();
  void textModeChanged();
  void templateMetaChanged();
  void messageTextChanged();
  void updateTextPreview();
  void refreshPreview();
  void pickImage();
  void clearImage();
  // The fields into the edited copy (nothing is stored or written).
  void applyTemplateFieldsToConfig();
  // The fields into the edited copy, then the checks of its payload; the error toast and false when one
  // fails. Writes nothing.
  bool applyFieldsToConfig();
  void saveConfig();
  void testSend();

  // --- Builders and handlers
  uikit::LabelRef sectionLabel(const std::string& title);
  uikit::ButtonRef tokenChipButton(const std::string& title, const std::string& token);
  uikit::StackViewRef tokenChipRow(const std::vector<TokenChip>& chips);
  uikit::ButtonRef formatPresetButton(const std::string& title, const std::string& format);
  void tokenChipTapped(const uikit::ButtonRef& chip);
  void formatPresetTapped(const uikit::ButtonRef& preset);
  void insertTokenIntoMessageView(const std::string& token);

  // The token or format a chip or preset button carries ("" for another button).
  static std::string carriedText(const uikit::ButtonRef& button);
  bool isClosing() const { return closing_; }

 private:
  // Checks, then writes the image and stores the edit into the caller's configuration; false (after the
  // error toast) when a check or the image write fails, with nothing stored.
  bool commitEdit();
  // The button carries `text` (carriedText) and hands itself to `tapped` when tapped.
  void carry(const uikit::ButtonRef& button, const std::string& text,
             void (TalvoConfigDetailView::*tapped)(const uikit::ButtonRef&));
  uikit::ViewRef buildImageBox();

  bool closing_ = false;
  foundation::ScopedObserver textObserver_;
  uikit::DialogToken dialog_ = 0;
};

// Registers the editor's runtime class (a UIView) in the current process; done by showWithConfig.
void registerConfigDetailViewClass();
