// UITextField, UITextView and UISearchBar.
#pragma once

#include <memory>
#include <string>

#include "platform/uikit/attributed_string.h"
#include "platform/uikit/controls.h"
#include "platform/uikit/geometry.h"

namespace uikit {

enum class TextBorderStyle { None = 0, Line = 1, Bezel = 2, RoundedRect = 3 };
enum class TextFieldViewMode { Never = 0, WhileEditing = 1, UnlessEditing = 2, Always = 3 };

class UITextField : public UIControl {
 public:
  static constexpr const char* kClassName = "UITextField";
  std::string text;
  std::string placeholder;
  AttributedStringRef attributedPlaceholder;
  ColorRef textColor;
  FontRef font;
  TextBorderStyle borderStyle = TextBorderStyle::None;
  TextFieldViewMode leftViewMode = TextFieldViewMode::Never;
  bool secureTextEntry = false;

  const ViewRef& leftView() const { return leftView_; }
  // The left view becomes a subview of the field (the previous one leaves).
  void setLeftView(const ViewRef& view);
  // Typing: replaces the text and sends the editing-changed actions.
  void type(const std::string& newText);

  std::string displayText() const override;

 private:
  ViewRef leftView_;
};
using TextFieldRef = std::shared_ptr<UITextField>;

class UITextView : public UIView {
 public:
  static constexpr const char* kClassName = "UITextView";
  std::string text;
  ColorRef textColor;
  FontRef font;
  bool editable = true;
  EdgeInsets textContainerInset{8, 0, 8, 0};
  std::string displayText() const override { return text; }
};
using TextViewRef = std::shared_ptr<UITextView>;

enum class SearchBarStyle { Default = 0, Prominent = 1, Minimal = 2 };

class UISearchBar : public UIView {
 public:
  static constexpr const char* kClassName = "UISearchBar";
  std::string placeholder;
  ImageRef backgroundImage;
  ColorRef barTintColor;
  SearchBarStyle searchBarStyle = SearchBarStyle::Default;
  // The bar's field, made on first use as a subview of the bar.
  TextFieldRef searchTextField();

 private:
  TextFieldRef field_;
};
using SearchBarRef = std::shared_ptr<UISearchBar>;

void registerTextInputClasses();

}  // namespace uikit
