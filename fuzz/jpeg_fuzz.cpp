// UIImage's JPEG decoding; an image decoded is encoded again, and that must decode to an image of the same
// size.
#include "fuzz/fuzz_support.h"
#include "platform/uikit/image.h"

constexpr uint64_t kRoundTripPixels = 1'000'000;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::process();
  uikit::ImageRef image = uikit::UIImage::imageWithData(fuzz::bytes(data, size));
  if (!image) return 0;
  int width = image->pixelWidth(), height = image->pixelHeight();
  fuzz::check(
      width > 0 && height > 0 && uint64_t(width) * uint64_t(height) <= uikit::UIImage::kMaxDecodedPixels,
      "an image decoded outside the pixel budget", std::to_string(width) + "x" + std::to_string(height));
  fuzz::check(image->pixels().size() == size_t(width) * size_t(height) * 4,
              "the pixels do not fill the image");
  // Encoding a large image again measures the encoder, not the reader: only small ones go round.
  if (uint64_t(width) * uint64_t(height) > kRoundTripPixels) return 0;
  std::optional<objc::Data> jpeg = uikit::UIImageJPEGRepresentation(*image, 0.5);
  fuzz::check(jpeg.has_value(), "an image decoded cannot be encoded");
  uikit::ImageRef again = uikit::UIImage::imageWithData(*jpeg);
  fuzz::check(again && again->pixelWidth() == width && again->pixelHeight() == height,
              "the image encoded decodes to another size");
  return 0;
}
