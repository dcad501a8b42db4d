// UIImage: an image with pixels (blank, filled or decoded from JPEG), a named symbol, or empty; and JPEG
// encoding (UIImageJPEGRepresentation) through libjpeg-turbo.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/objc/object.h"
#include "platform/objc/value.h"
#include "platform/uikit/color.h"

namespace uikit {

class UIImage;
using ImageRef = std::shared_ptr<UIImage>;

class UIImage : public objc::Object {
 public:
  static constexpr const char* kClassName = "UIImage";

  // [UIImage new]: no size, no pixels.
  static ImageRef empty();
  // A transparent image of `size` points at `scale` pixels per point.
  static ImageRef blank(objc::Size size, double scale = 1);
  // An opaque image of width x height pixels in one colour.
  static ImageRef filled(int width, int height, const UIColor& color);
  // systemImageNamed: (no pixels; the name is what tests and the dump read).
  static ImageRef systemImageNamed(std::string_view name);
  // imageWithData: a JPEG decoded; null for data that is not an image, and for one declaring more than
  // kMaxDecodedPixels (refused from its header, before any pixel memory is taken, with a log line).
  static ImageRef imageWithData(const objc::Data& data);
  static constexpr uint64_t kMaxDecodedPixels = 50'000'000;

  objc::Size size() const { return size_; }
  double scale() const { return scale_; }
  const std::string& symbolName() const { return symbol_; }
  int pixelWidth() const { return pixelWidth_; }
  int pixelHeight() const { return pixelHeight_; }
  // RGBA, 4 bytes a pixel, rows top to bottom.
  const std::vector<uint8_t>& pixels() const { return pixels_; }
  // The pixel at (x, y) as RGBA; zeros outside.
  std::array<uint8_t, 4> pixelAt(int x, int y) const;
  std::string description() const override;

  void assignPixels(int width, int height, double scale, std::vector<uint8_t> rgba);

 private:
  objc::Size size_;
  double scale_ = 1;
  std::string symbol_;
  int pixelWidth_ = 0, pixelHeight_ = 0;
  std::vector<uint8_t> pixels_;
};

// JPEG data of the image at `quality` (0-1, clamped); transparent pixels are composited over black. None for
// an image without pixels (a symbol, an empty image) or when the encoder fails.
std::optional<objc::Data> UIImageJPEGRepresentation(const UIImage& image, double quality);

void registerImageClass();

}  // namespace uikit
