// UILabel and UIImageView.
#pragma once

#include <memory>
#include <string>

#include "platform/uikit/attributed_string.h"
#include "platform/uikit/font.h"
#include "platform/uikit/image.h"
#include "platform/uikit/view.h"

namespace uikit {

class UILabel : public UIView {
 public:
  static constexpr const char* kClassName = "UILabel";
  UILabel() { userInteractionEnabled = false; }  // labels let touches through, as in UIKit
  std::string text;
  // When set, it takes precedence over text in displayText(). Setting it leaves text unchanged,
  // and clearing it to null makes text the displayed string again.
  AttributedStringRef attributedText;
  ColorRef textColor;
  FontRef font;
  long numberOfLines = 1;  // 0: no limit
  bool adjustsFontSizeToFitWidth = false;
  double minimumScaleFactor = 0;
  TextAlignment textAlignment = TextAlignment::Natural;
  std::string displayText() const override { return attributedText ? attributedText->string() : text; }
};
using LabelRef = std::shared_ptr<UILabel>;

class UIImageView : public UIView {
 public:
  static constexpr const char* kClassName = "UIImageView";
  // Off by default for image views too, as in UIKit.
  UIImageView() { userInteractionEnabled = false; }
  ImageRef image;
  // Without an image the summary is an empty string; the check also keeps a null reference from
  // being dereferenced.
  std::string stateSummary() const override { return image ? image->description() : std::string(); }
};
using ImageViewRef = std::shared_ptr<UIImageView>;

void registerLabelClasses();

}  // namespace uikit
