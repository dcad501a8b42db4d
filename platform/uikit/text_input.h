// UITextField, UITextView and UISearchBar, with their delegates (held weakly, as in UIKit).
//
// Typing (type) replaces the text as a user's edit would and tells the delegate; the driver first makes
// the input first responder, as the user's tap into it does, which brings the keyboard up.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/ns_string.h"
#include "platform/uikit/attributed_string.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/geometry.h"
#include "platform/uikit/handed_over.h"
#include "platform/uikit/label.h"
#include "platform/uikit/scroll_view.h"

namespace uikit {

inline constexpr unsigned kControlEventEditingDidEndOnExit = 1u << 19;
// Posted by a text view (as the object) after each of the user's edits.
inline constexpr const char* kTextViewTextDidChangeNotification = "UITextViewTextDidChangeNotification";

enum class TextBorderStyle { None = 0, Line = 1, Bezel = 2, RoundedRect = 3 };
enum class TextFieldViewMode { Never = 0, WhileEditing = 1, UnlessEditing = 2, Always = 3 };
enum class KeyboardType {
  Default = 0,
  ASCIICapable = 1,
  NumbersAndPunctuation = 2,
  URL = 3,
  NumberPad = 4,
  PhonePad = 5,
  EmailAddress = 7,
  DecimalPad = 8
};
enum class ReturnKeyType { Default = 0, Go = 1, Next = 4, Search = 6, Send = 7, Done = 9 };
enum class KeyboardAppearance { Default = 0, Dark = 1, Light = 2 };

class UITextField;
class UITextView;
class UISearchBar;

class UITextFieldDelegate {
 public:
  virtual ~UITextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(UITextField&) { return true; }
  virtual void textFieldDidBeginEditing(UITextField&) {}
  virtual void textFieldDidEndEditing(UITextField&) {}
  virtual bool textFieldShouldReturn(UITextField&) { return true; }
};

class UITextViewDelegate {
 public:
  virtual ~UITextViewDelegate() = default;
  virtual void textViewDidBeginEditing(UITextView&) {}
  virtual void textViewDidEndEditing(UITextView&) {}
  virtual void textViewDidChange(UITextView&) {}
};

class UISearchBarDelegate {
 public:
  virtual ~UISearchBarDelegate() = default;
  virtual void searchBarTextDidBeginEditing(UISearchBar&) {}
  virtual void searchBarTextDidChange(UISearchBar&, const std::string&) {}
  virtual void searchBarSearchButtonClicked(UISearchBar&) {}
  virtual void searchBarCancelButtonClicked(UISearchBar&) {}
};

class UITextField : public UIControl {
 public:
  static constexpr const char* kClassName = "UITextField";
  std::string text;
  std::string placeholder;
  AttributedStringRef attributedPlaceholder;
  ColorRef textColor;
  FontRef font;
  TextAlignment textAlignment = TextAlignment::Natural;
  TextBorderStyle borderStyle = TextBorderStyle::None;
  TextFieldViewMode leftViewMode = TextFieldViewMode::Never;
  bool secureTextEntry = false;
  KeyboardType keyboardType = KeyboardType::Default;
  ReturnKeyType returnKeyType = ReturnKeyType::Default;
  KeyboardAppearance keyboardAppearance = KeyboardAppearance::Default;

  void setDelegate(std::weak_ptr<UITextFieldDelegate> delegate) { delegate_.set(std::move(delegate)); }
  std::shared_ptr<UITextFieldDelegate> delegate() const { return delegate_.lock(); }

  const ViewRef& leftView() const { return leftView_; }
  // The left view becomes a subview of the field (the previous one leaves).
  void setLeftView(const ViewRef& view);
  // Typing: replaces the text and sends the editing-changed actions.
  virtual void type(const std::string& newText);
  // The return key: asks the delegate, then sends the did-end-on-exit actions when it agreed.
  bool pressReturn();
  // The placeholder shown while the field is empty.
  virtual std::string shownPlaceholder() const;

  bool canBecomeFirstResponder() const override { return enabled; }
  std::string displayText() const override;
  std::string stateSummary() const override;

 protected:
  bool shouldBecomeFirstResponder() override;
  void didBecomeFirstResponder() override;
  void didResignFirstResponder() override;
  bool showsKeyboard() const override { return true; }

 private:
  ViewRef leftView_;
  HandedOver<UITextFieldDelegate> delegate_;
};
using TextFieldRef = std::shared_ptr<UITextField>;

class UITextView : public UIScrollView {
 public:
  static constexpr const char* kClassName = "UITextView";
  std::string text;
  AttributedStringRef attributedText;
  ColorRef textColor;
  FontRef font;
  TextAlignment textAlignment = TextAlignment::Natural;
  bool editable = true;
  bool selectable = true;
  bool scrollEnabled = true;
  EdgeInsets textContainerInset{8, 0, 8, 0};
  double lineFragmentPadding = 5;  // textContainer.lineFragmentPadding
  KeyboardAppearance keyboardAppearance = KeyboardAppearance::Default;

  // The selection in UTF-16 units; a length of 0 is the caret. Not found until the user types or code sets
  // it; setting `text` from code leaves it alone.
  foundation::Range selectedRange;

  void setDelegate(std::weak_ptr<UITextViewDelegate> delegate) { delegate_.set(std::move(delegate)); }
  std::shared_ptr<UITextViewDelegate> delegate() const { return delegate_.lock(); }
  // Typing: replaces the text, puts the caret at its end, tells the delegate and posts
  // kTextViewTextDidChangeNotification. Ignored when not editable.
  void type(const std::string& newText);
  // Lays the text out: the content size becomes the (attributed) text's measured size within the view's
  // width less the text container insets, plus those insets.
  void layoutIfNeeded();

  bool canBecomeFirstResponder() const override { return editable; }
  std::string displayText() const override { return attributedText ? attributedText->string() : text; }

 protected:
  void didBecomeFirstResponder() override;
  void didResignFirstResponder() override;
  bool showsKeyboard() const override { return editable; }

 private:
  HandedOver<UITextViewDelegate> delegate_;
};
using TextViewRef = std::shared_ptr<UITextView>;

enum class SearchBarStyle { Default = 0, Prominent = 1, Minimal = 2 };

// The search bar's own field: typing into it is typing into the bar.
class UISearchTextField : public UITextField {
 public:
  static constexpr const char* kClassName = "UISearchTextField";
  std::shared_ptr<UISearchBar> searchBar() const { return bar_.lock(); }
  void type(const std::string& newText) override;
  std::string shownPlaceholder() const override;

 protected:
  void didBecomeFirstResponder() override;

 private:
  friend class UISearchBar;
  std::weak_ptr<UISearchBar> bar_;
};

class UISearchBar : public UIView {
 public:
  static constexpr const char* kClassName = "UISearchBar";
  std::string placeholder;
  ImageRef backgroundImage;
  ColorRef barTintColor;
  SearchBarStyle searchBarStyle = SearchBarStyle::Default;
  bool showsCancelButton = false;

  void setDelegate(std::weak_ptr<UISearchBarDelegate> delegate) { delegate_.set(std::move(delegate)); }
  std::shared_ptr<UISearchBarDelegate> delegate() const { return delegate_.lock(); }
  // The bar's field, made on first use as a subview of the bar.
  TextFieldRef searchTextField();
  // The field's text. Setting it tells no delegate, as in UIKit.
  std::string text();
  void setText(const std::string& text);
  // A user's edit: the new text, then searchBar:textDidChange:.
  void type(const std::string& newText);
  void clickSearchButton();
  void clickCancelButton();

  // The bar takes and gives up typing through its field.
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;

 protected:
  void movedToWindow() override { searchTextField(); }

 private:
  friend class UISearchTextField;  // tells the delegate that its editing began
  std::shared_ptr<UISearchTextField> field_;
  HandedOver<UISearchBarDelegate> delegate_;
};
using SearchBarRef = std::shared_ptr<UISearchBar>;

void registerTextInputClasses();

}  // namespace uikit
