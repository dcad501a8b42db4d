// The kit's input dialogs: TalvoCustomInputView asks for one line of text, TalvoFormInputView for several
// (TalvoFormFieldSpec each). A 300-pt card at one third of the screen height with a title, an optional
// message, the fields and a cancel / confirm row; the card rises above the keyboard, but never closer than
// 8 pt to the top of the safe area. The caller builds the dialog, sets its callbacks, calls show() and
// keeps no reference; a callback runs once, before the dialog fades out. Main queue only, checked
// (dispatch/queue_checker.h).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/controls.h"
#include "platform/uikit/label.h"
#include "platform/uikit/text_input.h"
#include "ui/overlay_dialog.h"

struct TalvoFormFieldSpec {
  std::string placeholder;
  std::optional<std::string> defaultText;
  uikit::KeyboardType keyboardType = uikit::KeyboardType::Default;
  // A nil placeholder becomes "".
  static TalvoFormFieldSpec fieldWithPlaceholder(std::optional<std::string> placeholder,
                                                 std::optional<std::string> defaultText,
                                                 uikit::KeyboardType keyboardType);
};

// The card and behaviour both dialogs share; the one-field dialog is a form of one field whose results
// differ.
class TalvoInputDialog : public TalvoOverlayDialog, public uikit::UITextFieldDelegate {
 public:
  static constexpr double kCardWidth = 300;
  static constexpr double kKeyboardMargin = 20;
  static constexpr double kSafeAreaMargin = 8;

  uikit::LabelRef titleLabel;
  uikit::LabelRef messageLabel;  // null without a message
  uikit::ButtonRef confirmButton;
  uikit::ButtonRef cancelButton;
  uikit::Rect restingFrame;

  // The inner operations, as the buttons, recognisers and notifications call them.
  void confirmTapped();
  void cancelTapped();
  void backgroundTapped();
  void contentBackgroundTapped();
  void keyboardWillShow(const foundation::Notification& notification);
  void keyboardWillHide(const foundation::Notification& notification);
  bool textFieldShouldReturn(uikit::UITextField& field) override;

 protected:
  void build(const std::optional<std::string>& title, const std::optional<std::string>& message,
             const std::vector<TalvoFormFieldSpec>& fields, const std::optional<std::string>& confirmTitle,
             uikit::ReturnKeyType lastReturnKey);
  const std::vector<uikit::TextFieldRef>& fields() const { return fields_; }
  std::vector<std::string> texts() const;
  // Hands back the result (confirmed true, or cancelled).
  virtual void report(bool confirmed) = 0;
  uikit::DialogAnnouncement announcement() const override;
  void didAppear() override;

 private:
  std::vector<uikit::TextFieldRef> fields_;
  std::string kind_;
};

class TalvoCustomInputView : public TalvoInputDialog {
 public:
  static constexpr const char* kClassName = "TalvoCustomInputView";
  static std::shared_ptr<TalvoCustomInputView> initWithTitle(const std::optional<std::string>& title,
                                                             const std::optional<std::string>& message,
                                                             const std::optional<std::string>& defaultText,
                                                             const std::optional<std::string>& placeholder,
                                                             const std::optional<std::string>& confirmTitle);
  uikit::TextFieldRef inputTextField;
  std::function<void(const std::string&)> onConfirm;
  std::function<void()> onCancel;

 protected:
  void report(bool confirmed) override;
};

class TalvoFormInputView : public TalvoInputDialog {
 public:
  static constexpr const char* kClassName = "TalvoFormInputView";
  static std::shared_ptr<TalvoFormInputView> initWithTitle(const std::optional<std::string>& title,
                                                           const std::optional<std::string>& message,
                                                           const std::vector<TalvoFormFieldSpec>& fields,
                                                           const std::optional<std::string>& confirmTitle);
  std::vector<uikit::TextFieldRef> inputFields;
  std::function<void(const std::vector<std::string>&)> onConfirm;

 protected:
  void report(bool confirmed) override;
};
