// UIPasteboard: the general pasteboard of the process (a string and an image).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/objc/object.h"
#include "platform/uikit/image.h"

namespace uikit {

class UIPasteboard : public objc::Object {
 public:
  static constexpr const char* kClassName = "UIPasteboard";
  static std::shared_ptr<UIPasteboard> generalPasteboard();
  std::optional<std::string> string;
  ImageRef image;
  int changeCount = 0;
  void setString(std::string text) {
    string = std::move(text);
    ++changeCount;
  }
};

void registerPasteboardClass();

}  // namespace uikit
